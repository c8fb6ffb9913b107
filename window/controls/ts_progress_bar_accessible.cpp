#include "window/controls/ts_progress_bar_accessible.h"

#include <cstdint>
#include <mutex>

#include "window/controls/ts_progress_bar.h"

namespace {

QAccessibleInterface* createForProgressBar(const QString& className, QObject* object) {
    if (className == QLatin1String(TsProgressBar::staticMetaObject.className())) {
        if (auto* bar = qobject_cast<TsProgressBar*>(object)) {
            return new TsProgressBarAccessible(bar);
        }
    }
    return nullptr;
}

}  // namespace

TsProgressBarAccessible::TsProgressBarAccessible(TsProgressBar* bar)
    : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

void TsProgressBarAccessible::install() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(createForProgressBar); });
}

void* TsProgressBarAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface) {
        return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QString TsProgressBarAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) {
        // An empty range shows an empty bar, so it reads as nothing loaded.
        const std::int32_t max = bar()->max();
        const std::int64_t percent =
            max > 0 ? (std::int64_t{bar()->position()} * 100 + max / 2) / max : 0;
        return QStringLiteral("%1 %").arg(percent);
    }
    return QAccessibleWidget::text(kind);
}

QVariant TsProgressBarAccessible::currentValue() const {
    return bar()->position();
}

QVariant TsProgressBarAccessible::maximumValue() const {
    return bar()->max();
}

QVariant TsProgressBarAccessible::minimumValue() const {
    return bar()->min();
}

QVariant TsProgressBarAccessible::minimumStepSize() const {
    return 1;
}

const TsProgressBar* TsProgressBarAccessible::bar() const {
    return static_cast<const TsProgressBar*>(widget());
}
