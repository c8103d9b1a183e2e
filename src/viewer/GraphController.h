#pragma once

#include "eventlog/DataSeries.h"
#include "eventlog/TraceExport.h"
#include "review/ReviewSession.h"

#include <QObject>
#include <QString>
#include <array>
#include <vector>

class TEventList;
class TSuggestionSession;

// What a graph does with a log, without widgets: the list loads go into and the list shown,
// the four channel series of the current record, the steps and Go to with their messages,
// the verdict steps, the export's proposed name and the records whose pictures are read
// ahead. A graph widget shows what it holds and says its messages; tests drive it alone.
class TGraphController : public QObject {
    Q_OBJECT
public:
    // How a message is to be said: a box of information, a plain box, an error report.
    enum class TSay { Information, Plain, Error };
    Q_ENUM(TSay)

    explicit TGraphController(QObject *parent = nullptr);
    ~TGraphController() override;

    // The list the dialog loads into.
    TEventList *EventList() const { return FEventList; }
    // The list whose record is shown: the same one, unless a file loaded in the dialog was
    // then cancelled while KeepShownOnCancel is set.
    TEventList *ShownList() const { return FShownList; }
    // Off by default. When set, a file loaded in the dialog replaces what the graph shows
    // only when the dialog is confirmed; a cancel keeps the earlier file and record.
    void SetKeepShownOnCancel(bool keep) { FKeepShownOnCancel = keep; }
    bool KeepShownOnCancel() const { return FKeepShownOnCancel; }
    TReviewSession *Session() const { return FSession; }
    int RecordIndex() const { return FSession->RecordIndex(); } // 0-based, into ShownList

    TDataSeries *Series(int n) const { return FSeries[size_t(n - 1)]; } // n = 1 to 4
    const TChannelSeries &AllSeries() const { return FSeries; }
    // True while a series holds an event of the shown list.
    bool ShowsRecord() const;
    // The series emptied and switched off.
    void DetachSeries();
    // The current record's trace in its series (all switched off when there is none).
    void LoadRecordTrace();

    // Loads file into the list loads go to: in keep mode a list of its own while a record
    // is shown. A load into the shown list first emits TraceDropped (its events go). After
    // the load, a failed one too, LoadEnded is emitted; a failure is thrown on.
    void Load(const QString &file, bool readPastBadLines);
    // The dialog's list becomes the one shown, at record index.
    void TakeDialogList(int index);
    // The dialog's list was loaded again or replaced and then cancelled: true when what is
    // shown belonged to a file the list no longer holds.
    bool ShownListReloaded(const TEventList *before, quint64 generation) const;
    // The first record made current (an empty list shows none).
    void PlaceFirst();
    // The session brought up to the shown list as it is now.
    void SyncWithLog();
    // The current record made index for a print of it, the session not told to show it.
    void PlaceForPrint(int index);

    // The steps: true when the record moved (the caller shows it); else a message.
    bool NextEvent();
    bool PriorEvent();
    bool NextFish();
    bool PriorFish();
    bool FirstRecord();
    bool LastRecord();
    // Makes record index (0-based) current; false, with a message, when there is none.
    bool GoToRecord(int index);
    // A record number (from 1) or a date and time "dd/mm/yy hh:nn:ss", or a time of the
    // shown day: the index of the first event that starts at or after it; -1 with
    // message set when nothing matches.
    int FindGoTo(const QString &text, QString &message) const;
    // FindGoTo, then GoToRecord.
    bool GoTo(const QString &text);
    // The prompt of Go to Record; empty, with a message, when there is no record to go to.
    QString GoToPrompt();

    // True when path holds record index at line (0: any) as loaded in the dialog's list;
    // else a message saying the catalog is behind the log.
    bool HoldsRecord(const QString &path, int index, qint64 line);

    // The verdict of the current record through the session: NotWritten, with a message
    // when it failed; the end of the queue or of the fish is said.
    TReviewSession::TVerdictStep SetVerdict(TVerdict verdict, const std::optional<QString> &note = std::nullopt);
    // The current record's suggestion taken as its verdict, through the same transaction;
    // the row's note says "suggested" (a note of the reviewer's own stays). NotWritten when
    // there is no suggestion.
    TReviewSession::TVerdictStep TakeSuggestion();
    TSuggestionSession *Suggestions() const { return FSuggestions; }
    // The review queue chosen; false, with a message, when the filter takes no record.
    bool SetReviewQueue(const TQueueFilter &filter);
    // Undo, Redo: the record number changed, 0 when none (or it failed, with a message).
    qint64 UndoVerdict();
    qint64 RedoVerdict();

    // The export's proposed file: the log's name, the record number, the verdict and the
    // format, beside the log; empty when no record of a file is shown.
    QString ExportFileName(TTraceFormat format) const;
    // Appends the selected series to path; says why when nothing was written.
    void ExportTrace(const QString &path, TTraceFormat format);

    // The records a reviewer steps to next from the current one: the next record, then
    // the next fish when that is another.
    std::vector<int> PrefetchIndexes() const;

    // Set while the controller itself moves the session's record: the graph shows the
    // record after the step, not on the session's signal.
    bool Driving() const { return FDriving > 0; }

signals:
    void Say(TGraphController::TSay how, const QString &text);
    // Before a load into the shown list: the picture must let go of its events.
    void TraceDropped();
    // After a load: the list loaded (skipped lines may be reported); opened is false when
    // a failed load did not get as far as opening the file.
    void LoadEnded(TEventList *list, bool opened);
    // The shown list was replaced by the dialog's.
    void ShownListChanged(TEventList *list);

private:
    // The list a new load goes into; in keep mode not the one shown.
    TEventList *LoadTarget();
    // A step of the session, told not to show; false with the message when it did not move.
    template <class F> bool Step(F step, const QString &failure);
    qint64 StepVerdict(qint64 (TReviewSession::*step)());
    void Inform(const QString &text) { emit Say(TSay::Information, text); }

    TEventList *FEventList = nullptr;
    TEventList *FShownList = nullptr;
    bool FKeepShownOnCancel = false;
    TReviewSession *FSession = nullptr;
    TSuggestionSession *FSuggestions = nullptr;
    std::array<TDataSeries, 4> FSeriesData;
    TChannelSeries FSeries{};
    int FDriving = 0;
};
