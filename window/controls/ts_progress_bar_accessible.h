#pragma once

#include <QAccessibleWidget>

class TsProgressBar;

// What a screen reader learns of the download bar: a progress bar with its
// range and position, and the share of the page loaded as its text value.
class TsProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TsProgressBarAccessible(TsProgressBar* bar);

    // Makes Qt use this interface for every TsProgressBar. Safe to call again.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;

    QVariant currentValue() const override;
    // The bar follows the download only; it takes no value from outside.
    void setCurrentValue(const QVariant& /*value*/) override {}
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    const TsProgressBar* bar() const;
};
