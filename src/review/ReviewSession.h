#pragma once

#include "review/ReviewFile.h"
#include "review/ReviewQueue.h"
#include "review/ReviewStore.h"
#include "pictures/PictureSettings.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <optional>
#include <vector>

class QFileSystemWatcher;
class QTimer;
class TEventList;

// The review state of one shown log, without widgets: the list shown, the current record,
// the verdicts of the log's review file and its picture settings, with signals for every
// change. A graph panel wires its view to one; varlune-cli uses one the same way.
//
// Every change to the review file goes through the verdict transaction (TReviewStore) and
// throws Exception with the message for the user when it fails; nothing was written then.
// The current record is an index into List() (0-based); record numbers are index + 1.
class TReviewSession : public QObject {
    Q_OBJECT
public:
    explicit TReviewSession(QObject *parent = nullptr);
    ~TReviewSession() override;

    // The list shown; not owned, it must outlive its use here. Reads the log's verdicts
    // and picture settings, then makes index the current record (emits ListChanged,
    // VerdictsChanged, PictureSettingsChanged and CurrentChanged).
    void SetList(TEventList *list, int index = 0);
    TEventList *List() const { return FList; }
    QString LogFile() const;
    // Reads verdicts and picture settings again when the list loaded another file since
    // SetList or the last Sync (the list is reloaded in place by its dialog).
    void Sync();

    int RecordIndex() const { return FRecordIndex; }
    bool HasRecord() const;
    int Count() const;
    // Makes index the current record and emits CurrentChanged (also when it stays the same:
    // it asks every view to show it). Out of the list: false, nothing changes.
    bool SetRecordIndex(int index);
    // Makes index current even when the list does not hold it (nothing is shown then).
    void Place(int index);
    // The steps; false when there is none, the current record staying.
    bool NextEvent();
    bool PriorEvent();
    bool NextFish();
    bool PriorFish();
    // The next fish after the current record that has no verdict yet.
    bool NextFishWithoutVerdict();

    // The verdicts by event index (None where there is none or the row does not fit the log).
    TVerdict Verdict(int index) const;
    const std::vector<TVerdict> &Verdicts() const { return FVerdicts; }
    // The review file's row that holds the verdict of event index (note, species, reviewer,
    // time), or null.
    const TReviewRow *Row(int index) const;
    const TReviewFile &Review() const { return FReview; }
    // Why rows of the review file are not used, as the last read found.
    const QStringList &ReviewWarnings() const { return FWarnings; }
    // Why the review file or the settings file beside the log cannot be used at all (each
    // message names its file and, where there is one, the line); empty when both can.
    const QString &Problem() const { return FProblem; }
    // Reads the review file again (another program may have written it); emits
    // VerdictsChanged when anything differs.
    void ReloadReview();

    // What SetVerdict did.
    enum class TVerdictStep { NotWritten, Saved, Stepped, NoFishLeft, QueueEnd };
    // The verdict of the current record (None clears it) through the transaction. In Review
    // Mode a verdict then steps on to the next record of the queue (Stepped), or stays at
    // its end (QueueEnd); without a queue to the next fish without one, or stays when there
    // is none left (NoFishLeft).
    // note, when given, becomes the row's note (and so the history row's).
    TVerdictStep SetVerdict(TVerdict verdict, const std::optional<QString> &note = std::nullopt);
    // Any change to the row of event index: the verdict when change.ChangeVerdict, the note
    // and species when set. Record and Line of change are filled in here.
    TVerdictOutcome Change(int index, TVerdictChange change);
    // This reviewer's last change to this log taken back, or given back, through the same
    // transaction; the record it changed becomes the current one. The record number, or 0
    // when there was nothing to take back or give back.
    qint64 Undo();
    qint64 Redo();
    // Who the changes are written as: CurrentReviewer() unless set.
    QString Reviewer() const { return FReviewer; }
    void SetReviewer(const QString &reviewer) { FReviewer = reviewer; }

    bool ReviewMode() const { return FReviewMode; }
    // Turning it on takes up the log's review queue (kept beside it, or else the fish
    // without a verdict) at the place reached: the first record there without a verdict
    // becomes the current one.
    void SetReviewMode(bool on);

    // The records Review Mode walks, in file order; a verdict in Review Mode steps to the
    // next of them. Kept with the place reached in FILE.review.ini (queue.* lines).
    const TReviewQueue &Queue() const { return FQueue; }
    // Chooses the queue by filter, keeps it and makes its first record without a verdict
    // (else its first) current. False when it takes no record; nothing changes then.
    bool SetQueue(const TQueueFilter &filter);
    // The next queued record after the current one made current (in a queue of records
    // without a verdict, the next still without one); false at the end.
    bool NextInQueue();
    // "Review: 120 of 221 fish called (54 %), 101 left"; empty without a queue.
    QString QueueProgressText() const;

    const TPictureSettings &PictureSettings() const { return FPictures; }
    // Kept beside the log when keep is set (throws Exception when that fails; the settings
    // are used all the same).
    void SetPictureSettings(const TPictureSettings &settings, bool keep);

    // Watches the review file for changes by other programs (off by default).
    void SetWatching(bool on);
    bool Watching() const { return FWatcher != nullptr; }

signals:
    void ListChanged();
    void CurrentChanged(int index);
    // The verdicts were read again or changed (also by another program).
    void VerdictsChanged();
    void ReviewModeChanged(bool on);
    // The queue was chosen, taken up or reached another place.
    void QueueChanged();
    void PictureSettingsChanged();
    // This session wrote a change of record (from 1, at line of the log) to the review
    // file: a verdict, note or species, an undo or a redo.
    void VerdictSaved(qint64 record, qint64 line);
    // Problem() became another text (it is said once, not at every read that finds it).
    void ProblemChanged(const QString &problem);

private:
    // The nearest fish after (step 1) or before (step -1) the current record; withoutVerdict:
    // one without a verdict.
    bool StepToFish(int step, bool withoutVerdict);
    // The files beside the log read again: picture settings, review file, queue.
    void ReloadLogFiles();
    // Undo or Redo of the store, and the session brought up to what it wrote.
    qint64 TakeBack(TVerdictOutcome (TReviewStore::*step)(const QString &, const QString &));
    // change: review is the file after this session's own change to the one it holds.
    void Adopt(const TReviewFile &review, bool change = false);
    void Watch();
    void LoadPictureSettings();
    void SetProblem();
    QString FProblem, FReviewProblem, FSettingsProblem;
    void FileMayHaveChanged();
    struct TStamp {
        bool Exists = false;
        qint64 Size = 0;
        QDateTime Modified;
        quint64 Inode = 0;
        bool operator==(const TStamp &) const = default;
    };
    TStamp StampNow() const;

    TEventList *FList = nullptr;
    quint64 FGeneration = 0;
    int FRecordIndex = 0;
    TReviewFile FReview;
    QStringList FWarnings;
    std::vector<TVerdict> FVerdicts;
    std::vector<int> FRows;
    TPictureSettings FPictures;
    bool FReviewMode = false;
    TReviewQueue FQueue;
    void LoadQueue();
    // In Review Mode: the queue kept (else the fish without a verdict) at the place reached.
    // move: the first record there without a verdict becomes the current one.
    void TakeUpQueue(bool move);
    // records: the queue was chosen again, its records are written too.
    void KeepQueuePlace(bool records);
    QString FReviewer;
    QFileSystemWatcher *FWatcher = nullptr;
    QTimer *FSettle = nullptr;
    TStamp FStamp;
};
