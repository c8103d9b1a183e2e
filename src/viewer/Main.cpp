#include "Main.h"
#include "UserGuide.h"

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
#include "reviewwindows/QueueDialog.h"
#include "review/ReviewSession.h"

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

struct TMenuEntry {
    const char *Parent; // "" for the menu bar
    const char *Name;
    const char *Caption; // "-" is a separator
    bool Enabled;
};

// MainMenu1, in order. An entry that other entries name as parent is a submenu. The
// per-slot items are enabled while their graph is shown.
constexpr TMenuEntry MenuTable[] = {
    {"", "menuFile", "&File", true},
    {"menuFile", "MultiPrint1", "Multi &Print", true},
    {"menuFile", "N2", "-", true},
    {"menuFile", "MultiSave1", "Multi &Save", true},
    {"menuFile", "menuFileOpenCatalog", "Open &Catalog...", true},
    {"menuFile", "menuFileRecentSep", "-", true},
    {"menuFile", "menuFileRecent1", "&1", true},
    {"menuFile", "menuFileRecent2", "&2", true},
    {"menuFile", "menuFileRecent3", "&3", true},
    {"menuFile", "menuFileRecent4", "&4", true},
    {"menuFile", "N3", "-", true},
    {"menuFile", "menuFileExit", "e&Xit", true},
    {"", "menuGraph", "&Graph", true},
    {"menuGraph", "menuGraphAdd", "&Add", true},
    {"menuGraph", "menuGraphChange", "&Change", true},
    {"menuGraphChange", "menuGrChg1", "Graph &1", false},
    {"menuGraphChange", "menuGrChg2", "Graph &2", false},
    {"menuGraphChange", "menuGrChg3", "Graph &3", false},
    {"menuGraphChange", "menuGrChg4", "Graph &4", false},
    {"menuGraph", "menuGraphRemove", "&Remove", true},
    {"menuGraphRemove", "menuGrRem1", "Graph &1", false},
    {"menuGraphRemove", "menuGrRem2", "Graph &2", false},
    {"menuGraphRemove", "menuGrRem3", "Graph &3", false},
    {"menuGraphRemove", "menuGrRem4", "Graph &4", false},
    {"menuGraph", "menuGraphPrint", "&Print", true},
    {"menuGraphPrint", "menuGrPrt1", "Graph &1", false},
    {"menuGraphPrint", "menuGrPrt2", "Graph &2", false},
    {"menuGraphPrint", "menuGrPrt3", "Graph &3", false},
    {"menuGraphPrint", "menuGrPrt4", "Graph &4", false},
    {"menuGraph", "menuGraphGoTo", "&Go to Record", true},
    {"menuGraphGoTo", "menuGrGo1", "Graph &1", false},
    {"menuGraphGoTo", "menuGrGo2", "Graph &2", false},
    {"menuGraphGoTo", "menuGrGo3", "Graph &3", false},
    {"menuGraphGoTo", "menuGrGo4", "Graph &4", false},
    {"menuGraph", "menuGraphSaveAscii", "Save as &ASCII", true},
    {"menuGraphSaveAscii", "menuGrAsc1", "Graph &1", false},
    {"menuGraphSaveAscii", "menuGrAsc2", "Graph &2", false},
    {"menuGraphSaveAscii", "menuGrAsc3", "Graph &3", false},
    {"menuGraphSaveAscii", "menuGrAsc4", "Graph &4", false},
    {"menuGraph", "menuGraphSaveKvr", "Save for &KVR", true},
    {"menuGraphSaveKvr", "menuGrKvr1", "Graph &1", false},
    {"menuGraphSaveKvr", "menuGrKvr2", "Graph &2", false},
    {"menuGraphSaveKvr", "menuGrKvr3", "Graph &3", false},
    {"menuGraphSaveKvr", "menuGrKvr4", "Graph &4", false},
    {"", "menuView", "&View", true},
    {"menuView", "menuViewCounts", "&Counts", true},
    {"menuViewCounts", "menuVwCnt1", "Graph &1", false},
    {"menuViewCounts", "menuVwCnt2", "Graph &2", false},
    {"menuViewCounts", "menuVwCnt3", "Graph &3", false},
    {"menuViewCounts", "menuVwCnt4", "Graph &4", false},
    {"menuView", "menuViewEvents", "&Events", true},
    {"menuViewEvents", "menuVwEvt1", "Graph &1", false},
    {"menuViewEvents", "menuVwEvt2", "Graph &2", false},
    {"menuViewEvents", "menuVwEvt3", "Graph &3", false},
    {"menuViewEvents", "menuVwEvt4", "Graph &4", false},
    {"menuView", "N6", "-", true},
    {"menuView", "menuViewHighContrast", "&High Contrast Traces", true},
    {"menuView", "N7", "-", true},
    {"menuView", "menuViewPicturePane", "&Picture Pane", true},
    {"menuView", "menuViewReviewPanel", "&Review Panel", true},
    {"menuView", "menuViewPanesBelow", "Panes &Below the Graphs", true},
    {"", "menuReview", "&Review", true},
    {"menuReview", "menuReviewPictures", "&Pictures", true},
    {"menuReviewPictures", "menuRvPic1", "Graph &1", false},
    {"menuReviewPictures", "menuRvPic2", "Graph &2", false},
    {"menuReviewPictures", "menuRvPic3", "Graph &3", false},
    {"menuReviewPictures", "menuRvPic4", "Graph &4", false},
    {"menuReview", "menuReviewMode", "Review &Mode\tR", true},
    {"menuReview", "menuReviewQueue", "&Queue...", true},
    {"menuReview", "N4", "-", true},
    {"menuReview", "menuVerdictUp", "Verdict &Up\tU", true},
    {"menuReview", "menuVerdictDown", "Verdict &Down\tD", true},
    {"menuReview", "menuVerdictNotFish", "Verdict &Not Fish\tN", true},
    {"menuReview", "menuVerdictUnsure", "Verdict Un&sure\t?", true},
    {"menuReview", "menuVerdictClear", "&Clear Verdict\tDel", true},
    {"menuReview", "N6", "-", true},
    {"menuReview", "menuVerdictUndo", "Undo &Verdict\tCtrl+Z", true},
    {"menuReview", "menuVerdictRedo", "R&edo Verdict\tCtrl+Shift+Z", true},
    {"", "menuHelp", "&Help", true},
    {"menuHelp", "menuHelpAbout", "&About", true},
    {"menuHelp", "menuHelpKeys", "&Keys", true},
    {"menuHelp", "menuHelpGuide", "&User Guide", true},
    {"menuHelp", "N1", "-", true},
    {"menuHelp", "menuHelp1", "Graph &1", false},
    {"menuHelp", "menuHelp2", "Graph &2", false},
    {"menuHelp", "menuHelp3", "Graph &3", false},
    {"menuHelp", "menuHelp4", "Graph &4", false},
    {"menuHelp", "N5", "-", true},
    {"menuHelp", "menuHelpReviewKeys", "&Review Keys", true},
};

bool IsParent(const char *name)
{
    for (const TMenuEntry &e : MenuTable)
        if (qstrcmp(e.Parent, name) == 0)
            return true;
    return false;
}
} // namespace

TfMain::TfMain(QWidget *parent) : TfMain(Printer(), parent) {}

TfMain::TfMain(TPrinter &printer, QWidget *parent) : QMainWindow(parent), FPrinter(printer)
{
    FormCreate();
}

TfMain::~TfMain()
{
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
}

void TfMain::CreateMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QHash<QString, QMenu *> menus;
    for (const TMenuEntry &e : MenuTable) {
        const QString name = QString::fromLatin1(e.Name);
        const QString caption = QString::fromLatin1(e.Caption);
        QMenu *parentMenu = *e.Parent ? menus.value(QString::fromLatin1(e.Parent)) : nullptr;
        QAction *action;
        if (IsParent(e.Name)) {
            QMenu *menu = parentMenu ? parentMenu->addMenu(caption) : bar->addMenu(caption);
            menu->setObjectName(name);
            // Popups are windows of their own and do not take the window's font.
            menu->setFont(font());
            menus.insert(name, menu);
            action = menu->menuAction();
        } else if (caption == QLatin1String("-")) {
            action = parentMenu->addSeparator();
        } else {
            action = parentMenu->addAction(caption);
        }
        action->setObjectName(name);
        action->setEnabled(e.Enabled);
    }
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
        // A click on its panel's buttons makes a graph the selected and current one too.
        connect(graph, &TEventGraph::Activated, this, Guarded([this, graph] { SelectGraph(graph); }));
        graph->OnVerdictSaved = [this](const QString &log, qint64 record, qint64 line) {
            if (OnVerdictSaved)
                OnVerdictSaved(log, record, line);
        };
        graph->SetFormSelectLog(dialog);
    }
}

void TfMain::ConnectMenus()
{
    connect(MenuItem(QStringLiteral("menuFileExit")), &QAction::triggered, this,
            Guarded(this, &TfMain::menuFileExitClick));
    connect(MenuItem(QStringLiteral("MultiSave1")), &QAction::triggered, this, Guarded(this, &TfMain::MultiSave1Click));
    connect(MenuItem(QStringLiteral("menuFileOpenCatalog")), &QAction::triggered, this, Guarded([this](bool) {
                if (OnOpenCatalog)
                    OnOpenCatalog();
            }));
    connect(MenuItem(QStringLiteral("menuGraphAdd")), &QAction::triggered, this,
            Guarded(this, &TfMain::menuGraphAddClick));
    connect(MenuItem(QStringLiteral("MultiPrint1")), &QAction::triggered, this,
            Guarded(this, &TfMain::MultiPrint1Click));
    connect(MenuItem(QStringLiteral("menuHelpAbout")), &QAction::triggered, this,
            Guarded(this, &TfMain::menuHelpAboutClick));
    ConnectReviewMenus();

    // The per-slot items are bound by name, once; the menus are built from a table, so
    // one that is not found is a fault of that table.
    using Handler = void (TEventGraph::*)(QObject *);
    const struct {
        const char *Prefix;
        std::array<QAction *, 4> &Items;
        Handler Click;
    } perSlot[] = {{"menuGrChg", FChangeItems, &TEventGraph::ChangeLog},
                   {"menuGrRem", FRemoveItems, &TEventGraph::RemoveGraph},
                   {"menuGrPrt", FPrintItems, &TEventGraph::PrintGraph},
                   {"menuHelp", FHelpItems, &TEventGraph::ShowFileInfo}};
    for (int n = 1; n <= 4; ++n) {
        TEventGraph *graph = Graphs(n);
        for (const auto &item : perSlot) {
            QAction *action = MenuItem(QString::fromLatin1(item.Prefix) + QString::number(n));
            item.Items[size_t(n - 1)] = action;
            const Handler click = item.Click;
            connect(action, &QAction::triggered, graph, Guarded([graph, action, click] { (graph->*click)(action); }));
        }
        if (QAction *counts = FindMenuItem(QStringLiteral("menuVwCnt%1").arg(n)))
            connect(counts, &QAction::triggered, this, Guarded([this, n](bool) { ShowCounts(n); }));
        if (QAction *events = FindMenuItem(QStringLiteral("menuVwEvt%1").arg(n)))
            connect(events, &QAction::triggered, this, Guarded([this, n](bool) { ShowEvents(n); }));
    }
}

void TfMain::ShowCounts(int n)
{
    TEventGraph *graph = Graphs(n);
    if (graph->ShownList()->IsLoading())
        return;
    TfCounts *&window = FCounts[size_t(n - 1)];
    if (!window)
        window = new TfCounts(this);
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
    for (QAction *action : {ChangeItem(slot), RemoveItem(slot), PrintItem(slot), HelpItem(slot)})
        action->setEnabled(visible);
    for (const char *prefix : {"menuVwCnt", "menuVwEvt", "menuRvPic", "menuGrAsc", "menuGrKvr"})
        if (QAction *action = FindMenuItem(QString::fromLatin1(prefix) + QString::number(slot)))
            action->setEnabled(visible);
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

int TfMain::VirtualKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    default:
        return 0;
    }
}

bool TfMain::WorkspaceKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false;
    if (FPictureDock && FPictureDock->isVisibleTo(this)) {
        switch (qtKey) {
        case Qt::Key_BracketLeft:
            FPicturePane->SetPlaying(false);
            FPicturePane->Step(-1);
            return true;
        case Qt::Key_BracketRight:
            FPicturePane->SetPlaying(false);
            FPicturePane->Step(1);
            return true;
        case Qt::Key_Space:
            FPicturePane->SetPlaying(!FPicturePane->Playing());
            return true;
        default:
            break;
        }
    }
    if (FReviewDock && FReviewDock->isVisibleTo(this) && ReviewMode() && qtKey >= Qt::Key_1 && qtKey <= Qt::Key_9)
        return FReviewPanel->ChooseSpecies(qtKey - Qt::Key_0) || true;
    return false;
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
        const char *Name;
        QDockWidget *Dock;
    } toggles[] = {{"menuViewPicturePane", FPictureDock}, {"menuViewReviewPanel", FReviewDock}};
    for (const auto &t : toggles) {
        QAction *item = FindMenuItem(QString::fromLatin1(t.Name));
        item->setCheckable(true);
        QDockWidget *dock = t.Dock;
        connect(item, &QAction::toggled, this, Guarded([this, dock](bool on) {
                    dock->setVisible(on);
                    RefreshWorkspace();
                }));
        connect(dock, &QDockWidget::visibilityChanged, this, Guarded([this, item, dock](bool) {
                    const bool shown = dock->isVisibleTo(this);
                    if (item->isChecked() != shown)
                        item->setChecked(shown);
                    FormResize();
                }));
    }
    QAction *below = FindMenuItem(QStringLiteral("menuViewPanesBelow"));
    below->setCheckable(true);
    connect(below, &QAction::toggled, this, Guarded([this](bool on) {
                const Qt::DockWidgetArea area = on ? Qt::BottomDockWidgetArea : Qt::RightDockWidgetArea;
                addDockWidget(area, FPictureDock);
                addDockWidget(area, FReviewDock);
                FormResize();
            }));
}

void TfMain::keyPressEvent(QKeyEvent *event)
{
    bool workspace = false;
    Guard([&] { workspace = WorkspaceKey(event->key(), event->modifiers()); });
    if (workspace) {
        event->accept();
        return;
    }
    bool review = false;
    Guard([&] { review = ReviewKey(event->key(), event->modifiers()); });
    if (review) {
        event->accept();
        return;
    }
    int key = VirtualKey(event->key());
    if (key != 0) {
        // Hidden graphs that are still selected take the key too.
        for (int n = 1; n <= 4; ++n)
            if (Graphs(n)->IsSelected())
                Guard([&] { Graphs(n)->GraphKeyDown(this, key, event->modifiers()); });
    } else {
        for (int n = 1; n <= 4; ++n)
            if (Graphs(n)->IsSelected() && Graphs(n)->isVisibleTo(centralWidget()))
                Guard([&] { Graphs(n)->ViewerKeyDown(event->key(), event->modifiers()); });
    }
    QMainWindow::keyPressEvent(event);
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
QSettings ViewerSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brenmoor"), QStringLiteral("Varlune"));
}
const QString RecentKey = QStringLiteral("RecentLogs");
const QString HighContrastKey = QStringLiteral("HighContrastTraces");
} // namespace

void TfMain::SetHighContrast(bool on)
{
    for (int n = 1; n <= 4; ++n)
        Graphs(n)->GraphImage()->SetHighContrast(on);
    ViewerSettings().setValue(HighContrastKey, on);
}

void TfMain::SetUpAdditions()
{

    FCursorTime = new QLabel(statusBar());
    FCursorTime->setObjectName(QStringLiteral("labCursorTime"));
    FCursorTime->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(FCursorTime);
    FReviewModeLabel =
        new QLabel(QStringLiteral("Review Mode: U D N ? Delete give verdicts, Ctrl+Z undoes"), statusBar());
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
    connect(FindMenuItem(QStringLiteral("menuReviewQueue")), &QAction::triggered, this,
            Guarded([this](bool) { ReviewQueueClick(); }));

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
        if (QAction *go = FindMenuItem(QStringLiteral("menuGrGo%1").arg(n)))
            connect(go, &QAction::triggered, graph, Guarded([graph, go](bool) { graph->GoToRecordPrompt(go); }));
        // The graph's own export menu, from the menu bar: the same items do the work.
        if (QAction *ascii = FindMenuItem(QStringLiteral("menuGrAsc%1").arg(n)))
            connect(ascii, &QAction::triggered, graph,
                    Guarded([graph](bool) { graph->SaveTrace(graph->SaveAsciiItem()); }));
        if (QAction *kvr = FindMenuItem(QStringLiteral("menuGrKvr%1").arg(n)))
            connect(kvr, &QAction::triggered, graph,
                    Guarded([graph](bool) { graph->SaveTrace(graph->SaveKvrItem()); }));
    }
    connect(FindMenuItem(QStringLiteral("menuHelpKeys")), &QAction::triggered, this,
            Guarded([this](bool) { menuHelpKeysClick(); }));
    connect(FindMenuItem(QStringLiteral("menuHelpGuide")), &QAction::triggered, this,
            Guarded([](bool) { TUserGuide::Open(); }));
    for (int i = 0; i < MaxRecentLogs; ++i)
        connect(FindMenuItem(QStringLiteral("menuFileRecent%1").arg(i + 1)), &QAction::triggered, this,
                Guarded([this, i](bool) { OpenRecentLog(i); }));
    QAction *contrast = FindMenuItem(QStringLiteral("menuViewHighContrast"));
    contrast->setCheckable(true);
    connect(contrast, &QAction::toggled, this, Guarded([this](bool on) { SetHighContrast(on); }));
    contrast->setChecked(ViewerSettings().value(HighContrastKey, false).toBool());
    UpdateRecentMenu();
}

void TfMain::UpdateAdditions()
{
    int visible = 0;
    for (int n = 1; n <= 4; ++n) {
        const bool shown = Graphs(n)->isVisibleTo(centralWidget());
        visible += shown ? 1 : 0;
        if (QAction *go = FindMenuItem(QStringLiteral("menuGrGo%1").arg(n)))
            go->setEnabled(shown);
    }
    // With every slot in use Add has nothing to do: say so by greying it.
    if (QAction *add = FindMenuItem(QStringLiteral("menuGraphAdd")))
        add->setEnabled(visible < 4);
    // Each shown graph keeps room for its whole panel (four fit the designed 640 x 480).
    setMinimumSize(MinimumGraphWidth, std::max(1, visible) * TButtonPanel::CompactHeight + Layout::StatusBarHeight
                                          + menuBar()->sizeHint().height());
    UpdateCursorStatus();
}

QString TfMain::KeysHelpText()
{
    return QStringLiteral("Keys act on the selected graphs (the tinted panels):\n"
                          "Left, Right: cursor by one sample\n"
                          "Page Up, Page Down: cursor by ten samples\n"
                          "Ctrl+Up, Ctrl+Down: previous, next event\n"
                          "Shift+Up, Shift+Down: previous, next fish\n"
                          "Home, End: first, last record\n"
                          "+, -: zoom the time axis in, out\n"
                          "0: back to 4 seconds per width\n"
                          "R: Review Mode on or off; U, D, N, ?, Delete give verdicts in it (Help, Review Keys)\n"
                          "Ctrl+Z, Ctrl+Shift+Z: undo, redo a verdict\n"
                          "\n"
                          "Mouse: a click moves the cursor and selects the graph; the wheel or a sideways swipe "
                          "scrolls the time axis; Ctrl and the wheel zoom around the mouse; a log dropped on a graph "
                          "opens in its dialog. Graph, Go to Record finds a record by number or by date and time.");
}

void TfMain::menuHelpKeysClick()
{
    MessageDlg(KeysHelpText(), TMsgDlgType::Information, mbOK);
}

QStringList TfMain::RecentLogs() const
{
    QStringList logs = ViewerSettings().value(RecentKey).toStringList();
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
    ViewerSettings().setValue(RecentKey, logs.mid(0, MaxRecentLogs));
    UpdateRecentMenu();
}

void TfMain::UpdateRecentMenu()
{
    const QStringList logs = RecentLogs();
    for (int i = 0; i < MaxRecentLogs; ++i) {
        QAction *a = FindMenuItem(QStringLiteral("menuFileRecent%1").arg(i + 1));
        if (!a)
            continue;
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
    if (QAction *sep = FindMenuItem(QStringLiteral("menuFileRecentSep")))
        sep->setVisible(!logs.isEmpty());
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
    TEventGraph *target = nullptr;
    for (int n = 1; n <= 4 && !target; ++n)
        if (Graphs(n)->IsSelected() && Graphs(n)->isVisibleTo(centralWidget()))
            target = Graphs(n);
    for (int n = 1; n <= 4 && !target; ++n)
        if (!Graphs(n)->isVisibleTo(centralWidget()))
            target = Graphs(n);
    if (!target)
        target = Graphs(1);
    target->DropFile(logs[i]);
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
    if (QAction *mode = FindMenuItem(QStringLiteral("menuReviewMode")); mode && mode->isChecked())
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
    if (QAction *mode = FindMenuItem(QStringLiteral("menuReviewMode")); mode && !mode->isChecked())
        mode->setChecked(true);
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
}

namespace {
const char *const ReviewKeysText =
    "Review keys, in Review Mode, for the current graph (the deeper tinted panel):\n"
    "U  verdict Up\n"
    "D  verdict Down\n"
    "N  verdict Not fish\n"
    "?  verdict Unsure\n"
    "Delete  clear the verdict\n"
    "After a verdict the graph steps on to the next fish without one.\n"
    "R  Review Mode on or off\n"
    "Ctrl+Z  undo your last verdict on the log, Ctrl+Shift+Z  redo it\n\n"
    "Verdicts are kept in the log's review file (FILE.review.csv), each change also in its "
    "history (FILE.review-history.csv).";
const char *const ReviewModeHint = "Verdict keys work in Review Mode: press R (Review, Review Mode) first";
} // namespace

void TfMain::ConnectReviewMenus()
{
    QAction *mode = MenuItem(QStringLiteral("menuReviewMode"));
    mode->setCheckable(true);
    connect(mode, &QAction::toggled, this, Guarded([this](bool on) { SetReviewMode(on); }));
    const struct {
        const char *Name;
        TVerdict Verdict;
    } verdicts[] = {{"menuVerdictUp", TVerdict::Up},
                    {"menuVerdictDown", TVerdict::Down},
                    {"menuVerdictNotFish", TVerdict::NotFish},
                    {"menuVerdictUnsure", TVerdict::Unsure},
                    {"menuVerdictClear", TVerdict::None}};
    for (const auto &v : verdicts) {
        const TVerdict verdict = v.Verdict;
        QAction *action = MenuItem(QString::fromLatin1(v.Name));
        // Verdicts are given in Review Mode only.
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, Guarded([this, verdict](bool) { SetVerdict(verdict); }));
    }
    connect(MenuItem(QStringLiteral("menuVerdictUndo")), &QAction::triggered, this,
            Guarded([this](bool) { UndoVerdict(); }));
    connect(MenuItem(QStringLiteral("menuVerdictRedo")), &QAction::triggered, this,
            Guarded([this](bool) { RedoVerdict(); }));
    for (int n = 1; n <= 4; ++n) {
        TEventGraph *graph = Graphs(n);
        QAction *action = MenuItem(QStringLiteral("menuRvPic%1").arg(n));
        connect(action, &QAction::triggered, graph,
                Guarded([graph, action](bool) { graph->ChoosePictureStore(action); }));
    }
    connect(MenuItem(QStringLiteral("menuHelpReviewKeys")), &QAction::triggered, this,
            Guarded([](bool) { MessageDlg(QString::fromLatin1(ReviewKeysText), TMsgDlgType::Information, mbOK); }));
}

bool TfMain::ReviewMode() const
{
    const QAction *mode = FindMenuItem(QStringLiteral("menuReviewMode"));
    return mode && mode->isChecked();
}

void TfMain::SetReviewMode(bool on)
{
    if (QAction *mode = FindMenuItem(QStringLiteral("menuReviewMode")); mode && mode->isChecked() != on) {
        mode->setChecked(on); // comes back here through toggled
        return;
    }
    for (int n = 1; n <= 4; ++n)
        Graphs(n)->SetReviewMode(on);
    for (const char *name :
         {"menuVerdictUp", "menuVerdictDown", "menuVerdictNotFish", "menuVerdictUnsure", "menuVerdictClear"})
        if (QAction *action = FindMenuItem(QString::fromLatin1(name)))
            action->setEnabled(on);
    if (FReviewModeLabel)
        FReviewModeLabel->setVisible(on);
    FReviewHintShown = false;
    statusBar()->clearMessage();
    UpdateReviewStatus();
}

void TfMain::SetVerdict(TVerdict verdict)
{
    // One graph only, the current one: after a removal two graphs may be selected.
    if (!ReviewMode())
        return;
    if (TEventGraph *graph = CurrentGraph())
        graph->SetVerdict(verdict);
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

bool TfMain::ReviewKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    if (qtKey == Qt::Key_R && !(mods & ~Qt::ShiftModifier)) {
        FindMenuItem(QStringLiteral("menuReviewMode"))->toggle();
        return true;
    }
    if (qtKey == Qt::Key_Z && (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
        if (mods & Qt::ShiftModifier)
            RedoVerdict();
        else
            UndoVerdict();
        return true;
    }
    TVerdict verdict = TVerdict::None;
    if (!TEventGraph::VerdictForKey(qtKey, modifiers, verdict))
        return false;
    if (!ReviewMode()) {
        // Typed by mistake, these keys write nothing; the way to give verdicts is said once.
        if (!FReviewHintShown)
            statusBar()->showMessage(QString::fromLatin1(ReviewModeHint), 15000);
        FReviewHintShown = true;
        return true;
    }
    SetVerdict(verdict);
    return true;
}
