#pragma once

#include <QImage>
#include <QSize>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace zorivel::testing::desktop {

// A private directory for a session's sockets and settings (the runtime and
// config directories of the programs in it), removed at the end.
class SessionDirectory {
public:
    SessionDirectory();
    ~SessionDirectory();
    SessionDirectory(const SessionDirectory&) = delete;
    SessionDirectory& operator=(const SessionDirectory&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Xvfb on a display number it picks itself, so sessions never meet.
class XServer {
public:
    explicit XServer(QSize screen);
    ~XServer();

    bool running() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    // For a client of this server only: DISPLAY set, Wayland's taken away.
    std::vector<std::string> clientEnvironment() const;
    // The whole screen as the server holds it.
    QImage screenshot() const;

private:
    std::unique_ptr<ChildProcess> process_;
    std::string display_;
};

// Openbox managing the windows of `server`, with its stock settings.
class Openbox {
public:
    Openbox(const XServer& server, const SessionDirectory& directory);
    ~Openbox();

    bool running() const { return running_; }
    // Ends openbox as a crash would, leaving behind on the root window what
    // it said of itself (_NET_SUPPORTING_WM_CHECK, _NET_SUPPORTED).
    void killAbruptly();

private:
    std::unique_ptr<ChildProcess> process_;
    bool running_ = false;
};

// Fluxbox managing the windows of `server`, with its stock settings but for
// a black background and no toolbar, so that the screen shows only the
// windows.
class Fluxbox {
public:
    Fluxbox(const XServer& server, const SessionDirectory& directory);
    ~Fluxbox();

    bool running() const { return running_; }

private:
    std::unique_ptr<ChildProcess> process_;
    bool running_ = false;
};

// A D-Bus session bus of its own, for the programs of one session: the
// accessibility bus and the settings daemon some window managers ask for
// are started on it when first asked for, and end with it.
class SessionBus {
public:
    // `environment` is what the bus and the services it starts get (the X
    // server's display).
    SessionBus(const SessionDirectory& directory, const std::vector<std::string>& environment);
    ~SessionBus();

    bool running() const { return !address_.empty(); }
    // DBUS_SESSION_BUS_ADDRESS=... for a client of this bus.
    std::string clientVariable() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

private:
    std::unique_ptr<ChildProcess> process_;
    std::string address_;
};

// Xfwm4 (Xfce's window manager) managing the windows of `server`, with its
// stock settings and without its compositor, on `bus` (where it reads its
// settings from).
class Xfwm4 {
public:
    Xfwm4(const XServer& server, const SessionDirectory& directory, const SessionBus& bus);
    ~Xfwm4();

    bool running() const { return running_; }

private:
    std::unique_ptr<ChildProcess> process_;
    bool running_ = false;
};

// Weston with its desktop shell on a black background without a panel:
// headless, or nested in an X server's window at its top left corner, where
// the X server's pointer and keyboard reach it.
class Weston {
public:
    Weston(const SessionDirectory& directory, QSize output, const XServer* nestedIn = nullptr);
    ~Weston();

    bool running() const { return running_; }
    // For a native Wayland client of this compositor.
    std::vector<std::string> clientEnvironment() const;
    // What the compositor's output shows.
    QImage screenshot() const;

private:
    const SessionDirectory& directory_;
    std::string socket_;
    std::unique_ptr<ChildProcess> process_;
    bool running_ = false;
};

}  // namespace zorivel::testing::desktop
