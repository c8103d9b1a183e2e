#include "LogSelect.h"

#include "EventListModel.h"
#include "FormLayout.h"
#include "Glyphs.h"
#include "SpinEdit.h"
#include "platform/Application.h"
#include "platform/Guard.h"
#include "platform/Messages.h"

#include <QEvent>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace {
constexpr TControlPlace LogSelectPlaces[] = {
    {"bbtnOK", 336, 88, 89, 33},
    {"lbLogs", 16, 88, 305, 177},
};

constexpr int ItemHeight = 16;

// Every row of the list is ItemHeight pixels high, as in a fixed-height list box.
class TFixedHeightDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(ItemHeight);
        return s;
    }
};
} // namespace

TfrmLogSelect::TfrmLogSelect(QWidget *owner) : TfrmLog(owner)
{
    setWindowTitle(QStringLiteral("Select Log File"));

    bbtnOK = new QPushButton(this);
    bbtnOK->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK->setText(QStringLiteral("&OK"));
    bbtnOK->setIcon(TickGlyph());
    bbtnOK->setDefault(true);

    lbLogs = new QListView(this);
    lbLogs->setObjectName(QStringLiteral("lbLogs"));
    lbLogs->setFont(MakeFont(QStringLiteral("Courier New"), -13));
    lbLogs->setModel(new TEventListModel(lbLogs));
    lbLogs->setItemDelegate(new TFixedHeightDelegate(lbLogs));
    // Rows are all alike: the view then lays out 300,000 of them without asking each.
    lbLogs->setUniformItemSizes(true);
    lbLogs->setSelectionMode(QAbstractItemView::SingleSelection);
    lbLogs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbLogs->setTextElideMode(Qt::ElideNone);
    lbLogs->setWordWrap(false);
    lbLogs->installEventFilter(this);
    // A press dragged from one row to another, or a right-button press, selects a row
    // without a click signal.
    lbLogs->viewport()->installEventFilter(this);

    PlaceControls(this, LogSelectPlaces);
    setTabOrder(btbtnLog, bbtnOK);
    setTabOrder(bbtnOK, lbLogs);

    FindEventListBox();

    connect(bbtnOK, &QPushButton::clicked, this, Guarded(this, &TfrmLogSelect::bbtnOKClick));
    connect(lbLogs, &QListView::doubleClicked, this, Guarded(this, &TfrmLogSelect::bbtnOKClick));
    connect(lbLogs, &QListView::clicked, this, Guarded(this, &TfrmLogSelect::lbLogsClick));
}

void TfrmLogSelect::bbtnOKClick()
{
    // During a load the list is not complete and the first event is selected when it
    // ends, so a confirmation now would choose an event the user will not see chosen.
    if (IsLoading())
        return;
    if (SelectedRow() >= 0)
        done(mrOk);
}

void TfrmLogSelect::lbLogsClick()
{
    SpinEdit1->SetValue(SelectedRow() + 1);
}

bool TfrmLogSelect::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == lbLogs && event->type() == QEvent::KeyRelease)
        || (watched == lbLogs->viewport() && event->type() == QEvent::MouseButtonRelease))
        Guard([this] { lbLogsClick(); });
    return TfrmLog::eventFilter(watched, event);
}

#include "LogSelect.moc"
