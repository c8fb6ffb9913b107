#include "window/platform_failure.h"

#include "retrieval/error_line.h"

#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zorivel::window {

namespace {

// Qt's message handler is one function for the whole process, and the
// application object is made once, on the main thread; a thread that Qt
// starts meanwhile may log too.
PlatformFailureGuard* activeGuard = nullptr;
std::mutex heldMutex;

}  // namespace

PlatformFailureGuard::PlatformFailureGuard() {
    activeGuard = this;
    previous_ = qInstallMessageHandler(&PlatformFailureGuard::handle);
}

PlatformFailureGuard::~PlatformFailureGuard() {
    qInstallMessageHandler(previous_);
    const std::lock_guard lock(heldMutex);
    activeGuard = nullptr;
    for (const HeldMessage& message : held_) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (previous_ != nullptr) {
            previous_(message.type, context, message.text);
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(message.text));
        }
    }
}

QString PlatformFailureGuard::failureLine(const QList<QString>& heldMessages,
                                          const QString& fatalMessage) {
    // The lines before the fatal one say what failed ("could not connect to
    // display :99", "Could not find the Qt platform plugin ..."); the fatal
    // one only that nothing was left, and which plugins there are.
    QStringList causes;
    for (const QString& message : heldMessages) {
        const QString cause = message.simplified();
        if (!cause.isEmpty()) {
            causes.append(cause);
        }
    }
    const qsizetype available = fatalMessage.indexOf(QLatin1String("Available platform plugins"));
    if (causes.isEmpty()) {
        causes.append(fatalMessage.section(QLatin1Char('\n'), 0, 0).simplified());
    }
    if (available >= 0) {
        causes.append(fatalMessage.mid(available).simplified());
    }
    return QStringLiteral("cannot open a window: ") + causes.join(QLatin1String("; "));
}

void PlatformFailureGuard::handle(QtMsgType type, const QMessageLogContext& context,
                                  const QString& text) {
    const std::lock_guard lock(heldMutex);
    PlatformFailureGuard* guard = activeGuard;
    if (guard == nullptr) {
        return;
    }
    if (type != QtFatalMsg) {
        guard->held_.append({type, QByteArray(context.category), text});
        return;
    }
    QList<QString> held;
    for (const HeldMessage& message : guard->held_) {
        if (message.type != QtDebugMsg && message.type != QtInfoMsg) {
            held.append(message.text);
        }
    }
    const std::string line = errorLine(failureLine(held, text).toStdString());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // Half-made, the application object cannot be taken down in order; end
    // the process here, before Qt aborts it.
    std::_Exit(1);
}

}  // namespace zorivel::window
