#pragma once

#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "eventlog/ReviewFile.h"
#include "platform/FileDialogs.h"
#include "platform/Notify.h"
#include "pictures/PictureSettings.h"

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

    TEventList *EventList() const { return FEventList; }
    TButtonPanel *ButtonPanel() const { return FButtonPanel; }
    TGraphImage *GraphImage() const { return FGraphImage; }
    QScrollArea *ScrollBox() const { return FScrollBox; }
    TfInfoFile *InfoForm() const { return FInfoForm; }
    TDataSeries *Series(int n) const { return FSeries[size_t(n - 1)]; } // n = 1 to 4
    QMenu *PopupMenu() const { return FPopupMenu; }
    QAction *SaveAsciiItem() const { return FSaveAscii; }
    QAction *SaveKvrItem() const { return FSaveKvr; }
    TSaveDialog &SaveDialog() { return FSaveDialog; }

    int RecordIndex() const { return FRecordIndex; } // 0-based, into EventList
    bool IsSelected() const { return FIsSelected; }
    void SetIsSelected(bool selected) { FIsSelected = selected; }

    TAllowPrintEvent OnAllowPrint;
    TNotifyEvent OnAddGraph;
    TNotifyEvent OnRemoveGraph;
    TNotifyEvent OnSelectGraph;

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

    void ShowRecord();
    void GoToRecord(int index); // 0-based; shows it as the step buttons do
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
    TVerdict Verdict(int index) const;
    const std::vector<TVerdict> &Verdicts() const { return FVerdicts; }
    // Sets (None: clears) the current record's verdict in the review file; in review
    // mode a verdict then steps to the next fish. False when nothing was written.
    bool SetVerdict(TVerdict verdict);
    // Reads the review file again, as another viewer or varlune-cli may have written it.
    void ReloadReview();
    bool ReviewMode() const { return FReviewMode; }
    void SetReviewMode(bool on) { FReviewMode = on; }
    // The verdict a review key stands for: U up, D down, N not fish, ? unsure, Delete
    // clear. False for any other key.
    static bool VerdictForKey(int qtKey, Qt::KeyboardModifiers modifiers, TVerdict &verdict);
    static QString VerdictCaption(TVerdict verdict);
    static QColor VerdictColour(TVerdict verdict);

    // The review file or the picture settings of the log changed.
    TNotifyEvent OnReviewChanged;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void PlaceParts();
    void DetachSeries();
    void ShowAfterReload();
    void SyncWithLog();
    void ShowPictures();

    TSaveDialog FSaveDialog;
    QMenu *FPopupMenu = nullptr;
    QAction *FSaveAscii = nullptr;
    QAction *FSaveKvr = nullptr;
    TfInfoFile *FInfoForm = nullptr;
    TEventList *FEventList = nullptr;
    TButtonPanel *FButtonPanel = nullptr;
    QScrollArea *FScrollBox = nullptr;
    TGraphImage *FGraphImage = nullptr;
    std::array<TDataSeries, 4> FSeriesData;
    TChannelSeries FSeries{};
    TfrmLog *FFormSelectLog = nullptr;
    int FRecordIndex = 0;
    bool FIsSelected = false;
    TPictureStrip *FPictureStrip = nullptr;
    std::vector<TVerdict> FVerdicts;
    quint64 FSyncedGeneration = 0; // the load whose review and pictures are read
    bool FReviewMode = false;
};
