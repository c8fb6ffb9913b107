/*
 * Runs a server as a child process and learns its address from what it prints. The constructor
 * blocks until the address is read or a wait fails, which leaves url_ empty; the destructor ends
 * the process.
 */
#include "sayings_server_process.h"

#include <QStringList>

SayingsServerProcess::SayingsServerProcess(const QString& collection) {
    QStringList arguments{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("--port"), QStringLiteral("0")};
    if (!collection.isEmpty()) {
        arguments << QStringLiteral("--sayings") << collection;
    }
    process_.start(QStringLiteral(ZORIVEL_SAYINGS_SERVER), arguments);
    if (!process_.waitForStarted(10'000)) {
        return;
    }
    const QByteArray announcement = "listening on ";
    while (url_.empty()) {
        // Buffered lines are tried first, because waitForReadyRead waits for new data. The 10
        // seconds count anew for each wait.
        if (!process_.canReadLine() && !process_.waitForReadyRead(10'000)) {
            return;
        }
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith(announcement)) {
                url_ = line.mid(announcement.size()).toStdString();
            }
        }
    }
}

SayingsServerProcess::~SayingsServerProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        // A process that ignores terminate for 10 seconds is killed.
        if (!process_.waitForFinished(10'000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
}

QString SayingsServerProcess::errors() {
    return QString::fromUtf8(process_.readAllStandardError());
}
