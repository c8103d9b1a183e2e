#pragma once

#include "eventlog/Event.h"
#include "ReviewFile.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class TEventList;

// Which records a review walks. Every condition set must hold; an empty filter takes
// every record.
struct TQueueFilter {
    enum class TDirection { Any, Up, Down };

    std::vector<int> Channels;              // 1 to 4; empty: every channel
    TDirection Direction = TDirection::Any; // of fish: a record without that direction is left out
    std::optional<TEventKind> Kind;
    std::optional<TDateTime> From, To; // start times, both ends included
    bool Unreviewed = false;           // only records without a verdict
    bool Disagree = false;             // only verdicts that contradict the counter's call
    bool Ghosts = false;               // only possible ghosts (TGhostRule)
    std::optional<std::pair<int, int>> Signal; // signal sizes, both ends included

    // Review Mode's own queue: the fish without a verdict.
    static TQueueFilter FishWithoutVerdict();

    // ghost: the event is a possible ghost (asked only when Ghosts is set).
    bool Matches(const TEvent &e, TVerdict verdict, bool ghost = false) const;
    bool operator==(const TQueueFilter &) const = default;
    // What it takes, in words: "fish on channels 1, 3 without a verdict", "every record".
    QString Describe() const;
};

// A verdict contradicts the counter when it gives a fish another direction than the
// counter's, calls a fish what the counter did not call one, or says not-fish of a fish.
bool VerdictDisagrees(const TEvent &e, TVerdict verdict);

// "YYYY-MM-DD HH:MM:SS", the seconds or the whole time optional (a date alone is its
// first second as a start, its last as an end). False when it is no such moment.
bool ParseQueueTime(const QString &text, bool endOfDay, TDateTime &result);
// "LO-HI": a range of signal sizes, both ends included (false on anything else).
bool ParseSignalRange(const QString &text, std::pair<int, int> &range);

// The records of a log that a review walks, in file order, chosen once by a filter and
// kept as chosen: a verdict given on the way does not take a record out, so the progress
// reads "120 of 221 called". Widget-free: the viewer and varlune-cli share it.
class TReviewQueue {
public:
    // Chooses from list with the verdicts by event index (shorter: None for the rest).
    // previous: the queue this one replaces; with the same filter its called records stay
    // in as called, so that a rebuilt queue goes on counting where it was.
    void Build(const TEventList &list, const std::vector<TVerdict> &verdicts, const TQueueFilter &filter,
               const TReviewQueue *previous = nullptr);

    const TQueueFilter &Filter() const { return FFilter; }
    // Event indexes (0-based), ascending.
    const std::vector<int> &Records() const { return FRecords; }
    int Count() const { return int(FRecords.size()); }
    bool IsEmpty() const { return FRecords.empty(); }
    bool Contains(int index) const;

    // The first queued record after index (-1: from the start), or -1 at the end.
    int NextAfter(int index) const;
    // The last queued record before index, or -1.
    int PriorBefore(int index) const;
    // The first queued record from index on that has no verdict, else -1.
    int FirstOpenFrom(int index, const std::vector<TVerdict> &verdicts) const;

    // The place reached: the event index the review stood on last, or -1.
    int Place() const { return FPlace; }
    void SetPlace(int index) { FPlace = index; }

    // Called in this queue: a record with a verdict, except in a queue of disagreements,
    // where a record counts once a verdict is given to it here (its old one is what is in
    // question). Confirm records such a verdict; false when it was already counted.
    bool IsCalled(int index, const std::vector<TVerdict> &verdicts) const;
    bool Confirm(int index);

    struct TProgress {
        int Total = 0, Called = 0;
        int Left() const { return Total - Called; }
        int Percent() const { return Total > 0 ? int(qint64(Called) * 100 / Total) : 0; }
    };
    TProgress Progress(const std::vector<TVerdict> &verdicts) const;
    // "Review: 120 of 221 fish called (54 %), 101 left"; "records" unless only fish are taken.
    QString ProgressText(const std::vector<TVerdict> &verdicts) const;

    // Kept beside the log: the filter and the place in FILE.review.ini as queue.* lines (the
    // file's other lines stay), the records in FILE.review.queue, so that the settings stay
    // small at any log size.
    static QString FileFor(const QString &logFile);
    static QString RecordsFileFor(const QString &logFile);
    static constexpr qint64 RecordsFileMaxBytes = qint64(256) << 20;
    // False when the file has no queue (or none that fits list: records past its end are
    // dropped, a queue with none left is none). Warnings name what was passed over.
    bool Load(const QString &logFile, const TEventList &list, QStringList &warnings);
    // Throws Exception when a file cannot be written. SavePlace writes the settings' lines
    // alone: for a step, which leaves the records as they are.
    void Save(const QString &logFile) const;
    void SavePlace(const QString &logFile) const;
    // The queue.* lines (records: with queue.records too, as the records file holds them),
    // and reading them from a file's text.
    QByteArray Lines(bool records = true) const;
    bool Parse(const QByteArray &text, int recordCount, QStringList &warnings);

private:
    void SaveRecords(const QString &logFile) const;
    QByteArray RecordsLines() const;

    TQueueFilter FFilter;
    std::vector<int> FRecords;
    std::vector<int> FHad;       // of a queue of disagreements: its records when chosen
    std::vector<int> FConfirmed; // of those, the ones given a verdict in this queue
    int FPlace = -1;
};

// The filter of command-line options: --channel N[,N...], --direction up|down, --kind
// fish|event|dummy, --from and --to "YYYY-MM-DD HH:MM:SS", --unreviewed, --disagree,
// --ghosts, --signal LO-HI. The
// arguments that are no option go to rest. False with the reason on a bad option.
bool ParseQueueArgs(const QStringList &args, TQueueFilter &filter, QStringList &rest, QString &error);

// "1-5,8,10-12" for ascending record numbers, and back (false on anything else).
QByteArray RecordRanges(const std::vector<int> &indexes);
bool ParseRecordRanges(const QByteArray &text, int recordCount, std::vector<int> &indexes);
