// The main window's menus and keys: the menu table, the menu items' wiring, the key
// table's shortcuts and what each key does.
#include "Main.h"

#include "EventGraph.h"
#include "KeyTable.h"
#include "ReviewWorkspace.h"
#include "UserGuide.h"
#include "platform/Guard.h"
#include "platform/Messages.h"

#include <QDockWidget>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

namespace {
using M = TMainMenus;

struct TMenuEntry {
    const char *Parent; // "" for the menu bar
    const char *Name;
    const char *Caption; // "-" is a separator
    bool Enabled;
    QAction *TMainMenus::*Item = nullptr;       // the item's place in TMainMenus, or
    TMainMenus::TSlots TMainMenus::*Slots = nullptr; // a per-slot item's, at graph Slot
    int Slot = 0;
    bool HasKey = false; // the key table's key of Key is the item's shortcut
    TKeyCommand Key = TKeyCommand::ReviewMode;
};

// MainMenu1, in order. An entry that other entries name as parent is a submenu. The
// per-slot items are enabled while their graph is shown.
constexpr TMenuEntry MenuTable[] = {
    {"", "menuFile", "&File", true},
    {"menuFile", "MultiPrint1", "Multi &Print", true, &M::MultiPrint},
    {"menuFile", "N2", "-", true},
    {"menuFile", "MultiSave1", "Multi &Save", true, &M::MultiSave},
    {"menuFile", "menuFileOpenCatalog", "Open &Catalog...", true, &M::OpenCatalog},
    {"menuFile", "menuFileRecentSep", "-", true, &M::RecentSep},
    {"menuFile", "menuFileRecent1", "&1", true, nullptr, &M::Recent, 1},
    {"menuFile", "menuFileRecent2", "&2", true, nullptr, &M::Recent, 2},
    {"menuFile", "menuFileRecent3", "&3", true, nullptr, &M::Recent, 3},
    {"menuFile", "menuFileRecent4", "&4", true, nullptr, &M::Recent, 4},
    {"menuFile", "N3", "-", true},
    {"menuFile", "menuFileExit", "e&Xit", true, &M::Exit},
    {"", "menuGraph", "&Graph", true},
    {"menuGraph", "menuGraphAdd", "&Add", true, &M::Add},
    {"menuGraph", "menuGraphChange", "&Change", true},
    {"menuGraphChange", "menuGrChg1", "Graph &1", false, nullptr, &M::Change, 1},
    {"menuGraphChange", "menuGrChg2", "Graph &2", false, nullptr, &M::Change, 2},
    {"menuGraphChange", "menuGrChg3", "Graph &3", false, nullptr, &M::Change, 3},
    {"menuGraphChange", "menuGrChg4", "Graph &4", false, nullptr, &M::Change, 4},
    {"menuGraph", "menuGraphRemove", "&Remove", true},
    {"menuGraphRemove", "menuGrRem1", "Graph &1", false, nullptr, &M::Remove, 1},
    {"menuGraphRemove", "menuGrRem2", "Graph &2", false, nullptr, &M::Remove, 2},
    {"menuGraphRemove", "menuGrRem3", "Graph &3", false, nullptr, &M::Remove, 3},
    {"menuGraphRemove", "menuGrRem4", "Graph &4", false, nullptr, &M::Remove, 4},
    {"menuGraph", "menuGraphPrint", "&Print", true},
    {"menuGraphPrint", "menuGrPrt1", "Graph &1", false, nullptr, &M::Print, 1},
    {"menuGraphPrint", "menuGrPrt2", "Graph &2", false, nullptr, &M::Print, 2},
    {"menuGraphPrint", "menuGrPrt3", "Graph &3", false, nullptr, &M::Print, 3},
    {"menuGraphPrint", "menuGrPrt4", "Graph &4", false, nullptr, &M::Print, 4},
    {"menuGraph", "menuGraphGoTo", "&Go to Record", true},
    {"menuGraphGoTo", "menuGrGo1", "Graph &1", false, nullptr, &M::GoTo, 1},
    {"menuGraphGoTo", "menuGrGo2", "Graph &2", false, nullptr, &M::GoTo, 2},
    {"menuGraphGoTo", "menuGrGo3", "Graph &3", false, nullptr, &M::GoTo, 3},
    {"menuGraphGoTo", "menuGrGo4", "Graph &4", false, nullptr, &M::GoTo, 4},
    {"menuGraph", "menuGraphSaveAscii", "Save as &ASCII", true},
    {"menuGraphSaveAscii", "menuGrAsc1", "Graph &1", false, nullptr, &M::SaveAscii, 1},
    {"menuGraphSaveAscii", "menuGrAsc2", "Graph &2", false, nullptr, &M::SaveAscii, 2},
    {"menuGraphSaveAscii", "menuGrAsc3", "Graph &3", false, nullptr, &M::SaveAscii, 3},
    {"menuGraphSaveAscii", "menuGrAsc4", "Graph &4", false, nullptr, &M::SaveAscii, 4},
    {"menuGraph", "menuGraphSaveKvr", "Save for &KVR", true},
    {"menuGraphSaveKvr", "menuGrKvr1", "Graph &1", false, nullptr, &M::SaveKvr, 1},
    {"menuGraphSaveKvr", "menuGrKvr2", "Graph &2", false, nullptr, &M::SaveKvr, 2},
    {"menuGraphSaveKvr", "menuGrKvr3", "Graph &3", false, nullptr, &M::SaveKvr, 3},
    {"menuGraphSaveKvr", "menuGrKvr4", "Graph &4", false, nullptr, &M::SaveKvr, 4},
    {"", "menuView", "&View", true},
    {"menuView", "menuViewCounts", "&Counts", true},
    {"menuViewCounts", "menuVwCnt1", "Graph &1", false, nullptr, &M::Counts, 1},
    {"menuViewCounts", "menuVwCnt2", "Graph &2", false, nullptr, &M::Counts, 2},
    {"menuViewCounts", "menuVwCnt3", "Graph &3", false, nullptr, &M::Counts, 3},
    {"menuViewCounts", "menuVwCnt4", "Graph &4", false, nullptr, &M::Counts, 4},
    {"menuView", "menuViewEvents", "&Events", true},
    {"menuViewEvents", "menuVwEvt1", "Graph &1", false, nullptr, &M::Events, 1},
    {"menuViewEvents", "menuVwEvt2", "Graph &2", false, nullptr, &M::Events, 2},
    {"menuViewEvents", "menuVwEvt3", "Graph &3", false, nullptr, &M::Events, 3},
    {"menuViewEvents", "menuVwEvt4", "Graph &4", false, nullptr, &M::Events, 4},
    {"menuView", "menuViewPlots", "P&lots", true},
    {"menuViewPlots", "menuVwPlt1", "Graph &1", false, nullptr, &M::Plots, 1},
    {"menuViewPlots", "menuVwPlt2", "Graph &2", false, nullptr, &M::Plots, 2},
    {"menuViewPlots", "menuVwPlt3", "Graph &3", false, nullptr, &M::Plots, 3},
    {"menuViewPlots", "menuVwPlt4", "Graph &4", false, nullptr, &M::Plots, 4},
    {"menuView", "N6", "-", true},
    {"menuView", "menuViewHighContrast", "&High Contrast Traces", true, &M::HighContrast},
    {"menuView", "N7", "-", true},
    {"menuView", "menuViewPicturePane", "&Picture Pane", true, &M::PicturePane},
    {"menuView", "menuViewReviewPanel", "&Review Panel", true, &M::ReviewPanel},
    {"menuView", "menuViewPanesBelow", "Panes &Below the Graphs", true, &M::PanesBelow},
    {"", "menuReview", "&Review", true},
    {"menuReview", "menuReviewPictures", "&Pictures", true},
    {"menuReviewPictures", "menuRvPic1", "Graph &1", false, nullptr, &M::Pictures, 1},
    {"menuReviewPictures", "menuRvPic2", "Graph &2", false, nullptr, &M::Pictures, 2},
    {"menuReviewPictures", "menuRvPic3", "Graph &3", false, nullptr, &M::Pictures, 3},
    {"menuReviewPictures", "menuRvPic4", "Graph &4", false, nullptr, &M::Pictures, 4},
    {"menuReview", "menuReviewMode", "Review &Mode", true, &M::ReviewMode, nullptr, 0, true, TKeyCommand::ReviewMode},
    {"menuReview", "menuReviewQueue", "&Queue...", true, &M::ReviewQueue},
    {"menuReview", "N4", "-", true},
    {"menuReview", "menuVerdictUp", "Verdict &Up", true, &M::VerdictUp, nullptr, 0, true, TKeyCommand::VerdictUp},
    {"menuReview", "menuVerdictDown", "Verdict &Down", true, &M::VerdictDown, nullptr, 0, true, TKeyCommand::VerdictDown},
    {"menuReview", "menuVerdictNotFish", "Verdict &Not Fish", true, &M::VerdictNotFish, nullptr, 0, true, TKeyCommand::VerdictNotFish},
    {"menuReview", "menuVerdictUnsure", "Verdict Un&sure", true, &M::VerdictUnsure, nullptr, 0, true, TKeyCommand::VerdictUnsure},
    {"menuReview", "menuVerdictClear", "&Clear Verdict", true, &M::VerdictClear, nullptr, 0, true, TKeyCommand::VerdictClear},
    {"menuReview", "menuTakeSuggestion", "&Take the Suggestion", true, &M::TakeSuggestion, nullptr, 0, true, TKeyCommand::TakeSuggestion},
    {"menuReview", "N6", "-", true},
    {"menuReview", "menuVerdictUndo", "Undo &Verdict", true, &M::Undo, nullptr, 0, true, TKeyCommand::UndoVerdict},
    {"menuReview", "menuVerdictRedo", "R&edo Verdict", true, &M::Redo, nullptr, 0, true, TKeyCommand::RedoVerdict},
    {"", "menuHelp", "&Help", true},
    {"menuHelp", "menuHelpAbout", "&About", true, &M::About},
    {"menuHelp", "menuHelpKeys", "&Keys", true, &M::Keys},
    {"menuHelp", "menuHelpGuide", "&User Guide", true, &M::Guide},
    {"menuHelp", "N1", "-", true},
    {"menuHelp", "menuHelp1", "Graph &1", false, nullptr, &M::Help, 1},
    {"menuHelp", "menuHelp2", "Graph &2", false, nullptr, &M::Help, 2},
    {"menuHelp", "menuHelp3", "Graph &3", false, nullptr, &M::Help, 3},
    {"menuHelp", "menuHelp4", "Graph &4", false, nullptr, &M::Help, 4},
    {"menuHelp", "N5", "-", true},
    {"menuHelp", "menuHelpReviewKeys", "&Review Keys", true, &M::ReviewKeys},
};

bool IsParent(const char *name)
{
    for (const TMenuEntry &e : MenuTable)
        if (qstrcmp(e.Parent, name) == 0)
            return true;
    return false;
}

// Every key of the command (ZoomIn has two), for one QAction.
QList<QKeySequence> Sequences(const TKeyBinding &first)
{
    QList<QKeySequence> keys;
    for (const TKeyBinding &b : KeyTable())
        if (b.Command == first.Command && b.Arg == first.Arg)
            keys << KeySequence(b);
    return keys;
}
} // namespace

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
        if (e.Item)
            FMenus.*e.Item = action;
        if (e.Slots)
            (FMenus.*e.Slots)[size_t(e.Slot - 1)] = action;
        if (e.HasKey) {
            action->setShortcuts(Sequences(KeyOf(e.Key)));
            action->setAutoRepeat(KeyRepeats(e.Key));
        }
    }
}

void TfMain::ConnectMenus()
{
    connect(FMenus.Exit, &QAction::triggered, this, Guarded(this, &TfMain::menuFileExitClick));
    connect(FMenus.MultiSave, &QAction::triggered, this, Guarded(this, &TfMain::MultiSave1Click));
    connect(FMenus.OpenCatalog, &QAction::triggered, this, Guarded([this](bool) {
                if (OnOpenCatalog)
                    OnOpenCatalog();
            }));
    connect(FMenus.Add, &QAction::triggered, this, Guarded(this, &TfMain::menuGraphAddClick));
    connect(FMenus.MultiPrint, &QAction::triggered, this, Guarded(this, &TfMain::MultiPrint1Click));
    connect(FMenus.About, &QAction::triggered, this, Guarded(this, &TfMain::menuHelpAboutClick));
    ConnectReviewMenus();

    using Handler = void (TEventGraph::*)(QObject *);
    const struct {
        TMainMenus::TSlots &Items;
        Handler Click;
    } perSlot[] = {{FMenus.Change, &TEventGraph::ChangeLog},
                   {FMenus.Remove, &TEventGraph::RemoveGraph},
                   {FMenus.Print, &TEventGraph::PrintGraph},
                   {FMenus.Help, &TEventGraph::ShowFileInfo},
                   {FMenus.GoTo, &TEventGraph::GoToRecordPrompt},
                   {FMenus.Pictures, &TEventGraph::ChoosePictureStore}};
    for (int n = 1; n <= 4; ++n) {
        TEventGraph *graph = Graphs(n);
        for (const auto &item : perSlot) {
            QAction *action = item.Items[size_t(n - 1)];
            const Handler click = item.Click;
            connect(action, &QAction::triggered, graph, Guarded([graph, action, click] { (graph->*click)(action); }));
        }
        connect(FMenus.Counts[size_t(n - 1)], &QAction::triggered, this, Guarded([this, n](bool) { ShowCounts(n); }));
        connect(FMenus.Events[size_t(n - 1)], &QAction::triggered, this, Guarded([this, n](bool) { ShowEvents(n); }));
        connect(FMenus.Plots[size_t(n - 1)], &QAction::triggered, this, Guarded([this, n](bool) { ShowPlots(n); }));
        // The graph's own export menu, from the menu bar: the same items do the work.
        connect(FMenus.SaveAscii[size_t(n - 1)], &QAction::triggered, graph,
                Guarded([graph](bool) { graph->SaveTrace(graph->SaveAsciiItem()); }));
        connect(FMenus.SaveKvr[size_t(n - 1)], &QAction::triggered, graph,
                Guarded([graph](bool) { graph->SaveTrace(graph->SaveKvrItem()); }));
    }
    connect(FMenus.Keys, &QAction::triggered, this, Guarded([this](bool) { menuHelpKeysClick(); }));
    connect(FMenus.Guide, &QAction::triggered, this, Guarded([](bool) { TUserGuide::Open(); }));
    for (int i = 0; i < MaxRecentLogs; ++i)
        connect(FMenus.Recent[size_t(i)], &QAction::triggered, this, Guarded([this, i](bool) { OpenRecentLog(i); }));
    connect(FMenus.ReviewQueue, &QAction::triggered, this, Guarded([this](bool) { ReviewQueueClick(); }));
    SetUpKeys();
}

void TfMain::ConnectReviewMenus()
{
    FMenus.ReviewMode->setCheckable(true);
    // The item shows the sessions' Review Mode; choosing it asks them to change.
    connect(FMenus.ReviewMode, &QAction::triggered, this, Guarded([this](bool on) { SetReviewMode(on); }));
    const struct {
        QAction *Action;
        TVerdict Verdict;
    } verdicts[] = {{FMenus.VerdictUp, TVerdict::Up},
                    {FMenus.VerdictDown, TVerdict::Down},
                    {FMenus.VerdictNotFish, TVerdict::NotFish},
                    {FMenus.VerdictUnsure, TVerdict::Unsure},
                    {FMenus.VerdictClear, TVerdict::None}};
    for (const auto &v : verdicts) {
        const TVerdict verdict = v.Verdict;
        // Verdicts are given in Review Mode only.
        v.Action->setEnabled(false);
        connect(v.Action, &QAction::triggered, this, Guarded([this, verdict](bool) { SetVerdict(verdict); }));
    }
    FMenus.TakeSuggestion->setEnabled(false);
    connect(FMenus.TakeSuggestion, &QAction::triggered, this, Guarded([this](bool) { TakeSuggestion(); }));
    connect(FMenus.Undo, &QAction::triggered, this, Guarded([this](bool) { UndoVerdict(); }));
    connect(FMenus.Redo, &QAction::triggered, this, Guarded([this](bool) { RedoVerdict(); }));
    connect(FMenus.ReviewKeys, &QAction::triggered, this,
            Guarded([](bool) { MessageDlg(ReviewKeysHelpText(), TMsgDlgType::Information, mbOK); }));
}

void TfMain::SetUpKeys()
{
    QList<QKeySequence> carried;
    for (const TMenuEntry &e : MenuTable)
        if (e.HasKey)
            carried << Sequences(KeyOf(e.Key));
    for (const TKeyBinding &b : KeyTable()) {
        if (&KeyOf(b.Command, b.Arg) != &b || carried.contains(KeySequence(b)))
            continue;
        auto *action = new QAction(this);
        action->setShortcuts(Sequences(b));
        action->setAutoRepeat(KeyRepeats(b.Command));
        const TKeyBinding *binding = &b;
        connect(action, &QAction::triggered, this, Guarded([this, binding](bool) { RunKey(*binding); }));
        addAction(action);
    }
}

QString TfMain::KeysHelpText()
{
    return ::KeysHelpText();
}

void TfMain::menuHelpKeysClick()
{
    MessageDlg(KeysHelpText(), TMsgDlgType::Information, mbOK);
}

void TfMain::keyPressEvent(QKeyEvent *event)
{
    // Only what a shortcut did not take comes here: a key with another modifier held too
    // (Shift+U, Ctrl+Left), a verdict key outside Review Mode, any key while the window
    // is not the active one. It does what its shortcut does.
    if (const TKeyBinding *binding = MatchKey(event->key(), event->modifiers())) {
        if (!event->isAutoRepeat() || KeyRepeats(binding->Command))
            Guard([&] { RunKey(*binding); });
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TfMain::RunKey(const TKeyBinding &binding)
{
    using C = TKeyCommand;
    const auto eachSelected = [this](bool hiddenToo, const std::function<void(TEventGraph *)> &act) {
        // Hidden graphs that are still selected take the cursor keys too.
        for (int n = 1; n <= 4; ++n)
            if (Graphs(n)->IsSelected() && (hiddenToo || Graphs(n)->isVisibleTo(centralWidget())))
                Guard([&] { act(Graphs(n)); });
    };
    const bool pictures = FPictureDock && FPictureDock->isVisibleTo(this);
    switch (binding.Command) {
    case C::CursorLeft:
    case C::CursorRight:
    case C::CursorPageLeft:
    case C::CursorPageRight: {
        const int step = binding.Command == C::CursorLeft        ? -1
                         : binding.Command == C::CursorRight     ? 1
                         : binding.Command == C::CursorPageLeft ? -10
                                                                 : 10;
        eachSelected(true, [step](TEventGraph *g) { g->MoveCursorBy(step); });
        break;
    }
    case C::PriorEvent:
        eachSelected(false, [](TEventGraph *g) { g->PriorEvent(g); });
        break;
    case C::NextEvent:
        eachSelected(false, [](TEventGraph *g) { g->NextEvent(g); });
        break;
    case C::PriorFish:
        eachSelected(false, [](TEventGraph *g) { g->PriorFish(g); });
        break;
    case C::NextFish:
        eachSelected(false, [](TEventGraph *g) { g->NextFish(g); });
        break;
    case C::FirstRecord:
        eachSelected(false, [](TEventGraph *g) { g->FirstRecord(g); });
        break;
    case C::LastRecord:
        eachSelected(false, [](TEventGraph *g) { g->LastRecord(g); });
        break;
    case C::ZoomIn:
    case C::ZoomOut: {
        const double factor = binding.Command == C::ZoomOut ? 0.5 : 2.0;
        eachSelected(false, [factor](TEventGraph *g) { g->ZoomAroundCursor(factor); });
        break;
    }
    case C::ZoomReset:
        eachSelected(false, [](TEventGraph *g) { g->ResetZoom(); });
        break;
    case C::ReviewMode:
        SetReviewMode(!ReviewMode());
        break;
    case C::VerdictUp:
    case C::VerdictDown:
    case C::VerdictNotFish:
    case C::VerdictUnsure:
    case C::VerdictClear:
        if (!ReviewMode()) {
            // Typed by mistake, these keys write nothing; the way to give verdicts is said once.
            if (!FReviewHintShown)
                statusBar()->showMessage(ReviewModeHintText(), 15000);
            FReviewHintShown = true;
            break;
        }
        SetVerdict(binding.Command == C::VerdictUp         ? TVerdict::Up
                   : binding.Command == C::VerdictDown     ? TVerdict::Down
                   : binding.Command == C::VerdictNotFish ? TVerdict::NotFish
                   : binding.Command == C::VerdictUnsure  ? TVerdict::Unsure
                                                           : TVerdict::None);
        break;
    case C::TakeSuggestion:
        if (ReviewMode())
            TakeSuggestion();
        break;
    case C::UndoVerdict:
        UndoVerdict();
        break;
    case C::RedoVerdict:
        RedoVerdict();
        break;
    case C::PicturePrior:
    case C::PictureNext:
        if (pictures) {
            FPicturePane->SetPlaying(false);
            FPicturePane->Step(binding.Command == C::PicturePrior ? -1 : 1);
        }
        break;
    case C::PicturePlay:
        if (pictures)
            FPicturePane->SetPlaying(!FPicturePane->Playing());
        break;
    case C::Species:
        // Also with the review panel hidden; the status bar then says what was kept.
        if (!ReviewMode()) {
            if (!FReviewHintShown)
                statusBar()->showMessage(ReviewModeHintText(), 15000);
            FReviewHintShown = true;
        } else if (FReviewPanel && FReviewPanel->ChooseSpecies(binding.Arg)) {
            if (TEventGraph *g = CurrentGraph())
                statusBar()->showMessage(QStringLiteral("Rec %1: %2")
                                             .arg(g->RecordIndex() + 1)
                                             .arg(TReviewPanel::Species().value(binding.Arg - 1)),
                                         5000);
        } else if (binding.Arg > TReviewPanel::Species().size()) {
            statusBar()->showMessage(QStringLiteral("There is no species %1 in the review panel's list").arg(binding.Arg),
                                     5000);
        }
        break;
    }
}

bool TfMain::ReviewMode() const
{
    return Graphs(1)->ReviewMode();
}

void TfMain::SetReviewMode(bool on)
{
    for (int n = 1; n <= 4; ++n)
        Graphs(n)->SetReviewMode(on);
    ReflectReviewMode();
    FReviewHintShown = false;
    statusBar()->clearMessage();
    UpdateReviewStatus();
}

void TfMain::ReflectReviewMode()
{
    const bool on = ReviewMode();
    FMenus.ReviewMode->setChecked(on);
    for (QAction *action :
         {FMenus.VerdictUp, FMenus.VerdictDown, FMenus.VerdictNotFish, FMenus.VerdictUnsure, FMenus.VerdictClear,
          FMenus.TakeSuggestion})
        action->setEnabled(on);
    if (FReviewModeLabel)
        FReviewModeLabel->setVisible(on);
}
