/*
 * Starts throwaway desktop sessions for tests: an X server, window managers, a D-Bus session bus
 * and a Wayland compositor, each held as a child process. The private directory comes first, since
 * its path supplies homes, settings and sockets; the display and the bus follow, and the window
 * managers take references to those they need. Constructors report trouble by state: when a
 * program or prerequisite is missing they return early and leave the object without a process.
 * Otherwise they block until the child has announced itself or a wait gives up. Destructors ask a
 * started child to end, so dependants should be destroyed before the things they use.
 */
#include "desktop_sessions.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "desktop_tools.h"

namespace zorivel::testing::desktop {

namespace {

// Asks a server to end and waits a while before the child's own kill.
void stop(ChildProcess& process) {
    // SIGTERM rather than SIGKILL lets a server tidy up after itself; Xvfb, for one, removes its
    // lock file and socket under /tmp.
    process.sendSignal(SIGTERM);
    process.waitForEnd(10s);
}

}  // namespace

SessionDirectory::SessionDirectory() {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters in
    // place. If it fails, path_ stays empty, which later constructors test for.
    char pattern[] = "/tmp/zorivel-session-XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
        path_ = pattern;  // mkdtemp makes it 0700, as a runtime directory must be
    }
}

SessionDirectory::~SessionDirectory() {
    if (!path_.empty()) {
        // The error_code overload reports failure without throwing, which matters in a destructor.
        // Whatever runs out of this directory should have ended by now.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

XServer::XServer(QSize screen) {
    const std::optional<std::string> xvfb = findProgram("Xvfb");
    if (!xvfb) {
        return;
    }
    // Width, height and colour depth: a 1280 by 720 screen gives "1280x720x24". The -noreset below
    // matters because tools such as xprop come and go: without it the server resets when its last
    // client leaves, losing the state of the root window.
    const std::string size =
        std::to_string(screen.width()) + 'x' + std::to_string(screen.height()) + "x24";
    // -displayfd: the server takes the first free display number and writes
    // it to descriptor 3 once it accepts clients.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{*xvfb, "-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp",
                                 "-noreset"},
        ChildProcess::Options{.environment = {}, .outputFd = 3, .discardErrors = false});
    // Reading this line is also the wait for readiness. A reply of "5" makes display_ ":5"; no
    // line within 20 seconds, or an empty one, leaves display_ empty, while process_ remains for
    // the destructor to stop.
    if (const std::optional<std::string> number = process_->readLine(20s);
        number && !number->empty()) {
        display_ = ':' + *number;
    }
}

XServer::~XServer() {
    if (process_) {
        stop(*process_);
    }
}

std::vector<std::string> XServer::clientEnvironment() const {
    // Entries with '=' give a value; bare names carry none, so that the Wayland and Qt platform
    // settings of the test's own session don't steer clients away from this display.
    return {"DISPLAY=" + display_, "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"};
}

QImage XServer::screenshot() const {
    // The tool writes the root window as PNG to its standard output, so no temporary file is
    // needed. A failed run gives a null image.
    const CommandResult shot = runTool("import", {"-window", "root", "png:-"}, clientEnvironment());
    return shot.exited && shot.exitCode == 0 ? imageFromPng(shot.out) : QImage();
}

Openbox::Openbox(const XServer& server, const SessionDirectory& directory) {
    const std::optional<std::string> openbox = findProgram("openbox");
    if (!openbox || !server.running()) {
        return;
    }
    std::vector<std::string> environment = server.clientEnvironment();
    // Its stock settings from /etc/xdg, none of the user's.
    environment.push_back("XDG_CONFIG_HOME=" + directory.path() + "/config");
    environment.push_back("HOME=" + directory.path());
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{*openbox},
        ChildProcess::Options{.environment = environment, .outputFd = 1, .discardErrors = false});
    // A window manager that follows the EWMH names itself on the root window.
    running_ = waitUntil([&] {
        const CommandResult check =
            runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, server.clientEnvironment());
        // The text is checked, not the exit code, because xprop also exits normally when the
        // property is absent. It then prints "not found", whereas a set property reads like
        // "window id # 0x200012".
        return check.out.find("window id") != std::string::npos;
    });
}

Openbox::~Openbox() {
    if (process_) {
        stop(*process_);
    }
}

void Openbox::killAbruptly() {
    if (process_) {
        // SIGKILL can't be caught, so Openbox gets no chance to clean up and properties it set on
        // the root window stay there. The wait makes the end of the process likely to be visible
        // to the caller on return.
        process_->sendSignal(SIGKILL);
        process_->waitForEnd(10s);
    }
}

Fluxbox::Fluxbox(const XServer& server, const SessionDirectory& directory) {
    const std::optional<std::string> fluxbox = findProgram("fluxbox");
    if (!fluxbox || !server.running() || directory.path().empty()) {
        return;
    }
    const std::string home = directory.path() + "/fluxbox-home";
    const std::string settings = home + "/.fluxbox";
    // The settings must be on disk before Fluxbox starts. Each temporary stream below closes at
    // the end of its statement, which flushes the file in time.
    std::filesystem::create_directories(settings);
    // A style of one flat black background: the stock style has a wallpaper
    // set by fbsetbg, which shows a message window when it finds none.
    std::ofstream(settings + "/init") << "session.screen0.toolbar.visible: false\n"
                                         "session.styleFile: "
                                      << settings << "/style\n";
    std::ofstream(settings + "/style") << "background: solid\nbackground.color: #000000\n";
    std::vector<std::string> environment = server.clientEnvironment();
    environment.push_back("HOME=" + home);
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{*fluxbox},
        ChildProcess::Options{.environment = environment, .outputFd = 1, .discardErrors = true});
    // Same readiness test as for Openbox: the manager counts as running once the root window names
    // it.
    running_ = waitUntil([&] {
        const CommandResult check =
            runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, server.clientEnvironment());
        return check.out.find("window id") != std::string::npos;
    });
}

Fluxbox::~Fluxbox() {
    if (process_) {
        stop(*process_);
    }
}

SessionBus::SessionBus(const SessionDirectory& directory,
                       const std::vector<std::string>& environment) {
    const std::optional<std::string> daemon = findProgram("dbus-daemon");
    if (!daemon || directory.path().empty()) {
        return;
    }
    // A copy of the caller's variables, extended here. They matter beyond the daemon itself, since
    // services the bus starts on demand inherit its environment.
    std::vector<std::string> env = environment;
    env.push_back("HOME=" + directory.path());
    env.push_back("XDG_CONFIG_HOME=" + directory.path() + "/config");
    env.push_back("XDG_RUNTIME_DIR=" + directory.path());
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS");
    // The bus writes its address to descriptor 3 once it accepts clients.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{*daemon, "--session", "--nofork", "--nopidfile",
                                 "--print-address=3"},
        ChildProcess::Options{.environment = env, .outputFd = 3, .discardErrors = false});
    // With --nofork the daemon stays the direct child, so process_ is the bus itself and the
    // destructor's signal reaches it. Without an address in 20 seconds, address_ stays empty.
    if (const std::optional<std::string> address = process_->readLine(20s);
        address && !address->empty()) {
        address_ = *address;
    }
}

SessionBus::~SessionBus() {
    if (process_) {
        stop(*process_);
    }
}

Xfwm4::Xfwm4(const XServer& server, const SessionDirectory& directory, const SessionBus& bus) {
    const std::optional<std::string> xfwm4 = findProgram("xfwm4");
    // Unlike the other window managers here, this one also needs a running bus, whose address it
    // receives through clientVariable().
    if (!xfwm4 || !server.running() || !bus.running()) {
        return;
    }
    std::vector<std::string> environment = server.clientEnvironment();
    environment.push_back("XDG_CONFIG_HOME=" + directory.path() + "/config");
    environment.push_back("HOME=" + directory.path());
    environment.push_back(bus.clientVariable());
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{*xfwm4, "--compositor=off"},
        ChildProcess::Options{.environment = environment, .outputFd = 1, .discardErrors = false});
    running_ = waitUntil([&] {
        const CommandResult check =
            runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, server.clientEnvironment());
        return check.out.find("window id") != std::string::npos;
    });
}

Xfwm4::~Xfwm4() {
    if (process_) {
        stop(*process_);
    }
}

// Without nestedIn the compositor runs headless; with it, the output is a window on that X server.
// The process id keeps socket names of parallel test programs apart: process 4242 gets
// "zorivel-weston-4242". Two instances in one process share that name and so need separate
// directories.
Weston::Weston(const SessionDirectory& directory, QSize output, const XServer* nestedIn)
    : directory_(directory), socket_("zorivel-weston-" + std::to_string(getpid())) {
    const std::optional<std::string> weston = findProgram("weston");
    if (!weston || directory.path().empty() || (nestedIn != nullptr && !nestedIn->running())) {
        return;
    }
    // No idle timeout, lock, panel or animation, and a plain black background, so that screenshots
    // hold only what the test's clients draw.
    const std::string config = directory.path() + "/weston.ini";
    std::ofstream(config) << "[core]\nidle-time=0\n"
                             "[shell]\nbackground-color=0xff000000\npanel-position=none\n"
                             "locking=false\nanimation=none\nclose-animation=none\n"
                             "startup-animation=none\nfocus-animation=none\n";
    std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + directory.path(), "WAYLAND_DISPLAY",
                                         "WAYLAND_SOCKET", "XDG_CONFIG_HOME=" + directory.path()};
    if (nestedIn != nullptr) {
        environment.push_back("DISPLAY=" + nestedIn->display());
    } else {
        environment.emplace_back("DISPLAY");
    }
    // The software renderer, which every machine has; --debug lets the
    // screenshooter read the output.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{
            *weston,
            nestedIn != nullptr ? "--backend=x11-backend.so" : "--backend=headless-backend.so",
            "--use-pixman", "--socket=" + socket_, "--config=" + config,
            "--width=" + std::to_string(output.width()),
            "--height=" + std::to_string(output.height()), "--debug"},
        ChildProcess::Options{.environment = environment, .outputFd = 1, .discardErrors = false});
    // The socket appears before the compositor can necessarily deliver a picture, hence two waits.
    // The second starts only if the first succeeds, and uses screenshot(), which relies on socket_
    // and directory_ already being set.
    const std::string socketPath = directory.path() + '/' + socket_;
    running_ = waitUntil([&] { return std::filesystem::exists(socketPath); }) &&
               waitUntil([&] { return !screenshot().isNull(); });
}

Weston::~Weston() {
    if (process_) {
        stop(*process_);
    }
}

std::vector<std::string> Weston::clientEnvironment() const {
    return {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + directory_.path(),
            "QT_QPA_PLATFORM=wayland", "DISPLAY", "XDG_SESSION_TYPE=wayland"};
}

QImage Weston::screenshot() const {
    // weston-screenshooter writes wayland-screenshot-<time>.png into its
    // working directory: a fresh one each time.
    QTemporaryDir into(QString::fromStdString(directory_.path() + "/shot-XXXXXX"));
    if (!into.isValid()) {
        return {};
    }
    const std::optional<std::string> shooter = findProgram("weston-screenshooter");
    if (!shooter) {
        return {};
    }
    // The words after the script become $0, $1 and $2, here "sh", the directory and the tool.
    // Passing paths as quoted arguments keeps spaces in them harmless, && prevents a capture into
    // the wrong directory, and exec replaces the shell with the tool.
    const CommandResult shot =
        runTool("sh", {"-c", "cd \"$1\" && exec \"$2\"", "sh", into.path().toStdString(), *shooter},
                clientEnvironment(), 20s);
    if (!shot.exited || shot.exitCode != 0) {
        return {};
    }
    // The directory was new, so the first PNG is this capture. QImage reads the file while the
    // return value is built, before the temporary directory is deleted on leaving the function.
    const QStringList files = QDir(into.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    return files.isEmpty() ? QImage() : QImage(QDir(into.path()).filePath(files.first()));
}

}  // namespace zorivel::testing::desktop
