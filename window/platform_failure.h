#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace zorivel::window {

// Held while the application object is made. When Qt finds no platform it
// can open a window on, it stops the process with a fatal message (exit 134,
// a core dump on some systems) after several lines about plugins. Instead,
// the window then writes one line to standard error, "zorivel: cannot open a
// window: " and what Qt said went wrong, and the process exits with 1. If the
// platform opens, the messages held meanwhile go on to where they would have
// gone.
class PlatformFailureGuard {
public:
    PlatformFailureGuard();
    ~PlatformFailureGuard();
    PlatformFailureGuard(const PlatformFailureGuard&) = delete;
    PlatformFailureGuard& operator=(const PlatformFailureGuard&) = delete;

    // What the one line says after "zorivel: " for a fatal message, given
    // the messages held before it.
    static QString failureLine(const QList<QString>& heldMessages, const QString& fatalMessage);

private:
    struct HeldMessage {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QtMessageHandler previous_;
    QList<HeldMessage> held_;
};

}  // namespace zorivel::window
