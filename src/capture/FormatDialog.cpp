#include "FormatDialog.h"

#include "platform/Guard.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

namespace {
TFormatDialogResponder &Responder()
{
    static TFormatDialogResponder r;
    return r;
}

QString RateText(const TFrameInterval &i)
{
    const double fps = double(i.Denominator) / double(i.Numerator);
    return QStringLiteral("%1 frames per second").arg(fps, 0, 'g', 4);
}
} // namespace

TFormatDialog::TFormatDialog(const QList<TPixelFormatOption> &formats, const TFormatChoice &current, QWidget *parent)
    : QDialog(parent), FFormats(formats), FCurrent(current)
{
    setObjectName(QStringLiteral("frmVideoFormat"));
    setWindowTitle(QStringLiteral("Video Format"));
    auto *form = new QFormLayout(this);
    FFormat = new QComboBox(this);
    FFormat->setObjectName(QStringLiteral("cmbbxFormat"));
    FSize = new QComboBox(this);
    FSize->setObjectName(QStringLiteral("cmbbxSize"));
    FRate = new QComboBox(this);
    FRate->setObjectName(QStringLiteral("cmbbxRate"));
    FRate->setPlaceholderText(QStringLiteral("as the device sets it"));
    form->addRow(QStringLiteral("Pixel format"), FFormat);
    form->addRow(QStringLiteral("Frame size"), FSize);
    form->addRow(QStringLiteral("Frame rate"), FRate);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    FOk = buttons->button(QDialogButtonBox::Ok);
    FOk->setObjectName(QStringLiteral("bbtnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("bbtnCancel"));
    form->addRow(buttons);

    for (const TPixelFormatOption &f : FFormats)
        FFormat->addItem(f.Name);
    int at = 0;
    for (int i = 0; i < FFormats.size(); ++i)
        if (FFormats[i].Code == current.Code)
            at = i;
    FFormat->setCurrentIndex(FFormats.isEmpty() ? -1 : at);
    FillSizes();

    connect(FFormat, &QComboBox::currentIndexChanged, this, Guarded([this](int) { FillSizes(); }));
    connect(FSize, &QComboBox::currentIndexChanged, this, Guarded([this](int) { FillRates(); }));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TFormatDialog::FillSizes()
{
    const QSignalBlocker block(FSize);
    FSize->clear();
    const int f = FFormat->currentIndex();
    int at = 0;
    if (f >= 0)
        for (int i = 0; i < FFormats[f].Sizes.size(); ++i) {
            const TFrameSizeOption &s = FFormats[f].Sizes[i];
            FSize->addItem(QStringLiteral("%1 x %2").arg(s.Width).arg(s.Height));
            if (s.Width == FCurrent.Width && s.Height == FCurrent.Height)
                at = i;
        }
    FSize->setCurrentIndex(FSize->count() ? at : -1);
    FillRates();
}

void TFormatDialog::FillRates()
{
    FRate->clear();
    const int f = FFormat->currentIndex(), s = FSize->currentIndex();
    int at = 0;
    if (f >= 0 && s >= 0)
        for (int i = 0; i < FFormats[f].Sizes[s].Intervals.size(); ++i) {
            const TFrameInterval &iv = FFormats[f].Sizes[s].Intervals[i];
            FRate->addItem(RateText(iv));
            if (iv == FCurrent.Interval)
                at = i;
        }
    FRate->setEnabled(FRate->count() > 0);
    FRate->setCurrentIndex(FRate->count() ? at : -1);
    FOk->setEnabled(s >= 0);
}

TFormatChoice TFormatDialog::Choice() const
{
    TFormatChoice c;
    const int f = FFormat->currentIndex(), s = FSize->currentIndex(), r = FRate->currentIndex();
    if (f < 0 || s < 0)
        return c;
    const TFrameSizeOption &size = FFormats[f].Sizes[s];
    c.Code = FFormats[f].Code;
    c.Width = size.Width;
    c.Height = size.Height;
    if (r >= 0)
        c.Interval = size.Intervals[r];
    return c;
}

TFormatDialogResponder SetFormatDialogResponder(TFormatDialogResponder responder)
{
    TFormatDialogResponder previous = std::move(Responder());
    Responder() = std::move(responder);
    return previous;
}

std::optional<TFormatChoice> RunFormatDialog(QWidget *parent, const QList<TPixelFormatOption> &formats,
                                             const TFormatChoice &current)
{
    if (Responder())
        return Responder()(formats, current);
    TFormatDialog dlg(formats, current, parent);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.Choice();
}
