#include "SpinEdit.h"

#include "platform/Exception.h"
#include "platform/Guard.h"

#include <QLineEdit>
#include <algorithm>
#include <climits>

TSpinEdit::TSpinEdit(QWidget *parent) : QAbstractSpinBox(parent)
{
    lineEdit()->setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::textChanged, this, Guarded([this] { Fire(OnChange, this); }));
}

int TSpinEdit::Value() const
{
    try {
        return StrToInt(text());
    } catch (const EConvertError &) {
        return FMinValue;
    }
}

int TSpinEdit::Clamp(int value) const
{
    if (FMinValue == FMaxValue)
        return value;
    return std::clamp(value, std::min(FMinValue, FMaxValue), std::max(FMinValue, FMaxValue));
}

void TSpinEdit::SetValue(int value)
{
    SetText(QString::number(Clamp(value)));
}

void TSpinEdit::SetText(const QString &text)
{
    // QLineEdit signals only a real change, so writing the same text raises no change.
    lineEdit()->setText(text);
}

void TSpinEdit::stepBy(int steps)
{
    const qint64 v = qint64(Value()) + steps;
    SetValue(int(std::clamp<qint64>(v, INT_MIN, INT_MAX)));
}
