#pragma once

#include "review/ReviewFile.h"

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <functional>

class QAction;
class QDockWidget;
class TPicturePane;
class TReviewPanel;
class QLabel;
class QStatusBar;
class TEventGraph;
class TPrinter;
class TfrmLogSelect;
class TfCounts;
class TfEvents;
class TfPlots;
struct TKeyBinding;

// The main window's menu items, made from one table (MainMenus.cpp); per-slot items by
// graph, 0 to 3.
struct TMainMenus {
    using TSlots = std::array<QAction *, 4>;
    QAction *MultiPrint = nullptr, *MultiSave = nullptr, *OpenCatalog = nullptr, *RecentSep = nullptr;
    QAction *Exit = nullptr, *Add = nullptr, *HighContrast = nullptr;
    QAction *PicturePane = nullptr, *ReviewPanel = nullptr, *PanesBelow = nullptr;
    QAction *ReviewMode = nullptr, *ReviewQueue = nullptr;
    QAction *VerdictUp = nullptr, *VerdictDown = nullptr, *VerdictNotFish = nullptr, *VerdictUnsure = nullptr;
    QAction *VerdictClear = nullptr, *TakeSuggestion = nullptr, *Undo = nullptr, *Redo = nullptr;
    QAction *About = nullptr, *Keys = nullptr, *Guide = nullptr, *ReviewKeys = nullptr;
    TSlots Recent{}, Change{}, Remove{}, Print{}, GoTo{}, SaveAscii{}, SaveKvr{}, Counts{}, Events{}, Plots{}, Pictures{},
        Help{};
};

// The main window: a frame for the event graphs with the program's menus.
class TfMain : public QMainWindow {
    Q_OBJECT
public:
    // The printer is the one set to landscape at start; the program-wide one by default.
    explicit TfMain(QWidget *parent = nullptr);
    TfMain(TPrinter &printer, QWidget *parent = nullptr);
    ~TfMain() override;

    // A menu item of MainMenu1 by its name, or nullptr. Submenus are found by the
    // name of their item too.
    QAction *FindMenuItem(const QString &name) const;
    // The same for an item the window cannot do without: Exception when it is missing.
    QAction *MenuItem(const QString &name) const;

    // The per-slot items, n = 1 to 4, bound when the menus are built.
    QAction *ChangeItem(int n) const { return FMenus.Change[size_t(n - 1)]; }
    QAction *RemoveItem(int n) const { return FMenus.Remove[size_t(n - 1)]; }
    QAction *PrintItem(int n) const { return FMenus.Print[size_t(n - 1)]; }
    QAction *HelpItem(int n) const { return FMenus.Help[size_t(n - 1)]; }
    const TMainMenus &Menus() const { return FMenus; }

    QStatusBar *StatusBar1() const;
    // The area below the menu bar, status bar included, in pixels.
    int ClientWidth() const;
    int ClientHeight() const;

    // Graph n and its Select Log File dialog, n = 1 to 4; they live as long as the window.
    TEventGraph *Graphs(int n) const { return FGraphs[size_t(n - 1)]; }
    TfrmLogSelect *SelectDialog(int n) const { return FDialogs[size_t(n - 1)]; }

    // The last step of building the window, before it is first shown: graph 1's Add, its
    // dialog holding file already loaded when one is given.
    void Start(const QString &file = QString());
    // The workspace of the last run (geometry, docks and their sizes, Review Mode) taken up,
    // and kept again when the window closes; the program does this, a window made alone not.
    void RestoreWorkspace();
    void SaveWorkspace();

    // View, Counts and Events of graph n: a window of its own for each, kept for reuse.
    void ShowCounts(int n);
    void ShowEvents(int n);
    void ShowPlots(int n);
    TfPlots *PlotsWindow(int n) const { return FPlots[size_t(n - 1)]; }
    TfCounts *CountsWindow(int n) const { return FCounts[size_t(n - 1)]; }
    TfEvents *EventsWindow(int n) const { return FEvents[size_t(n - 1)]; }

    // File, Open Catalog...: what opens the Season window, set by the program.
    std::function<void()> OnOpenCatalog;
    // Whether a catalog is shown: kept with the workspace, so the next run offers it again.
    std::function<bool()> CatalogShown;
    // A verdict saved in a graph: the log, the record (from 1) and its start record's line.
    std::function<void(const QString &log, qint64 record, qint64 line)> OnVerdictSaved;
    // The log at record index (0-based) in the selected graph, or the first hidden one;
    // false, with a message, when it cannot be shown.
    bool OpenLogAt(const QString &path, int index, qint64 line = 0);
    // Where a log opened from a menu goes: the selected graph, else the first hidden one.
    TEventGraph *TargetGraph();

    void menuGraphAddClick();
    void menuFileExitClick();
    // The Log File Edit dialog over a hidden graph, for this command only.
    void MultiPrint1Click();
    void MultiSave1Click();
    // The About box, owned by this window.
    void menuHelpAboutClick();
    // True when the user confirms that the program ends.
    bool FormCloseQuery();
    void FormResize();
    void UpdateOnAddRemoveGraph(QObject *sender);
    void SelectGraph(QObject *sender);
    void GraphAllowPrint(QObject *sender, bool &allowPrint);
    // What a key of the key table does, from its shortcut or from a key press the
    // shortcut did not take. Verdict keys act only in Review Mode; outside it the status
    // bar says once how to turn it on.
    void RunKey(const TKeyBinding &binding);
    // In Review Mode, the verdict for the current record of the current graph (None
    // clears it); nothing outside it.
    void SetVerdict(TVerdict verdict);
    // Enter in Review Mode: the current graph's suggestion as its verdict; in a text field
    // Enter keeps its text instead.
    void TakeSuggestion();
    // This reviewer's last verdict on the current graph's log taken back or given back.
    void UndoVerdict();
    void RedoVerdict();
    // Review Mode is the graphs' review sessions' (kept in step); the menu item shows it.
    bool ReviewMode() const;
    void SetReviewMode(bool on);
    // The graph verdicts and undo act on: the one whose panel was last clicked (or added,
    // or the neighbour of a removed one); null when none is shown.
    TEventGraph *CurrentGraph() const;
    void SetCurrentGraph(TEventGraph *graph);
    QLabel *ReviewModeLabel() const { return FReviewModeLabel; }

    // What the viewer adds to the designed window: the keys box, recent logs, the cursor's
    // clock time in the status bar.
    static QString KeysHelpText();
    void menuHelpKeysClick();
    static constexpr int MaxRecentLogs = 4;
    // Newest first; kept with QSettings, the only setting the viewer keeps between runs.
    QStringList RecentLogs() const;
    void AddRecentLog(const QString &path);
    // Opens recent log i (0-based) in the selected graph's dialog, or in a new graph.
    void OpenRecentLog(int i);
    // The status bar's clock time of the cursor of the selected graph.
    QLabel *CursorTimeLabel() const { return FCursorTime; }
    void UpdateCursorStatus();
    // View, High Contrast Traces: every graph's traces in colours that read on white; the
    // choice is kept with the recent logs.
    void SetHighContrast(bool on);
    // Review, Queue: chooses what Review Mode walks in the selected graph.
    void ReviewQueueClick();
    // The status bar's "Review: 120 of 221 fish called (54 %), 101 left" while Review
    // Mode is on, for the current graph.
    QLabel *ReviewStatusLabel() const { return FReviewStatus; }
    void UpdateReviewStatus();
    // The review workspace: the picture pane and the review panel, docked right or below
    // (View, Picture Pane / Review Panel / Panes Below the Graphs), hidden at first. They
    // follow the current graph.
    TPicturePane *PicturePane() const { return FPicturePane; }
    TReviewPanel *ReviewPanel() const { return FReviewPanel; }
    QDockWidget *PictureDock() const { return FPictureDock; }
    QDockWidget *ReviewDock() const { return FReviewDock; }
    void RefreshWorkspace();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void CreateGraphs();
    void CreateMenus();
    void ConnectMenus();
    void ConnectReviewMenus();
    // A QAction for each key the menus do not carry.
    void SetUpKeys();
    // The menu item, the verdict items and the label follow the sessions' Review Mode.
    void ReflectReviewMode();
    void SetUpPrinter();
    void SetUpAdditions();
    void UpdateAdditions();
    void UpdateRecentMenu();

    TPrinter &FPrinter;
    std::array<TEventGraph *, 4> FGraphs{};
    std::array<TfrmLogSelect *, 4> FDialogs{};
    QLabel *FCursorTime = nullptr;
    QLabel *FReviewStatus = nullptr;
    void SetUpWorkspace();
    TPicturePane *FPicturePane = nullptr;
    TReviewPanel *FReviewPanel = nullptr;
    QDockWidget *FPictureDock = nullptr;
    QDockWidget *FReviewDock = nullptr;
    QTimer FWorkspaceTimer;
    QLabel *FReviewModeLabel = nullptr;
    TEventGraph *FCurrent = nullptr;
    bool FKeepWorkspace = false;
    bool FPicturePaneSized = false;
    bool FReviewHintShown = false;
    TMainMenus FMenus;
    std::array<TfCounts *, 4> FCounts{};
    std::array<TfEvents *, 4> FEvents{};
    std::array<TfPlots *, 4> FPlots{};
};
