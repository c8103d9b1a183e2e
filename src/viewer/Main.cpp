#include "Main.h"
#include "platform/ProgramSettings.h"
#include "platform/KeptTick.h"

#include "suggest/SuggestionSession.h"

#include <QLineEdit>
#include "KeyTable.h"

#include "ButtonPanel.h"
#include "EventGraph.h"
#include "GraphImage.h"
#include "PictureStrip.h"
#include "ReviewWorkspace.h"
#include "dialogs/AboutForm.h"
#include "dialogs/EventListModel.h"
#include "dialogs/LogPrint.h"
#include "dialogs/LogSelect.h"
#include "eventlog/EventList.h"
#include "platform/Application.h"
#include "platform/Exception.h"
#include "platform/Guard.h"
#include "platform/Messages.h"
#include "platform/PrintDialog.h"
#include "platform/Printer.h"
#include "reviewwindows/CountsWindow.h"
#include "reviewwindows/EventsWindow.h"
#include "plots/PlotsWindow.h"
#include "reviewwindows/QueueDialog.h"
#include "review/ReviewSession.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <memory>

namespace {
// Window layout at 96 dots per inch. The designed outer size of 640 x 469 includes a
// sizing frame of 4 pixels on each side, a 19-pixel caption and a menu bar; Qt's
// geometry excludes the frame and caption and includes the menu bar, so the area below
// the menu bar is given and the menu bar takes what it needs above it.
namespace Layout {
constexpr int ClientWidth = 640 - 2 * 4;
constexpr int ClientHeight = 469 - 2 * 4 - 19 - 19;
constexpr int StatusBarHeight = 19;
constexpr int FontHeight = -11;
} // namespace Layout

constexpr int MinimumGraphWidth = 320;

} // namespace

TfMain::TfMain(QWidget *parent) : TfMain(Printer(), parent) {}

TfMain::TfMain(TPrinter &printer, QWidget *parent) : QMainWindow(parent), FPrinter(printer)
{
    FormCreate();
}

TfMain::~TfMain()
{
    qApp->removeEventFilter(this);
    // The docks say they are hidden while the window is destroyed: not to a half-gone window.
    for (QDockWidget *dock : {FPictureDock, FReviewDock})
        if (dock)
            dock->disconnect(this);
}

void TfMain::FormCreate()
{
    setWindowTitle(QStringLiteral("Brenmoor Varlune"));
    setFont(MakeFont(QStringLiteral("MS Sans Serif"), Layout::FontHeight));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);

    setCentralWidget(new QWidget(this));
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setFixedHeight(Layout::StatusBarHeight);
    setStatusBar(status);

    CreateMenus();
    CreateGraphs();
    ConnectMenus();
    SetUpAdditions();
    SetUpWorkspace();

    resize(Layout::ClientWidth, Layout::ClientHeight + menuBar()->sizeHint().height());
    if (const QScreen *s = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry()));

    SetUpPrinter();
    // Any press inside a graph (trace, thumbnails, buttons, fields) makes it the current one
    // before the press acts, so a verdict never goes to the graph clicked before.
    qApp->installEventFilter(this);
}

bool TfMain::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The docks change the central area without resizing the window: the graphs follow at once.
    if (type == QEvent::Resize && watched == centralWidget()) {
        Guard([this] { FormResize(); });
        return QMainWindow::eventFilter(watched, event);
    }
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::KeyPress)
        && watched->isWidgetType()) {
        for (QObject *o = watched; o && o != this; o = o->parent())
            for (int n = 1; n <= 4; ++n)
                if (o == Graphs(n)) {
                    // Remove leaves the selection to its neighbours.
                    if (FCurrent != Graphs(n) && watched != Graphs(n)->ButtonPanel()->RemoveButton())
                        Guard([&] { SelectGraph(Graphs(n)); });
                    return QMainWindow::eventFilter(watched, event);
                }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfMain::CreateGraphs()
{
    // Graphs take no keyboard focus: key presses reach the window, which routes them.
    centralWidget()->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    for (int n = 1; n <= 4; ++n) {
        auto *dialog = new TfrmLogSelect(this);
        auto *graph = new TEventGraph(centralWidget());
        graph->setObjectName(QStringLiteral("Graph%1").arg(n));
        FDialogs[size_t(n - 1)] = dialog;
        FGraphs[size_t(n - 1)] = graph;
        graph->OnAllowPrint = Guarded(this, &TfMain::GraphAllowPrint);
        graph->OnAddGraph = Guarded(this, &TfMain::UpdateOnAddRemoveGraph);
        graph->OnRemoveGraph = Guarded(this, &TfMain::UpdateOnAddRemoveGraph);
        graph->OnSelectGraph = Guarded(this, &TfMain::SelectGraph);
        // An open Counts window follows the verdicts of its graph's log, whoever wrote them.
        connect(graph->ReviewSession(), &TReviewSession::VerdictsChanged, this, Guarded([this, n] {
                    if (TfCounts *counts = FCounts[size_t(n - 1)]; counts && counts->isVisible())
                        counts->RefreshReview();
                    UpdateReviewStatus();
                }));
        connect(graph->ReviewSession(), &TReviewSession::QueueChanged, this, Guarded([this] { UpdateReviewStatus(); }));
        // A review or settings file that cannot be used is said when it is found, once.
        connect(graph->ReviewSession(), &TReviewSession::ProblemChanged, this, Guarded([this](const QString &problem) {
                    if (problem.isEmpty())
                        return;
                    statusBar()->showMessage(problem);
                    MessageDlg(problem, TMsgDlgType::Error, mbOK);
                }));
        // A click on its panel's buttons makes a graph the selected and current one too.
        connect(graph, &TEventGraph::Activated, this, Guarded([this, graph] { SelectGraph(graph); }));
        graph->OnVerdictSaved = [this](const QString &log, qint64 record, qint64 line) {
            if (OnVerdictSaved)
                OnVerdictSaved(log, record, line);
        };
        graph->SetFormSelectLog(dialog);
        connect(graph->ReviewSession(), &TReviewSession::ReviewModeChanged, this, [this] { ReflectReviewMode(); });
    }
}

void TfMain::ShowCounts(int n)
{
    TEventGraph *graph = Graphs(n);
    if (graph->ShownList()->IsLoading())
        return;
    TfCounts *&window = FCounts[size_t(n - 1)];
    if (!window) {
        window = new TfCounts(this);
        if (FKeepWorkspace)
            KeepTick(window->chkbxVerified(), QStringLiteral("Workspace/CountsVerified"));
    }
    window->ShowLog(graph->ShownList());
    window->show();
    window->raise();
    window->activateWindow();
}

void TfMain::ShowEvents(int n)
{
    TEventGraph *graph = Graphs(n);
    if (graph->ShownList()->IsLoading())
        return;
    TfEvents *&window = FEvents[size_t(n - 1)];
    if (!window) {
        window = new TfEvents(this);
        window->OnShowRecord = Guarded([this, graph](int index, quint64 generation) {
            TEventList *list = graph->ShownList();
            if (list->Generation() != generation || list->IsLoading() || index >= list->Count()) {
                MessageDlg(QStringLiteral("The graph holds another log now: open its Events window again."),
                           TMsgDlgType::Information, mbOK);
                return;
            }
            graph->GoToRecord(index);
            raise();
            activateWindow();
        });
    }
    window->ShowLog(graph->ShownList());
    window->show();
    window->raise();
    window->activateWindow();
}

void TfMain::ShowPlots(int n)
{
    TEventGraph *graph = Graphs(n);
    if (graph->ShownList()->IsLoading())
        return;
    TfPlots *&window = FPlots[size_t(n - 1)];
    if (!window)
        window = new TfPlots(this);
    window->ShowLog(graph->ShownList(), graph->Verdicts());
    window->show();
    window->raise();
    window->activateWindow();
}

void TfMain::Start(const QString &file)
{
    if (!file.isEmpty()) {
        try {
            SelectDialog(1)->LoadFile(file);
        } catch (const Exception &e) {
            ShowErrorReport(e.Message());
        }
    }
    Graphs(1)->AddGraph();
}

void TfMain::menuGraphAddClick()
{
    for (int n = 1; n <= 4; ++n) {
        if (!Graphs(n)->isVisibleTo(centralWidget())) {
            Graphs(n)->AddGraph();
            return;
        }
    }
}

void TfMain::UpdateOnAddRemoveGraph(QObject *sender)
{
    int slot = 0;
    for (int n = 1; n <= 4 && !slot; ++n)
        if (Graphs(n) == sender)
            slot = n;
    if (!slot)
        return;
    const bool visible = Graphs(slot)->isVisibleTo(centralWidget());
    for (const TMainMenus::TSlots *items : {&FMenus.Change, &FMenus.Remove, &FMenus.Print, &FMenus.Help,
                                            &FMenus.Counts, &FMenus.Events, &FMenus.Plots, &FMenus.Pictures, &FMenus.SaveAscii,
                                            &FMenus.SaveKvr})
        (*items)[size_t(slot - 1)]->setEnabled(visible);
    if (!visible) {
        // Both neighbours become selected; nobody is deselected here. Only one of them
        // can be current: the one above, else the one below.
        TEventGraph *next = nullptr;
        for (int n = slot - 1; n >= 1; --n) {
            if (Graphs(n)->isVisibleTo(centralWidget())) {
                Graphs(n)->SetIsSelected(true);
                next = Graphs(n);
                break;
            }
        }
        for (int n = slot + 1; n <= 4; ++n) {
            if (Graphs(n)->isVisibleTo(centralWidget())) {
                Graphs(n)->SetIsSelected(true);
                if (!next)
                    next = Graphs(n);
                break;
            }
        }
        if (!FCurrent || FCurrent == Graphs(slot) || !FCurrent->isVisibleTo(centralWidget()))
            SetCurrentGraph(next);
    }
    FormResize();
    UpdateAdditions();
}

void TfMain::SelectGraph(QObject *sender)
{
    for (int n = 1; n <= 4; ++n)
        Graphs(n)->SetIsSelected(Graphs(n) == sender);
    for (int n = 1; n <= 4; ++n)
        if (Graphs(n) == sender)
            SetCurrentGraph(Graphs(n));
    UpdateCursorStatus();
    UpdateReviewStatus();
}

void TfMain::SetCurrentGraph(TEventGraph *graph)
{
    FCurrent = graph;
    for (int n = 1; n <= 4; ++n)
        Graphs(n)->SetIsCurrent(Graphs(n) == graph);
    UpdateReviewStatus();
    FWorkspaceTimer.start();
}

TEventGraph *TfMain::CurrentGraph() const
{
    return FCurrent && FCurrent->isVisibleTo(centralWidget()) ? FCurrent : nullptr;
}

void TfMain::GraphAllowPrint(QObject *, bool &allowPrint)
{
    allowPrint = ExecTracePrintDialog(this);
}

void TfMain::FormResize()
{
    if (!Graphs(1))
        return;
    int visible = 0;
    for (int n = 1; n <= 4; ++n)
        if (Graphs(n)->isVisibleTo(centralWidget()))
            ++visible;
    if (visible == 0)
        return;
    // The graphs share the window's client area above the status bar; beside the review
    // workspace's panes, what the panes leave of it.
    const bool panes =
        (FPictureDock && FPictureDock->isVisibleTo(this)) || (FReviewDock && FReviewDock->isVisibleTo(this));
    const int width = panes ? centralWidget()->width() : ClientWidth();
    const int h = panes ? centralWidget()->height() / visible : (ClientHeight() - StatusBar1()->height()) / visible;
    int top = 0;
    for (int n = 1; n <= 4; ++n) {
        if (!Graphs(n)->isVisibleTo(centralWidget()))
            continue;
        Graphs(n)->setGeometry(0, top, width, h);
        top += h;
    }
}

void TfMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Guard([this] { FormResize(); });
}

void TfMain::RefreshWorkspace()
{
    if (FPicturePane)
        FPicturePane->ShowGraph(CurrentGraph());
    if (FReviewPanel)
        FReviewPanel->ShowGraph(CurrentGraph());
}

void TfMain::SetUpWorkspace()
{
    FPicturePane = new TPicturePane;
    FPictureDock = new QDockWidget(QStringLiteral("Pictures"), this);
    FPictureDock->setObjectName(QStringLiteral("dockPictures"));
    FPictureDock->setWidget(FPicturePane);
    FPictureDock->setAllowedAreas(Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    FPictureDock->setFocusPolicy(Qt::NoFocus);
    addDockWidget(Qt::RightDockWidgetArea, FPictureDock);
    FPictureDock->hide();
    FReviewPanel = new TReviewPanel;
    FReviewDock = new QDockWidget(QStringLiteral("Review"), this);
    FReviewDock->setObjectName(QStringLiteral("dockReview"));
    FReviewDock->setWidget(FReviewPanel);
    FReviewDock->setAllowedAreas(Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, FReviewDock);
    FReviewDock->hide();
    // Coalesced: a step moves the record, then shows it; the panes follow once it is shown.
    FWorkspaceTimer.setSingleShot(true);
    FWorkspaceTimer.setInterval(0);
    connect(&FWorkspaceTimer, &QTimer::timeout, this, Guarded([this] { RefreshWorkspace(); }));
    for (int n = 1; n <= 4; ++n) {
        TReviewSession *session = Graphs(n)->ReviewSession();
        for (auto signal : {&TReviewSession::VerdictsChanged, &TReviewSession::ListChanged})
            connect(session, signal, this, [this] { FWorkspaceTimer.start(); });
        connect(session, &TReviewSession::CurrentChanged, this, [this] { FWorkspaceTimer.start(); });
        connect(Graphs(n)->PictureStrip(), &TPictureStrip::RecordShown, this, [this] { FWorkspaceTimer.start(); });
    }
    const struct {
        QAction *Item;
        QDockWidget *Dock;
    } toggles[] = {{FMenus.PicturePane, FPictureDock}, {FMenus.ReviewPanel, FReviewDock}};
    for (const auto &t : toggles) {
        QAction *item = t.Item;
        item->setCheckable(true);
        QDockWidget *dock = t.Dock;
        connect(item, &QAction::toggled, this, Guarded([this, dock](bool on) {
                    dock->setVisible(on);
                    // The picture pane starts at half the window's width, the pictures large.
                    if (on && dock == FPictureDock && !FPicturePaneSized
                        && dockWidgetArea(dock) == Qt::RightDockWidgetArea) {
                        FPicturePaneSized = true;
                        // Once the dock is laid out: before that its size is not yet its own.
                        QTimer::singleShot(0, this, Guarded([this, dock] {
                                               resizeDocks({dock}, {width() / 2}, Qt::Horizontal);
                                           }));
                    }
                    RefreshWorkspace();
                }));
        connect(dock, &QDockWidget::visibilityChanged, this, Guarded([this, item, dock](bool) {
                    const bool shown = dock->isVisibleTo(this);
                    if (item->isChecked() != shown)
                        item->setChecked(shown);
                    FormResize();
                }));
    }
    QAction *below = FMenus.PanesBelow;
    below->setCheckable(true);
    connect(below, &QAction::toggled, this, Guarded([this](bool on) {
                const Qt::DockWidgetArea area = on ? Qt::BottomDockWidgetArea : Qt::RightDockWidgetArea;
                addDockWidget(area, FPictureDock);
                addDockWidget(area, FReviewDock);
                FormResize();
            }));
}

void TfMain::SetUpPrinter()
{
    try {
        FPrinter.SetOrientation(TPrinter::Orientation::Landscape);
    } catch (...) {
        MessageDlg(QStringLiteral("Unable to communicate with printer"), TMsgDlgType::Warning, mbOK);
    }
}

namespace {
const QString RecentKey = QStringLiteral("RecentLogs");
const QString HighContrastKey = QStringLiteral("HighContrastTraces");
} // namespace

void TfMain::SetHighContrast(bool on)
{
    for (int n = 1; n <= 4; ++n)
        Graphs(n)->GraphImage()->SetHighContrast(on);
    ProgramSettings().setValue(HighContrastKey, on);
}

void TfMain::SetUpAdditions()
{

    FCursorTime = new QLabel(statusBar());
    FCursorTime->setObjectName(QStringLiteral("labCursorTime"));
    FCursorTime->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(FCursorTime);
    FReviewModeLabel =
        new QLabel(ReviewModeLabelText(), statusBar());
    FReviewModeLabel->setObjectName(QStringLiteral("labReviewMode"));
    FReviewModeLabel->setTextFormat(Qt::PlainText);
    QPalette amber = FReviewModeLabel->palette();
    amber.setColor(QPalette::Window, TButtonPanel::ReviewingColour());
    FReviewModeLabel->setPalette(amber);
    FReviewModeLabel->setAutoFillBackground(true);
    statusBar()->addPermanentWidget(FReviewModeLabel);
    FReviewModeLabel->setVisible(false);
    FReviewStatus = new QLabel(statusBar());
    FReviewStatus->setObjectName(QStringLiteral("labReview"));
    FReviewStatus->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(FReviewStatus);

    for (int n = 1; n <= 4; ++n) {
        TEventGraph *graph = Graphs(n);
        graph->SetKeepShownOnCancel(true);
        graph->ButtonPanel()->SetCompactWhenShort(true);
        SelectDialog(n)->SetResizable(true);
        graph->OnCursorMove = Guarded([this](QObject *s) {
            if (auto *g = qobject_cast<TEventGraph *>(s); g && g->IsSelected())
                UpdateCursorStatus();
        });
        graph->OnFileLoaded = Guarded([this](QObject *s) {
            if (auto *g = qobject_cast<TEventGraph *>(s))
                AddRecentLog(g->EventList()->Filename());
        });
    }
    QAction *contrast = FMenus.HighContrast;
    contrast->setCheckable(true);
    connect(contrast, &QAction::toggled, this, Guarded([this](bool on) { SetHighContrast(on); }));
    contrast->setChecked(ProgramSettings().value(HighContrastKey, false).toBool());
    UpdateRecentMenu();
}

void TfMain::UpdateAdditions()
{
    int visible = 0;
    for (int n = 1; n <= 4; ++n) {
        const bool shown = Graphs(n)->isVisibleTo(centralWidget());
        visible += shown ? 1 : 0;
        FMenus.GoTo[size_t(n - 1)]->setEnabled(shown);
    }
    // With every slot in use Add has nothing to do: say so by greying it.
    FMenus.Add->setEnabled(visible < 4);
    // Each shown graph keeps room for its whole panel (four fit the designed 640 x 480).
    setMinimumSize(MinimumGraphWidth, std::max(1, visible) * TButtonPanel::CompactHeight + Layout::StatusBarHeight
                                          + menuBar()->sizeHint().height());
    UpdateCursorStatus();
}

QStringList TfMain::RecentLogs() const
{
    QStringList logs = ProgramSettings().value(RecentKey).toStringList();
    logs.removeAll(QString());
    return logs.mid(0, MaxRecentLogs);
}

void TfMain::AddRecentLog(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    const QString full = QFileInfo(path).absoluteFilePath();
    QStringList logs = RecentLogs();
    logs.removeAll(full);
    logs.prepend(full);
    ProgramSettings().setValue(RecentKey, logs.mid(0, MaxRecentLogs));
    UpdateRecentMenu();
}

void TfMain::UpdateRecentMenu()
{
    const QStringList logs = RecentLogs();
    for (int i = 0; i < MaxRecentLogs; ++i) {
        QAction *a = FMenus.Recent[size_t(i)];
        a->setVisible(i < logs.size());
        if (i < logs.size()) {
            // An ampersand of the name is text, not a mnemonic.
            QString name = QFileInfo(logs[i]).fileName();
            name.replace(QLatin1Char('&'), QStringLiteral("&&"));
            a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
            a->setToolTip(PlainToolTip(logs[i]));
            a->setStatusTip(logs[i]);
        }
    }
    FMenus.RecentSep->setVisible(!logs.isEmpty());
}

TEventGraph *TfMain::TargetGraph()
{
    TEventGraph *target = nullptr;
    for (int n = 1; n <= 4 && !target; ++n)
        if (Graphs(n)->IsSelected() && Graphs(n)->isVisibleTo(centralWidget()))
            target = Graphs(n);
    for (int n = 1; n <= 4 && !target; ++n)
        if (!Graphs(n)->isVisibleTo(centralWidget()))
            target = Graphs(n);
    return target ? target : Graphs(1);
}

bool TfMain::OpenLogAt(const QString &path, int index, qint64 line)
{
    const bool opened = TargetGraph()->OpenRecord(path, index, line);
    if (opened) {
        raise();
        activateWindow();
    }
    return opened;
}

void TfMain::OpenRecentLog(int i)
{
    const QStringList logs = RecentLogs();
    if (i < 0 || i >= logs.size())
        return;
    TargetGraph()->DropFile(logs[i]);
}

void TfMain::UpdateCursorStatus()
{
    if (!FCursorTime)
        return;
    QString text;
    for (int n = 1; n <= 4 && text.isEmpty(); ++n)
        if (Graphs(n)->IsSelected() && Graphs(n)->isVisibleTo(centralWidget()))
            text = Graphs(n)->CursorClockText();
    FCursorTime->setText(text.isEmpty() ? QString() : QStringLiteral("Cursor at ") + text);
}

void TfMain::UpdateReviewStatus()
{
    if (!FReviewStatus)
        return;
    QString text;
    if (ReviewMode())
        if (TEventGraph *g = CurrentGraph())
            text = g->ReviewSession()->QueueProgressText();
    FReviewStatus->setText(text);
}

void TfMain::ReviewQueueClick()
{
    TEventGraph *g = CurrentGraph();
    if (!g || !g->isVisibleTo(centralWidget()) || g->ShownList()->Count() == 0) {
        MessageDlg(QStringLiteral("Show a log in a graph first: the queue is chosen from its records."),
                   TMsgDlgType::Information, mbOK);
        return;
    }
    TfrmQueue dialog(this);
    const TEventList *list = g->ShownList();
    dialog.SetTimeSpan(list->Event(0)->StartTime(), list->Event(list->Count() - 1)->StartTime());
    dialog.Counter = [g](const TQueueFilter &f) {
        TReviewQueue q;
        q.Build(*g->ShownList(), g->Verdicts(), f);
        return q.Count();
    };
    const TReviewQueue &queue = g->ReviewSession()->Queue();
    TQueueFilter filter = queue.IsEmpty() ? TQueueFilter::FishWithoutVerdict() : queue.Filter();
    if (!dialog.Execute(filter))
        return;
    if (!g->SetReviewQueue(filter))
        return;
    // Choosing a queue is choosing to walk it.
    if (!ReviewMode())
        SetReviewMode(true);
    UpdateReviewStatus();
}

QAction *TfMain::FindMenuItem(const QString &name) const
{
    return menuBar()->findChild<QAction *>(name);
}

QAction *TfMain::MenuItem(const QString &name) const
{
    QAction *action = FindMenuItem(name);
    if (!action)
        throw Exception(QStringLiteral("Menu item ") + name + QStringLiteral(" not found"));
    return action;
}

QStatusBar *TfMain::StatusBar1() const
{
    return statusBar();
}

int TfMain::ClientWidth() const
{
    return width();
}

int TfMain::ClientHeight() const
{
    return height() - menuBar()->height();
}

void TfMain::menuFileExitClick()
{
    close();
}

void TfMain::MultiPrint1Click()
{
    // Declared in this order so the graph goes first, then the dialog, also on a failure.
    std::unique_ptr<TfrmEdit> dialog(new TfrmEdit(this, FPrinter));
    dialog->SetMode(emPrint);
    // Tick Queue takes the review queue kept beside the log loaded in the dialog.
    TfrmEdit *edit = dialog.get();
    edit->SetQueueSource([edit] {
        std::vector<int> records;
        const TEventList *list = edit->EventListModel()->List();
        TReviewQueue queue;
        QStringList warnings;
        if (list && queue.Load(list->Filename(), *list, warnings))
            records = queue.Records();
        else
            MessageDlg(QStringLiteral("No review queue is kept for this log: choose one with Review, Queue."),
                       TMsgDlgType::Information, mbOK);
        return records;
    });
    // Without a parent the graph is never shown; it only draws for the dialog.
    auto graph = std::make_unique<TEventGraph>();
    graph->setObjectName(QStringLiteral("MultiPrintGraph"));
    graph->SetFormSelectLog(dialog.get());
    graph->AddGraph();
}

void TfMain::menuHelpAboutClick()
{
    TfrmAbout::ShowModal(this);
}

void TfMain::MultiSave1Click()
{
    MessageDlg(QStringLiteral("Sorry. This feature has not yet been implemented"), TMsgDlgType::Information, mbOK);
}

bool TfMain::FormCloseQuery()
{
    return MessageDlg(QStringLiteral("Exiting Graphics Program. Are You Sure?"), TMsgDlgType::Confirmation,
                      mbYes | mbNo)
           == mrYes;
}

void TfMain::closeEvent(QCloseEvent *event)
{
    // A question that could not be asked keeps the window open.
    bool close = false;
    Guard([&] { close = FormCloseQuery(); });
    event->setAccepted(close);
    if (close && FKeepWorkspace)
        Guard([this] { SaveWorkspace(); });
}

namespace {
const QString GeometryKey = QStringLiteral("Workspace/Geometry");
const QString StateKey = QStringLiteral("Workspace/State");
const QString ReviewModeKey = QStringLiteral("Workspace/ReviewMode");
const QString CatalogShownKey = QStringLiteral("Workspace/CatalogShown");
} // namespace

void TfMain::RestoreWorkspace()
{
    FKeepWorkspace = true;
    QSettings settings = ProgramSettings();
    if (const QByteArray g = settings.value(GeometryKey).toByteArray(); !g.isEmpty())
        restoreGeometry(g);
    if (const QByteArray s = settings.value(StateKey).toByteArray(); !s.isEmpty()) {
        // The docks come back at their sizes: the pane keeps the width it was given.
        FPicturePaneSized = restoreState(s);
        FMenus.PanesBelow->setChecked(dockWidgetArea(FPictureDock) == Qt::BottomDockWidgetArea);
    }
    if (settings.value(ReviewModeKey, false).toBool() && !ReviewMode())
        SetReviewMode(true);
    // The box comes up once the window is shown, offering the last catalog (never a password).
    if (settings.value(CatalogShownKey, false).toBool() && OnOpenCatalog)
        QTimer::singleShot(0, this, Guarded([this] { OnOpenCatalog(); }));
}

void TfMain::SaveWorkspace()
{
    QSettings settings = ProgramSettings();
    settings.setValue(GeometryKey, saveGeometry());
    settings.setValue(StateKey, saveState());
    settings.setValue(ReviewModeKey, ReviewMode());
    settings.setValue(CatalogShownKey, CatalogShown && CatalogShown());
}

void TfMain::SetVerdict(TVerdict verdict)
{
    // One graph only, the current one: after a removal two graphs may be selected.
    if (!ReviewMode())
        return;
    if (TEventGraph *graph = CurrentGraph())
        graph->SetVerdict(verdict);
}

void TfMain::TakeSuggestion()
{
    if (auto *edit = qobject_cast<QLineEdit *>(focusWidget())) {
        emit edit->returnPressed();
        return;
    }
    if (!ReviewMode())
        return;
    TEventGraph *graph = CurrentGraph();
    if (graph && !graph->TakeSuggestion())
        statusBar()->showMessage(QStringLiteral("No suggestion for this record: ") +
                                     graph->Suggestions()->StatusText(),
                                 5000);
}

void TfMain::UndoVerdict()
{
    TEventGraph *graph = CurrentGraph();
    if (graph && graph->UndoVerdict() == 0 && !graph->ShownList()->Filename().isEmpty())
        statusBar()->showMessage(QStringLiteral("Nothing to undo on this log"), 5000);
}

void TfMain::RedoVerdict()
{
    TEventGraph *graph = CurrentGraph();
    if (graph && graph->RedoVerdict() == 0 && !graph->ShownList()->Filename().isEmpty())
        statusBar()->showMessage(QStringLiteral("Nothing to redo on this log"), 5000);
}
