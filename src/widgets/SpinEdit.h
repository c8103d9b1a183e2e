#pragma once

#include "platform/Notify.h"

#include <QAbstractSpinBox>

// A number box that holds its value as text. Reading the value converts the text;
// text that is no whole number reads as MinValue. Setting the value writes it as decimal
// text, clamped into MinValue to MaxValue only when the two differ. The arrows step by 1.
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT

public:
    explicit TSpinEdit(QWidget *parent = nullptr);

    int MinValue() const { return FMinValue; }
    int MaxValue() const { return FMaxValue; }
    void SetMinValue(int value) { FMinValue = value; }
    void SetMaxValue(int value) { FMaxValue = value; }

    int Value() const;
    void SetValue(int value);
    void SetText(const QString &text);

    void stepBy(int steps) override;

    // Whenever the text changes, by typing or by SetValue; the sender is the box.
    TNotifyEvent OnChange;

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

private:
    int Clamp(int value) const;

    int FMinValue = 0;
    int FMaxValue = 0;
};
