#pragma once

#include "GraphController.h"
#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "review/ReviewFile.h"
#include "review/ReviewQueue.h"
#include "review/ReviewStore.h"
#include "pictures/PictureSettings.h"
#include "platform/DateTime.h"
#include "platform/FileDialogs.h"
#include "platform/Notify.h"
#include "review/ReviewSession.h"

#include <QFrame>
#include <array>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QScrollArea;
class TButtonPanel;
class TPictureStrip;
class TGraphImage;
class TfInfoFile;
class TfrmLog;

// Asks the owner whether to print; AAllowPrint comes back true to go on.
using TAllowPrintEvent = std::function<void(QObject *Sender, bool &AAllowPrint)>;

// Virtual key codes the graph answers to.
enum : int { VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_LEFT = 0x25, VK_RIGHT = 0x27 };

// One graph slot: ties one event log to one picture. Owns its event list, the four
// channel series, the picture in a horizontally scrolling box, the button panel, the
// file information dialog and the export menu; the selection dialog is handed to it.
class TEventGraph : public QFrame {
    Q_OBJECT
public:
    explicit TEventGraph(QWidget *parent = nullptr);
    ~TEventGraph() override;

    TfrmLog *FormSelectLog() const { return FFormSelectLog; }
    void SetFormSelectLog(TfrmLog *dialog); // wires the dialog to this graph; not owned

    // The log, its record and its review, without widgets: what the graph shows.
    TGraphController *Controller() const { return FController; }
    // The list the dialog loads into, and the one shown (see TGraphController).
    TEventList *EventList() const { return FController->EventList(); }
    TEventList *ShownList() const { return FController->ShownList(); }
    void SetKeepShownOnCancel(bool keep) { FController->SetKeepShownOnCancel(keep); }
    bool KeepShownOnCancel() const { return FController->KeepShownOnCancel(); }
    TButtonPanel *ButtonPanel() const { return FButtonPanel; }
    TGraphImage *GraphImage() const { return FGraphImage; }
    QScrollArea *ScrollBox() const { return FScrollBox; }
    TfInfoFile *InfoForm() const { return FInfoForm; }
    TDataSeries *Series(int n) const { return FController->Series(n); } // n = 1 to 4
    QMenu *PopupMenu() const { return FPopupMenu; }
    QAction *SaveAsciiItem() const { return FSaveAscii; }
    QAction *SaveKvrItem() const { return FSaveKvr; }
    TSaveDialog &SaveDialog() { return FSaveDialog; }

    int RecordIndex() const { return FController->RecordIndex(); } // 0-based, into ShownList
    // The review state the graph shows: the current record, the verdicts, the picture
    // settings. Other views (a dock, a queue) may drive it; the graph follows its signals.
    TReviewSession *ReviewSession() const { return FController->Session(); }
    bool IsSelected() const { return FIsSelected; }
    void SetIsSelected(bool selected);

    TAllowPrintEvent OnAllowPrint;
    TNotifyEvent OnAddGraph;
    TNotifyEvent OnRemoveGraph;
    TNotifyEvent OnSelectGraph;
    TNotifyEvent OnCursorMove; // after every MoveCursor
    TNotifyEvent OnFileLoaded; // after the dialog had a file loaded, also when the load failed

    int SelectLog(); // the dialog's modal result
    int AddGraph();  // the dialog's modal result
    void ChangeLog(QObject *sender);
    void LoadLogFile(QObject *sender);
    void RemoveGraph(QObject *sender);
    void PrintGraph(QObject *sender);
    void PrintRecord(int AIndex, int ALeft, int ATop, int AWidth, int AHeight);
    void ShowFileInfo(QObject *sender);
    void GraphKeyDown(QObject *sender, int &key, Qt::KeyboardModifiers shift);
    void ImageMouseDown(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void SaveTrace(QObject *sender);

    void NextEvent(QObject *sender);
    void PriorEvent(QObject *sender);
    void NextFish(QObject *sender);
    void PriorFish(QObject *sender);
    // The cursor moved by samples (negative: to the left), clamped to the trace.
    void MoveCursorBy(int samples);
    void FirstRecord(QObject *sender);
    void LastRecord(QObject *sender);
    // Shows record index (0-based); false, with a message, when there is none.
    bool GoToRecord(int index);
    // A record number (from 1) or a date and time "dd/mm/yy hh:nn:ss": the first event
    // that starts at or after it. False, with a message, when nothing matches.
    bool GoTo(const QString &text);
    // Asks for a record number or a date and time, then GoTo.
    void GoToRecordPrompt(QObject *sender);

    // Zooms the time axis by factor, keeping the position under viewport x in place.
    void ZoomBy(double factor, int viewportX);
    // Zooms around the cursor when it is in view, else around the middle of the box.
    void ZoomAroundCursor(double factor);
    // Back to the fixed scale of 4 seconds per box width.
    void ResetZoom();
    // Scrolls the time axis by pixels (negative: to the left).
    void ScrollBy(int pixels);

    // The clock time under the cursor: the record's start plus the cursor's offset, with
    // hundredths; empty when no record is shown.
    QString CursorClockText() const;
    // A log dropped on the graph: loaded in its dialog, which is then shown.
    void DropFile(const QString &path);
    // Loads path and shows record index (0-based) without asking, the graph added when
    // hidden. line: the record's start record line as the caller knows it (0: any); false,
    // with a message, when the log cannot be loaded or holds another record there.
    bool OpenRecord(const QString &path, int index, qint64 line = 0);

    void ShowRecord();
    void LoadRecordTrace();
    void MoveCursor(int pos); // pos: 1-based sample position, clamped to the trace

    // Reviewing. The camera pictures of the current record, shown once a picture store
    // is chosen for the log; the choice is kept beside the log.
    TPictureStrip *PictureStrip() const { return FPictureStrip; }
    void ChoosePictureStore(QObject *sender);
    // Shows the strip for settings (hides it for an empty store); keeps them beside the
    // log when keep is true.
    void SetPictureSettings(const TPictureSettings &settings, bool keep);

    // Verdicts of the review file beside the log (FILE.review.csv), by event index.
    TVerdict Verdict(int index) const { return ReviewSession()->Verdict(index); }
    const std::vector<TVerdict> &Verdicts() const { return ReviewSession()->Verdicts(); }
    // Sets (None: clears) the current record's verdict through the verdict transaction; in
    // Review Mode a verdict then steps to the next fish without a verdict. False, with a
    // box saying why, when nothing was written.
    bool SetVerdict(TVerdict verdict);
    // The suggestion taken as the verdict (Enter in Review Mode); false when there is none.
    bool TakeSuggestion();
    TSuggestionSession *Suggestions() const;
    // This reviewer's last change to the log taken back, or given back, and its record
    // shown; the record number, 0 when there was nothing (or it failed, with a box).
    qint64 UndoVerdict();
    // Review, Queue: the records Review Mode walks, chosen by filter and kept beside the
    // log; its first record without a verdict is shown. False, with a box, when the filter
    // takes no record.
    bool SetReviewQueue(const TQueueFilter &filter);
    qint64 RedoVerdict();
    // Reads the review file again, as another viewer or varlune-cli may have written it.
    void ReloadReview();
    bool ReviewMode() const { return ReviewSession()->ReviewMode(); }
    void SetReviewMode(bool on) { ReviewSession()->SetReviewMode(on); }

    // The graph verdicts and undo act on: shown by the deeper tint of its panel.
    bool IsCurrent() const { return FIsCurrent; }
    void SetIsCurrent(bool current);

signals:
    // The user clicked the graph's picture or a button of its panel.
    void Activated();

public:
    // After a verdict was saved in the review file (also by undo and redo): the log, the
    // record (from 1) and its line.
    std::function<void(const QString &log, qint64 record, qint64 line)> OnVerdictSaved;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void PlaceParts();
    void ShowAfterReload();
    // The dialog's list becomes the one shown, at record index, and is shown.
    void TakeDialogList(int index);
    void Wheel(QWheelEvent *event);
    void WireList(TEventList *list);
    void ShowPictures();
    // Shows a step's record when it moved.
    bool Shown(bool moved);

    TSaveDialog FSaveDialog;
    QMenu *FPopupMenu = nullptr;
    QAction *FSaveAscii = nullptr;
    QAction *FSaveKvr = nullptr;
    TfInfoFile *FInfoForm = nullptr;
    TGraphController *FController = nullptr;
    TButtonPanel *FButtonPanel = nullptr;
    QScrollArea *FScrollBox = nullptr;
    TGraphImage *FGraphImage = nullptr;
    TfrmLog *FFormSelectLog = nullptr;
    bool FIsSelected = false;
    bool FIsCurrent = false;
    TPictureStrip *FPictureStrip = nullptr;
    void FollowSession(int index);
    void ApplyPictureSettings();
    void ShowVerdictNote();
};
