#include "QueueDialog.h"

#include "platform/Guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
QDateTime ToQt(TDateTime t)
{
    const TDateParts p = DecodeDateTime(t);
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second));
}

TDateTime FromQt(const QDateTime &d)
{
    TDateParts p;
    p.Year = d.date().year();
    p.Month = d.date().month();
    p.Day = d.date().day();
    p.Hour = d.time().hour();
    p.Minute = d.time().minute();
    p.Second = d.time().second();
    TDateTime t = 0;
    TryEncodeDateTime(p, t);
    return t;
}
// A check box on a row of form of its own; tip empty: none.
QCheckBox *AddCheck(QWidget *parent, QFormLayout *form, const QString &text, const char *name, const QString &tip)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    if (!tip.isEmpty())
        box->setToolTip(tip);
    form->addRow(box);
    return box;
}
} // namespace

TfrmQueue::TfrmQueue(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmQueue"));
    setWindowTitle(QStringLiteral("Review Queue"));
    auto *form = new QFormLayout;

    auto *channels = new QHBoxLayout;
    for (int n = 1; n <= 4; ++n) {
        auto *c = new QCheckBox(QStringLiteral("&%1").arg(n), this);
        c->setObjectName(QStringLiteral("chkbxChannel%1").arg(n));
        channels->addWidget(c);
        FChannels[size_t(n - 1)] = c;
    }
    channels->addStretch();
    form->addRow(QStringLiteral("Channels (none ticked: all):"), channels);

    FDirection = new QComboBox(this);
    FDirection->setObjectName(QStringLiteral("cmbbxDirection"));
    FDirection->addItems({QStringLiteral("Any"), QStringLiteral("Up"), QStringLiteral("Down")});
    form->addRow(QStringLiteral("&Direction of fish:"), FDirection);

    FKind = new QComboBox(this);
    FKind->setObjectName(QStringLiteral("cmbbxKind"));
    FKind->addItems({QStringLiteral("Any"), QStringLiteral("Fish"), QStringLiteral("Event"), QStringLiteral("Dummy")});
    form->addRow(QStringLiteral("&Kind:"), FKind);

    auto timeRow = [this, form](const char *check, const char *edit, const QString &label, QCheckBox *&use,
                                QDateTimeEdit *&box) {
        auto *row = new QHBoxLayout;
        use = new QCheckBox(label, this);
        use->setObjectName(QLatin1String(check));
        box = new QDateTimeEdit(this);
        box->setObjectName(QLatin1String(edit));
        box->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        box->setEnabled(false);
        connect(use, &QCheckBox::toggled, box, &QWidget::setEnabled);
        row->addWidget(use);
        row->addWidget(box, 1);
        form->addRow(row);
    };
    timeRow("chkbxFrom", "dtFrom", QStringLiteral("&From (included)"), FUseFrom, FFrom);
    timeRow("chkbxTo", "dtTo", QStringLiteral("&To (included)"), FUseTo, FTo);

    FUnreviewed = AddCheck(this, form, QStringLiteral("Only records &without a verdict"), "chkbxUnreviewed", QString());
    FDisagree = AddCheck(this, form, QStringLiteral("Only verdicts that disagree with the &counter"), "chkbxDisagree",
                         QStringLiteral("Another direction than the counter's, a fish the counter did not call, "
                                        "or not-fish of a fish"));

    auto *signal = new QHBoxLayout;
    FUseSignal = new QCheckBox(QStringLiteral("&Signal size from"), this);
    FUseSignal->setObjectName(QStringLiteral("chkbxSignal"));
    FSignalLo = new QSpinBox(this);
    FSignalLo->setObjectName(QStringLiteral("spinSignalLo"));
    FSignalHi = new QSpinBox(this);
    FSignalHi->setObjectName(QStringLiteral("spinSignalHi"));
    for (QSpinBox *b : {FSignalLo, FSignalHi}) {
        b->setRange(0, 999);
        b->setEnabled(false);
        connect(FUseSignal, &QCheckBox::toggled, b, &QWidget::setEnabled);
    }
    FSignalHi->setValue(999);
    signal->addWidget(FUseSignal);
    signal->addWidget(FSignalLo);
    signal->addWidget(new QLabel(QStringLiteral("to"), this));
    signal->addWidget(FSignalHi);
    signal->addStretch();
    form->addRow(signal);
    FGhosts = AddCheck(this, form, QStringLiteral("Only possible &ghosts"), "chkbxGhosts",
                       QStringLiteral("A fish within 2 s of the previous fish of the same direction, on another "
                                      "channel, with a signal size no larger"));

    FCount = new QLabel(this);
    FCount->setObjectName(QStringLiteral("labCount"));
    FCount->setTextFormat(Qt::PlainText);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(FCount);
    top->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, Guarded([this] { accept(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, Guarded([this] { reject(); }));
    const auto recount = Guarded([this] { UpdateCount(); });
    for (QCheckBox *c : FChannels)
        connect(c, &QCheckBox::toggled, this, recount);
    for (QCheckBox *c : {FUseFrom, FUseTo, FUnreviewed, FDisagree, FGhosts, FUseSignal})
        connect(c, &QCheckBox::toggled, this, recount);
    connect(FSignalLo, &QSpinBox::valueChanged, this, recount);
    connect(FSignalHi, &QSpinBox::valueChanged, this, recount);
    connect(FDirection, &QComboBox::currentIndexChanged, this, recount);
    connect(FKind, &QComboBox::currentIndexChanged, this, recount);
    connect(FFrom, &QDateTimeEdit::dateTimeChanged, this, recount);
    connect(FTo, &QDateTimeEdit::dateTimeChanged, this, recount);
    SetFilter(TQueueFilter::FishWithoutVerdict());
}

void TfrmQueue::SetTimeSpan(TDateTime first, TDateTime last)
{
    if (!FUseFrom->isChecked())
        FFrom->setDateTime(ToQt(first));
    if (!FUseTo->isChecked())
        FTo->setDateTime(ToQt(last));
}

void TfrmQueue::SetFilter(const TQueueFilter &f)
{
    for (int n = 1; n <= 4; ++n)
        FChannels[size_t(n - 1)]->setChecked(std::find(f.Channels.begin(), f.Channels.end(), n) != f.Channels.end());
    FDirection->setCurrentIndex(f.Direction == TQueueFilter::TDirection::Up     ? 1
                                : f.Direction == TQueueFilter::TDirection::Down ? 2
                                                                                : 0);
    FKind->setCurrentIndex(!f.Kind ? 0 : 1 + int(*f.Kind));
    FUseFrom->setChecked(bool(f.From));
    if (f.From)
        FFrom->setDateTime(ToQt(*f.From));
    FUseTo->setChecked(bool(f.To));
    if (f.To)
        FTo->setDateTime(ToQt(*f.To));
    FUnreviewed->setChecked(f.Unreviewed);
    FDisagree->setChecked(f.Disagree);
    FGhosts->setChecked(f.Ghosts);
    FUseSignal->setChecked(bool(f.Signal));
    if (f.Signal) {
        FSignalLo->setValue(f.Signal->first);
        FSignalHi->setValue(f.Signal->second);
    }
    UpdateCount();
}

TQueueFilter TfrmQueue::Filter() const
{
    TQueueFilter f;
    for (int n = 1; n <= 4; ++n)
        if (FChannels[size_t(n - 1)]->isChecked())
            f.Channels.push_back(n);
    f.Direction = FDirection->currentIndex() == 1   ? TQueueFilter::TDirection::Up
                  : FDirection->currentIndex() == 2 ? TQueueFilter::TDirection::Down
                                                    : TQueueFilter::TDirection::Any;
    if (FKind->currentIndex() > 0)
        f.Kind = TEventKind(FKind->currentIndex() - 1);
    if (FUseFrom->isChecked())
        f.From = FromQt(FFrom->dateTime());
    if (FUseTo->isChecked())
        f.To = FromQt(FTo->dateTime());
    f.Unreviewed = FUnreviewed->isChecked();
    f.Disagree = FDisagree->isChecked();
    f.Ghosts = FGhosts->isChecked();
    if (FUseSignal->isChecked())
        f.Signal = std::pair<int, int>(std::min(FSignalLo->value(), FSignalHi->value()),
                                       std::max(FSignalLo->value(), FSignalHi->value()));
    return f;
}

void TfrmQueue::UpdateCount()
{
    if (!FCount)
        return;
    const TQueueFilter f = Filter();
    const QString what = f.Describe();
    FCount->setText(Counter ? QStringLiteral("%1: %2 records").arg(what).arg(Counter(f)) : what);
}

bool TfrmQueue::Execute(TQueueFilter &filter)
{
    SetFilter(filter);
    if (exec() != QDialog::Accepted)
        return false;
    filter = Filter();
    return true;
}
