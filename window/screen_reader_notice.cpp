/*
 * Makes a widget that is never seen speak through accessibility events. The constructor registers
 * a factory that gives the widget the notification role, and say() names it by the text before
 * raising the event.
 */
#include "window/screen_reader_notice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <mutex>

namespace zorivel::window {
namespace {

QAccessibleInterface* createForNotice(const QString& className, QObject* object) {
    if (className == QLatin1String(ScreenReaderNotice::staticMetaObject.className())) {
        if (auto* notice = qobject_cast<ScreenReaderNotice*>(object)) {
            return new QAccessibleWidget(notice, QAccessible::Notification);
        }
    }
    return nullptr;
}

}  // namespace

ScreenReaderNotice::ScreenReaderNotice(QWidget* window) : QWidget(window) {
    static std::once_flag installed;
    // Factories serve the whole process, so one registration covers every notice, however many are
    // made.
    std::call_once(installed, [] { QAccessible::installFactory(createForNotice); });
    setObjectName(QStringLiteral("screenReaderNotice"));
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
    hide();
}

void ScreenReaderNotice::say(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    // The name must come first: a show event carries no text, so a screen reader has to ask the
    // widget for it.
    setAccessibleName(text);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(this, text);
    QAccessible::updateAccessibility(&announcement);
#else
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
#endif
}

}  // namespace zorivel::window
