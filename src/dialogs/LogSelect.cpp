#include "LogSelect.h"

#include "EventListModel.h"
#include "widgets/EventListView.h"
#include "widgets/FormLayout.h"
#include "widgets/Glyphs.h"
#include "widgets/SpinEdit.h"
#include "platform/Application.h"
#include "platform/Guard.h"
#include "platform/Messages.h"

#include <QEvent>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>

namespace {
constexpr TControlPlace LogSelectPlaces[] = {
    {"bbtnOK", 336, 88, 89, 33},
    {"lbLogs", 16, 88, 305, 177},
    {"bbtnReadPast", 336, 140, 89, 33},
};

// Every row of the list is ItemHeight pixels high, as in a fixed-height list box.
constexpr int ItemHeight = 16;
} // namespace

TfrmLogSelect::TfrmLogSelect(QWidget *owner) : TfrmLog(owner)
{
    setWindowTitle(QStringLiteral("Select Log File"));

    bbtnOK = new QPushButton(this);
    bbtnOK->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK->setText(QStringLiteral("&OK"));
    bbtnOK->setIcon(TickGlyph());
    bbtnOK->setDefault(true);

    lbLogs = new TEventListView(this);
    lbLogs->setObjectName(QStringLiteral("lbLogs"));
    lbLogs->setFont(MakeFont(QStringLiteral("Courier New"), -13));
    lbLogs->setModel(new TEventListModel(lbLogs));
    // Rows are all one height: the view places them by arithmetic and keeps no layout, so a
    // long load adds rows at the cost of those rows alone.
    lbLogs->SetRowHeight(ItemHeight);
    lbLogs->setSelectionMode(QAbstractItemView::SingleSelection);
    lbLogs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbLogs->setTextElideMode(Qt::ElideNone);
    lbLogs->setWordWrap(false);
    lbLogs->installEventFilter(this);
    // A press dragged from one row to another, or a right-button press, selects a row
    // without a click signal.
    lbLogs->viewport()->installEventFilter(this);

    // Shown only after a load that a malformed line ended.
    bbtnReadPast = new QPushButton(this);
    bbtnReadPast->setObjectName(QStringLiteral("bbtnReadPast"));
    bbtnReadPast->setText(QStringLiteral("&Read Past"));
    bbtnReadPast->setToolTip(QStringLiteral("Read the file again, passing over every bad line"));
    bbtnReadPast->hide();

    PlaceControls(this, LogSelectPlaces);
    AddAnchors(LogSelectPlaces, {{"bbtnOK", true, false, false, false},
                                 {"lbLogs", false, false, true, true},
                                 {"bbtnReadPast", true, false, false, false}});
    setTabOrder(btbtnLog, bbtnOK);
    setTabOrder(bbtnOK, lbLogs);

    FindEventListBox();

    connect(bbtnOK, &QPushButton::clicked, this, Guarded(this, &TfrmLogSelect::bbtnOKClick));
    connect(lbLogs, &QListView::doubleClicked, this, Guarded(this, &TfrmLogSelect::bbtnOKClick));
    connect(lbLogs, &QListView::clicked, this, Guarded(this, &TfrmLogSelect::lbLogsClick));
    connect(bbtnReadPast, &QPushButton::clicked, this, Guarded(this, &TfrmLogSelect::ReadPastClick));
}

void TfrmLogSelect::LoadEnded()
{
    bbtnReadPast->setVisible(LoadEndedByBadLine());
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
    if (watched == lbLogs && event->type() == QEvent::KeyPress) {
        // A number typed at the list goes to the number box, which then selects that event.
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (text.size() == 1 && text.at(0).isDigit() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            Guard([&] {
                SpinEdit1->setFocus(Qt::OtherFocusReason);
                SpinEdit1->SetText(text);
            });
            return true;
        }
    }
    if ((watched == lbLogs && event->type() == QEvent::KeyRelease)
        || (watched == lbLogs->viewport() && event->type() == QEvent::MouseButtonRelease))
        Guard([this] { lbLogsClick(); });
    return TfrmLog::eventFilter(watched, event);
}
