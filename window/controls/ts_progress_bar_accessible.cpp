/*
 * Presents the progress bar to assistive technology through Qt, with text and value interfaces
 * beside the plain widget one. Installing registers a factory that Qt calls with a class name and
 * an object, and interface_cast then hands out the extra interfaces. Nothing is cached: text and
 * values are worked out from the bar on each call.
 */
#include "window/controls/ts_progress_bar_accessible.h"

#include <cstdint>
#include <mutex>

#include "window/controls/ts_progress_bar.h"

namespace zorivel::controls {

namespace {

QAccessibleInterface* createForProgressBar(const QString& className, QObject* object) {
    // Qt tries the object's own class name and then those of its bases, so a subclass is matched
    // too; nullptr leaves the object to other factories.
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
    if (type == QAccessible::TextInterface) {
        // The cast must name the exact base, because the address travels as void* and each base
        // has its own.
        return static_cast<QAccessibleTextInterface*>(this);
    }
    if (type == QAccessible::ValueInterface) {
        return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QString TsProgressBarAccessible::shareText(const TsProgressBar& bar) {
    const std::int32_t max = bar.max();
    // Adding half the range rounds to the nearest percent: 2 of 3 gives (200 + 1) / 3 = 67.
    const std::int64_t percent = max > 0 ? (std::int64_t{bar.position()} * 100 + max / 2) / max : 0;
    return QStringLiteral("%1 %").arg(percent);
}

QString TsProgressBarAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) {
        return shareText(*bar());
    }
    return QAccessibleWidget::text(kind);
}

QAccessible::State TsProgressBarAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    return state;
}

void TsProgressBarAccessible::selection(int /*selectionIndex*/, int* startOffset,
                                        int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

QString TsProgressBarAccessible::text(int startOffset, int endOffset) const {
    const QString share = shareText(*bar());
    // A length of -1 would make mid return the whole rest, so reversed ranges are refused first.
    // The end is exclusive: 0 to 2 of "25 %" gives "25".
    if (startOffset < 0 || endOffset < startOffset) {
        return {};
    }
    return share.mid(startOffset, endOffset - startOffset);
}

int TsProgressBarAccessible::characterCount() const {
    return static_cast<int>(shareText(*bar()).size());
}

QString TsProgressBarAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset;
    return {};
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

const TsProgressBar* TsProgressBarAccessible::bar() const {
    // The cast holds because the constructor accepts only a TsProgressBar.
    return static_cast<const TsProgressBar*>(widget());
}

}  // namespace zorivel::controls
