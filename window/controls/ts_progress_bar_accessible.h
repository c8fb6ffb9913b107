#pragma once

#include <QAccessibleWidget>

namespace zorivel::controls {

class TsProgressBar;

// What a screen reader learns of the download bar: a progress bar, read-only,
// whose value is the position in its range (what Orca reads as a percentage
// and follows through value changes) and whose text is the share of the page
// loaded ("25 %"). The value cannot be set: the bar only follows the
// download. (Qt 6.4's AT-SPI bridge gives whatever has a value Increase and
// Decrease actions; on the bar they set the value, which changes nothing.
// Without a value Orca says nothing of the bar's progress.)
class TsProgressBarAccessible : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleValueInterface {
public:
    explicit TsProgressBarAccessible(TsProgressBar* bar);

    // Makes Qt use this interface for every TsProgressBar. Safe to call again.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;
    QAccessible::State state() const override;

    // The text, read-only: no selection and no caret to move.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int /*startOffset*/, int /*endOffset*/) override {}
    void removeSelection(int /*selectionIndex*/) override {}
    void setSelection(int /*selectionIndex*/, int /*startOffset*/, int /*endOffset*/) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int /*position*/) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int /*offset*/) const override { return {}; }
    int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
    void scrollToSubstring(int /*startIndex*/, int /*endIndex*/) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& /*value*/) override {}
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override { return 0; }

    // The share loaded as the bar shows it: an empty range reads as nothing
    // loaded.
    static QString shareText(const TsProgressBar& bar);

private:
    const TsProgressBar* bar() const;
};

}  // namespace zorivel::controls
