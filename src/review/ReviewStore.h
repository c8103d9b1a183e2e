#pragma once

#include "ReviewFile.h"

#include <QString>
#include <optional>
#include <vector>

// The reviewer that rows written now name: VARLUNE_REVIEWER when it is set and not empty,
// else the account name of the effective user (as `id -un` prints it), else its number.
QString CurrentReviewer();
// Now as ISO 8601 with the local offset: 2026-12-25T10:51:35+01:00.
QString ReviewTimeNow();

// One change to a record's row of the review file.
struct TVerdictChange {
    qint64 Record = 0; // 1-based
    qint64 Line = 0;   // the record's start line in the log
    // With ChangeVerdict the verdict becomes Verdict (None clears it); without it only the
    // note and the species change.
    bool ChangeVerdict = true;
    TVerdict Verdict = TVerdict::None;
    std::optional<QString> Note;    // unset: the row's note stays
    std::optional<QString> Species; // unset: the row's species stays
};

// One line of FILE.review-history.csv: time,reviewer,record,line,old,new,note,species. old
// and new are verdict texts, empty when there was none; note and species are the row's
// after the change.
struct TReviewHistoryRow {
    QString Time;
    QString Reviewer;
    qint64 Record = 0;
    qint64 Line = 0;
    QString Old;
    QString New;
    QString Note;
    QString Species;
};

// What one transaction did.
struct TVerdictOutcome {
    bool Changed = false;   // false: the row was already so, nothing was written
    qint64 Record = 0;      // the record changed (for undo and redo: the one they found)
    TReviewFile Review;     // the review file as written (or as found when not changed)
    TReviewHistoryRow Step; // the history row appended
};

// The review files of one log: FILE.review.csv, its history FILE.review-history.csv and the
// lock FILE.review.lock. Every change runs as one transaction: an exclusive lock on the lock
// file (an open file description lock, which also holds on NFS), the review file read under
// it, the change applied, the file written whole and renamed into place, the history row
// appended and flushed to disk, the lock released. Readers take no lock. Every failure is an
// Exception whose message names the file; then nothing was written.
class TReviewStore {
public:
    explicit TReviewStore(const QString &logFile);
    const QString &LogFile() const { return FLog; }
    QString ReviewPath() const { return TReviewFile::PathFor(FLog); }
    QString HistoryPath() const { return HistoryPathFor(FLog); }
    QString LockPath() const { return LockPathFor(FLog); }
    static QString HistoryPathFor(const QString &logFile) { return logFile + QStringLiteral(".review-history.csv"); }
    static QString LockPathFor(const QString &logFile) { return logFile + QStringLiteral(".review.lock"); }
    static const char *HistoryHeader() { return "time,reviewer,record,line,old,new,note,species"; }

    // How long a transaction waits for another one to end: 10 s unless set.
    static void SetLockWaitMs(int ms);
    static int LockWaitMs();

    // The transaction for change, written as reviewer at time.
    TVerdictOutcome Change(const TVerdictChange &change, const QString &reviewer = CurrentReviewer(),
                           const QString &time = ReviewTimeNow());
    // Takes back reviewer's last change that is not taken back yet, as the history tells,
    // through the same transaction; Redo gives back the last one taken back. Changed false
    // (and Record 0) when there is nothing to take back or give back. A record that was
    // changed since is refused with a message.
    TVerdictOutcome Undo(const QString &reviewer = CurrentReviewer(), const QString &time = ReviewTimeNow());
    TVerdictOutcome Redo(const QString &reviewer = CurrentReviewer(), const QString &time = ReviewTimeNow());

    // The history as it stands (no lock): empty when there is none.
    std::vector<TReviewHistoryRow> ReadHistory() const;
    // What Undo and Redo would act on now: the records, 0 when none.
    qint64 UndoRecord(const QString &reviewer = CurrentReviewer()) const;
    qint64 RedoRecord(const QString &reviewer = CurrentReviewer()) const;

    // The history's text: its rows parsed by the header's names. Throws on a damaged one.
    static std::vector<TReviewHistoryRow> ParseHistory(const QByteArray &bytes, const QString &path);
    static QByteArray HistoryLine(const TReviewHistoryRow &row);

private:
    TVerdictOutcome Step(bool undo, const QString &reviewer, const QString &time);
    // Under the lock: reads the review file, applies the change, writes, appends history.
    TVerdictOutcome Apply(const TVerdictChange &change, const QString &reviewer, const QString &time,
                          const std::optional<QString> &expected);
    QString FLog;
};
