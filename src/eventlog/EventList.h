#pragma once

#include "DataFile.h"
#include "Event.h"
#include "RecordFormat.h"
#include "platform/Notify.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <deque>
#include <functional>
#include <string_view>

// A line of a log that a load passed over, with the message it was reported with.
struct TSkippedLine {
    qint64 LineNo = 0;
    QString Message;
};

// The events of one loaded log in file order. Captions are formatted when asked for;
// the samples stay in the file and are read again through DataFile().
class TEventList : public QObject {
    Q_OBJECT
public:
    explicit TEventList(QObject *owner = nullptr);
    ~TEventList() override;

    const QString &Filename() const { return FFilename; }
    void SetFilename(const QString &name) { FFilename = name; }
    TDataFile *DataFile() const { return FDataFile; }
    qint64 FileSize() const { return FDataFile->FileSize(); }
    qint64 FilePos() const { return FDataFile->FilePos(); }
    // Bytes the last load read; a trace read that finds the file shorter fails.
    qint64 LoadedSize() const { return FLoadedSize; }

    int Count() const { return FBase + int(FEvents.size()); }
    // Event i, FirstHeld() <= i < Count(); stays valid until the next Clear or load (or
    // until it is released).
    TEvent *Event(int i) { return &FEvents[size_t(i - FBase)]; }
    const TEvent *Event(int i) const { return &FEvents[size_t(i - FBase)]; }

    // A pass that hands each event on as it completes (TEventStream) releases the events
    // it is done with, so the list holds only those from FirstHeld() on; Count() and the
    // kind counts still cover every event read. 0 for a list that releases nothing.
    int FirstHeld() const { return FBase; }
    // Drops the events before index (they must be final).
    void ReleaseBefore(int index);
    // Nothing read later can change event i's fields (Finished, NextEventOnChannel): a
    // finish record closed it, or a later event of its channel exists.
    bool IsFinal(int i) const
    {
        const TEvent &e = FEvents[size_t(i - FBase)];
        return e.Finished() || e.FNextOnChannel >= 0;
    }
    // "dd/mm/yy hh:nn:ss Ch n Dir  Kind" with the display separators.
    QString Caption(int i) const;
    QString Caption(int i, QChar dateSep, QChar timeSep) const;
    static QString Caption(const TEvent &e, QChar dateSep, QChar timeSep);
    // The caption written to out, which has room for CaptionMax bytes; returns its length.
    static constexpr int CaptionMax = 40;
    static int CaptionTo(char *out, const TEvent &e, char dateSep, char timeSep);

    int KindCount(TEventKind kind) const { return FKindCount[int(kind)]; }
    // The event that continues event i's trace, or -1.
    int NextEventOnChannel(int i) const;
    // The event whose segment event i's trace goes on with when it is read: the
    // continuation, unless a start record of the channel that the load could not read
    // lies before it and ends the trace there (-1 then). For showing a chain's segments.
    int TraceNext(int i) const
    {
        return i >= FBase && i < Count() && FEvents[size_t(i - FBase)].FCut ? -1 : NextEventOnChannel(i);
    }

    bool IsLoading() const { return FLoading; }
    // Grows by one at every load, so holders of events can tell that theirs are gone.
    quint64 Generation() const { return FGeneration; }

    void Clear();
    void Load();
    void LoadFromFile(const QString &name);
    // LoadFromFile that says why it failed instead of throwing; what was read stays.
    bool TryLoadFromFile(const QString &name, QString &failure);
    void AddEvent(std::string_view startRecord);
    void FinishEvent(std::string_view finishRecord);
    void DoProgress();

    // Off by default: a malformed line (columns 1 and 2, a finish record's channel) then
    // no longer ends the load but is reported and passed over, like a bad start record.
    bool ReadPastBadLines() const { return FReadPastBadLines; }
    void SetReadPastBadLines(bool on) { FReadPastBadLines = on; }
    // The first lines the last load passed over (MaxKeptSkippedLines at most), in file
    // order, and how many it passed over in all.
    static constexpr qsizetype MaxKeptSkippedLines = 1000;
    const QVector<TSkippedLine> &SkippedLines() const { return FSkipped; }
    qint64 SkippedCount() const { return FSkippedCount; }
    // The user asked, in one of the load's boxes, to see no more of them.
    bool BadLinesSilenced() const { return FSilenced; }
    // On: every load is silenced from its start (a load on a worker thread shows no box);
    // the lines are still kept in SkippedLines.
    void SetQuiet(bool on) { FQuiet = on; }
    // The text of a check box under each bad-line box of a load.
    static QString SilenceText() { return QStringLiteral("Do not show again during this load"); }

    TNotifyEvent OnProgress; // while a file loads: at every finish record and once at the end
    TNotifyEvent OnAddItem;  // after each event is added
    // Every record line the load reads, after the load acted on it (a start record's event,
    // when one was made, is the newest); valid only during the call. For work that wants
    // the load's one pass over the file.
    std::function<void(std::string_view line)> OnLine;
    // Off: OnLine is not called for data records, which the load then passes over in
    // bulk (TDataFile::SkipDataLines).
    bool OnLineTakesData = true;
    // With OnLineTakesData off: the samples of the data records passed over in bulk are
    // folded into these four figures, one per channel (TDataFile::FoldDataLines); data
    // records the reader meets one by one still go to OnLine.
    RecordFormat::TSampleStats *FoldSamples = nullptr;

private:
    void FinishAllChannels();
    // A start record the load skipped ends the trace open on its channel.
    void CutTrace(std::string_view startRecord);
    // Shows the message (unless silenced) and keeps the line in SkippedLines.
    void ReportBadLine(const QString &message, qint64 lineNo);
    // The same for a bad start record: prefix, the line and " at line " n.
    void ReportBadStart(const char *prefix, std::string_view line, qint64 lineNo);
    // A start record as the pass made it: event, or null with fault.
    void AddEvent(std::string_view startRecord, const TEvent *event, TStartFault fault);

    QString FFilename;
    TDataFile *FDataFile;
    std::deque<TEvent> FEvents;
    int FBase = 0; // index of FEvents.front()
    int FKindCount[3] = {0, 0, 0};
    int FNewest[5] = {-1, -1, -1, -1, -1}; // newest event of each channel
    int FYear;
    qint64 FLoadedSize = 0;
    bool FLoading = false;
    quint64 FGeneration = 0;
    bool FReadPastBadLines = false;
    bool FSilenced = false;
    bool FQuiet = false;
    QVector<TSkippedLine> FSkipped;
    qint64 FSkippedCount = 0;
};
