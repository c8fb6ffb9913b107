#pragma once

#include <QProcess>
#include <QString>
#include <string>

// The bundled sayings server, run for one test on a free loopback port.
class SayingsServerProcess {
public:
    // An empty collection path serves the bundled collection.
    explicit SayingsServerProcess(const QString& collection = {});
    ~SayingsServerProcess();
    SayingsServerProcess(const SayingsServerProcess&) = delete;
    SayingsServerProcess& operator=(const SayingsServerProcess&) = delete;

    // The page's address as the server announced it; empty if it did not start.
    const std::string& url() const { return url_; }
    // What the server wrote to standard error, to explain a failed start.
    QString errors();

private:
    QProcess process_;
    std::string url_;
};
