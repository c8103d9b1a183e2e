#include "ButtonPanel.h"

#include "KeyTable.h"
#include "drawing/GraphPaint.h"
#include "platform/FormatSettings.h"
#include "platform/Guard.h"
#include "resources/Glyphs.h"

#include <QHelpEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>
#include <QToolTip>
#include <cstdlib>

QString FormatSeconds(int samplePos, QChar decimalSep)
{
    // samplePos / 25 is samplePos * 4 hundredths exactly, so the rounding to four
    // significant digits (halves away from zero) is done on whole numbers.
    qint64 hundredths = std::llabs(qint64(samplePos)) * 4;
    const QString sign = samplePos < 0 ? QStringLiteral("-") : QString();
    int digits = int(QString::number(hundredths).size());
    if (digits > 4) {
        qint64 unit = 1;
        for (int i = 0; i < digits - 4; ++i)
            unit *= 10;
        hundredths = (hundredths + unit / 2) / unit * unit;
        digits = int(QString::number(hundredths).size());
    }
    const int beforePoint = digits - 2;
    if (beforePoint > 4) {
        const QString d = QString::number(hundredths).left(4);
        return sign + d.left(1) + decimalSep + d.mid(1) + QStringLiteral("E+")
               + QStringLiteral("%1").arg(beforePoint - 1, 3, 10, QLatin1Char('0'));
    }
    return sign + QString::number(hundredths / 100) + decimalSep
           + QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

namespace {
struct TButtonDef {
    const char *Glyph;
    const char *Hint;
    const char *ObjectName;
};

// Row 1 left to right, then row 2.
constexpr TButtonDef kButtons[8] = {
    {"PREVFISH", "Previous Fish Event", "spdbtnPrevFish"},
    {"PREVEVENT", "Previous Event", "spdbtnPrevEvent"},
    {"NEXTEVENT", "Next Event", "spdbtnNextEvent"},
    {"NEXTFISH", "Next Fish Event", "spdbtnNextFish"},
    {"LOADGRAPH", "Load Graph", "spdbtnLoad"},
    {"REMOVE", "Remove Graph", "spdbtnRemove"},
    {"PRINT", "Print Graph", "spdbtnPrint"},
    {"HELP", "Help", "spdbtnHelp"},
};
} // namespace

TButtonPanel::TButtonPanel(QWidget *parent) : QWidget(parent)
{
    QFont panelFont = GraphCanvasFont(96);
    panelFont.setStyleStrategy(QFont::PreferDefault);
    setFont(panelFont);
    resize(PanelWidth, 50);
    setFixedWidth(PanelWidth);
    TNotifyEvent TButtonPanel::*const events[8] = {
        &TButtonPanel::OnClickPriorFish, &TButtonPanel::OnClickPriorEvent, &TButtonPanel::OnClickNextEvent,
        &TButtonPanel::OnClickNextFish,  &TButtonPanel::OnClickLoad,       &TButtonPanel::OnClickRemove,
        &TButtonPanel::OnClickPrint,     &TButtonPanel::OnClickHelp,
    };
    for (size_t i = 0; i < 8; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(kButtons[i].ObjectName));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(ButtonSize, ButtonSize);
        b->setToolTip(QLatin1String(kButtons[i].Hint));
        const QIcon icon = Glyph(QLatin1String(kButtons[i].Glyph));
        b->setIcon(icon);
        const QList<QSize> sizes = icon.availableSizes();
        if (!sizes.isEmpty())
            b->setIconSize(sizes.first());
        TNotifyEvent TButtonPanel::*event = events[i];
        connect(b, &QToolButton::clicked, this, Guarded([this, event] { Fire(this->*event, this); }));
        // The tool tip keeps its text; the keys are added where it is shown.
        b->installEventFilter(this);
        FButtons[i] = b;
    }
    auto makeLine = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    FFileLine = makeLine("labFile");
    FRecordLine = makeLine("labRecord");
    FXLine = makeLine("labX");
    FYLine = makeLine("labY");
    Place();
}

void TButtonPanel::SetLine(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

QString TButtonPanel::ButtonKeys(int i)
{
    // Row 1's steps, in the order of the buttons.
    const TKeyCommand steps[] = {TKeyCommand::PriorFish, TKeyCommand::PriorEvent, TKeyCommand::NextEvent,
                                 TKeyCommand::NextFish};
    return i >= 0 && i < int(std::size(steps)) ? KeyText(steps[i]) : QString();
}

bool TButtonPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        for (size_t i = 0; i < FButtons.size(); ++i) {
            if (FButtons[i] != watched)
                continue;
            const QString keys = ButtonKeys(int(i));
            if (keys.isEmpty())
                break;
            const auto *help = static_cast<QHelpEvent *>(event);
            QToolTip::showText(help->globalPos(),
                               FButtons[i]->toolTip() + QStringLiteral(" (") + keys + QLatin1Char(')'), FButtons[i]);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TButtonPanel::SetHighlighted(bool on)
{
    FHighlighted = on;
    UpdateTint();
}

void TButtonPanel::SetCurrent(bool current, bool reviewing)
{
    FCurrent = current;
    FReviewing = reviewing;
    UpdateTint();
}

void TButtonPanel::UpdateTint()
{
    const bool tinted = FHighlighted || FCurrent;
    setAutoFillBackground(tinted);
    if (tinted) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window,
                     FCurrent ? (FReviewing ? ReviewingColour() : CurrentColour()) : HighlightColour());
        setPalette(pal);
    } else {
        setPalette(QPalette());
    }
    update();
}

void TButtonPanel::SetCompactWhenShort(bool on)
{
    FCompactWhenShort = on;
    Place();
}

void TButtonPanel::FitLine(QLabel *label)
{
    // Six-digit record totals are wider than the panel in its own font.
    QFont f = font();
    label->setFont(f);
    label->adjustSize();
    while (label->width() > PanelWidth - 4 && f.pixelSize() > 7) {
        f.setPixelSize(f.pixelSize() - 1);
        label->setFont(f);
        label->adjustSize();
    }
}

void TButtonPanel::SetFilename(const QString &name)
{
    FFilename = name;
    // The file's own name: after the last folder separator, "\" as the log's home
    // system writes it or "/" as this one does.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    SetLine(FFileLine, (QStringLiteral("File: ") + name.mid(cut + 1)).left(255));
    Place();
}

void TButtonPanel::UpdateRecordLine()
{
    SetLine(FRecordLine, QStringLiteral("Rec %1/%2").arg(FRecordNo).arg(FTotalRecords));
    Place();
}

void TButtonPanel::SetRecordNo(int n)
{
    FRecordNo = n;
    UpdateRecordLine();
}

void TButtonPanel::SetTotalRecords(int n)
{
    FTotalRecords = n;
    UpdateRecordLine();
}

void TButtonPanel::SetXPos(int pos)
{
    FXPos = pos;
    SetLine(FXLine, QStringLiteral("X: ") + FormatSeconds(pos, DisplayFormat().DecimalSeparator));
    Place();
}

void TButtonPanel::SetYPos(int value)
{
    FYPos = value;
    SetLine(FYLine, QStringLiteral("Y: ") + QString::number(value));
    Place();
}

void TButtonPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Guard([this] { Place(); });
}

void TButtonPanel::PlaceCompact()
{
    for (size_t i = 0; i < FButtons.size(); ++i)
        if (FButtons[i])
            FButtons[i]->move(int(i) % 4 * ButtonSize, int(i) / 4 * ButtonSize);
    if (!FFileLine || !FRecordLine || !FXLine || !FYLine)
        return;
    for (QLabel *l : {FFileLine, FRecordLine, FXLine, FYLine})
        FitLine(l);
    // X and Y share a line under the buttons, then the file and the record lines.
    const int top = 2 * ButtonSize + 1;
    FXLine->move(4, top);
    FYLine->move(std::max(4 + FXLine->width() + 4, PanelWidth / 2 + 6), top);
    const int lineHeight = std::max(FXLine->height(), FYLine->height());
    FFileLine->move(4, top + lineHeight);
    FRecordLine->move(4, FFileLine->y() + FFileLine->height());
}

void TButtonPanel::Place()
{
    if (FCompactWhenShort && height() < CompactBelow) {
        PlaceCompact();
        return;
    }
    if (FCompactWhenShort && FRecordLine)
        for (QLabel *l : {FFileLine, FRecordLine, FXLine, FYLine})
            FitLine(l);
    const int mid = height() / 2;
    for (size_t i = 0; i < FButtons.size(); ++i) {
        if (!FButtons[i])
            continue;
        const int row = int(i) / 4, column = int(i) % 4;
        FButtons[i]->move(column * ButtonSize, row == 0 ? mid - ButtonSize : mid);
    }
    if (!FFileLine || !FRecordLine || !FXLine || !FYLine)
        return;
    FFileLine->move(4, mid + 30);
    FRecordLine->move(4, FFileLine->y() + FFileLine->height() + 4);
    FYLine->move(4, mid - FYLine->height() - 30);
    FXLine->move(4, FYLine->y() - FXLine->height() - 4);
}
