#include "infoFile.h"

#include "eventlog/EventList.h"
#include "platform/Application.h"
#include "platform/FormatSettings.h"
#include "platform/Guard.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace {
constexpr int ClientWidth = 298, ClientHeight = 249;
constexpr int FileNameWidth = 217, FileNameHeight = 33;
constexpr int MaxTailLength = 255;

struct TPlace {
    const char *Name;
    int Left, Top, Width, Height; // Width 0: the label sizes itself
};

// Inside the panel; the panel and the button are on the form.
constexpr TPlace InfoPlaces[] = {
    {"Panel1", 8, 8, 281, 193},
    {"Label1", 8, 4, 0, 0},
    {"labRecNo", 56, 4, 0, 0},
    {"Label2", 8, 20, 0, 0},
    {"labLine", 56, 20, 0, 0},
    {"Label3", 8, 36, 0, 0},
    {"labFileName", 56, 36, FileNameWidth, FileNameHeight},
    {"Label4", 8, 68, 0, 0},
    {"labFromDate", 56, 68, 0, 0},
    {"Label5", 8, 84, 0, 0},
    {"labToDate", 56, 84, 0, 0},
    {"Label6", 8, 108, 0, 0},
    {"Label7", 8, 124, 0, 0},
    {"labFishCount", 56, 124, 0, 0},
    {"Label8", 8, 140, 0, 0},
    {"labEventCount", 56, 140, 0, 0},
    {"Label9", 8, 156, 0, 0},
    {"labDummyCount", 56, 156, 0, 0},
    {"Label10", 8, 172, 0, 0},
    {"labTotalCount", 56, 172, 0, 0},
    {"OKButton", 111, 210, 89, 33},
};

// A panel with a lowered outer and a raised inner bevel, one pixel each.
class TBevelPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QPalette &pal = palette();
        auto bevel = [&](QRect r, const QColor &topLeft, const QColor &bottomRight) {
            p.setPen(topLeft);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        };
        const QRect outer = rect().adjusted(0, 0, -1, -1);
        bevel(outer, pal.color(QPalette::Dark), pal.color(QPalette::Light));
        bevel(outer.adjusted(1, 1, -1, -1), pal.color(QPalette::Light), pal.color(QPalette::Dark));
    }
};

void SetLabel(QLabel *label, const QString &text)
{
    label->setText(text);
    if (label->objectName() != QLatin1String("labFileName"))
        label->adjustSize();
}
} // namespace

TfInfoFile::TfInfoFile(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("File Information"));
    setFont(MakeFont(QStringLiteral("System"), -13));
    setFixedSize(ClientWidth, ClientHeight);

    auto *panel = new TBevelPanel(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    const QFont labelFont = MakeFont(QStringLiteral("MS Sans Serif"), -11, true);
    QPalette black = panel->palette();
    black.setColor(QPalette::WindowText, Qt::black);

    auto label = [&](const char *name, const QString &text) {
        auto *l = new QLabel(panel);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        l->setFont(labelFont);
        l->setPalette(black);
        l->setText(text);
        return l;
    };
    const QString blank = QStringLiteral(":      ");
    const QString colon = QStringLiteral(":");
    // Each caption and, but for the heading, the label of its value.
    struct TRow {
        const char *CaptionName, *Caption, *ValueName;
        QLabel **Value;
        const QString &Text;
    };
    const TRow rows[] = {{"Label1", "Record", "labRecNo", &labRecNo, blank},
                         {"Label2", "Line", "labLine", &labLine, blank},
                         {"Label3", "File", "labFileName", &labFileName, colon},
                         {"Label4", "From", "labFromDate", &labFromDate, colon},
                         {"Label5", "To", "labToDate", &labToDate, colon},
                         {"Label6", "Log Statistics", nullptr, nullptr, colon},
                         {"Label7", "Fish", "labFishCount", &labFishCount, colon},
                         {"Label8", "Events", "labEventCount", &labEventCount, colon},
                         {"Label9", "Dummy", "labDummyCount", &labDummyCount, colon},
                         {"Label10", "Total", "labTotalCount", &labTotalCount, colon}};
    for (const TRow &r : rows) {
        label(r.CaptionName, QLatin1String(r.Caption));
        if (r.Value)
            *r.Value = label(r.ValueName, r.Text);
    }
    labFileName->setWordWrap(true);
    labFileName->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    OKButton = new QPushButton(this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setText(QStringLiteral("&OK"));
    OKButton->setDefault(true);
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, Guarded(this, &QDialog::accept));

    for (const TPlace &p : InfoPlaces) {
        QWidget *w = findChild<QWidget *>(QLatin1String(p.Name));
        Q_ASSERT_X(w, "TfInfoFile", p.Name);
        if (p.Width > 0) {
            w->setGeometry(p.Left, p.Top, p.Width, p.Height);
        } else {
            w->adjustSize();
            w->move(p.Left, p.Top);
        }
    }
}

QString TfInfoFile::BreakFileName(const QString &path, const QFont &font, int width)
{
    const QFontMetrics fm(font);
    for (qsizetype n = path.size(); n >= 1; --n) {
        if (fm.horizontalAdvance(path.left(n)) <= width)
            return path.left(n) + QChar(13) + path.mid(n, MaxTailLength);
    }
    return path;
}

QString TfInfoFile::ShownFileName(const QString &path, const QFont &font, int width)
{
    QString broken = BreakFileName(path, font, width);
    const qsizetype cut = broken.indexOf(QChar(13));
    const QFontMetrics fm(font);
    if (cut < 0 || fm.horizontalAdvance(broken.mid(cut + 1)) <= width)
        return broken;
    // The second line would be cut off, and with it the file's own name: give up the
    // middle of the folder part instead, keeping the end of the path whole.
    return broken.left(cut + 1) + fm.elidedText(path.mid(cut), Qt::ElideLeft, width);
}

void TfInfoFile::Fill(const TEventList *list, int index)
{
    // A label draws a lone carriage return as a blank, so it shows the break as a new line.
    SetLabel(labFileName, ShownFileName(list->Filename(), font(), labFileName->width()).replace(QChar(13), QChar(10)));
    labFileName->setToolTip(PlainToolTip(list->Filename()));

    const TFormatSettings &fmt = DisplayFormat();
    const int count = list->Count();
    if (count > 0) {
        SetLabel(labFromDate, FormatDateTime(list->Event(0)->StartTime(), fmt.DateSeparator, fmt.TimeSeparator));
        SetLabel(labToDate, FormatDateTime(list->Event(count - 1)->StartTime(), fmt.DateSeparator, fmt.TimeSeparator));
    } else {
        SetLabel(labFromDate, QString());
        SetLabel(labToDate, QString());
    }

    const int fish = list->KindCount(TEventKind::Fish);
    const int events = list->KindCount(TEventKind::Event);
    const int dummies = list->KindCount(TEventKind::Dummy);
    SetLabel(labFishCount, QString::number(fish));
    SetLabel(labEventCount, QString::number(events));
    SetLabel(labDummyCount, QString::number(dummies));
    SetLabel(labTotalCount, QString::number(fish + events + dummies));

    if (index >= 0 && index < count) {
        const TEvent *e = list->Event(index);
        SetLabel(labLine, QString::number(e->LineNo()));
        SetLabel(labRecNo, QString::number(e->Index() + 1) + QStringLiteral(" of ") + QString::number(count));
    } else {
        SetLabel(labLine, QString());
        SetLabel(labRecNo, QString());
    }
}

void TfInfoFile::ShowInfo(TEventList *list, int index)
{
    Fill(list, index);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    OKButton->setFocus();
    exec();
}

#include "infoFile.moc"
