#pragma once

#include "eventlog/Event.h"
#include "eventlog/LogPass.h"
#include "eventlog/RecordFormat.h"
#include "eventlog/TraceFeatures.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// One event of a log as the catalog keeps it, with the features of its whole trace.
struct TIndexedEvent {
    qint64 Record = 0;       // 1-based, as the viewer numbers it
    qint64 Line = 0;         // line of the start record
    qint64 FilePos = 0;      // offset of the line after the start record
    qint64 StartSeconds = 0; // whole seconds since 30 December 1899
    int Channel = 0;
    unsigned char Direction = 0; // the letter of column 27; 0 when the line is shorter
    TEventKind Kind = TEventKind::Fish;
    bool Finished = false;
    int Conductivity = RecordFormat::NoNumber, Signal = RecordFormat::NoNumber;
    TTraceFeatures Features;
};

// Where a later pass over the same log may begin: the start of the first event whose
// trace the end of the file left open (more bytes may still continue it), or the end of
// the last complete line when every trace was closed by a finish record.
using TIndexResume = TLogResume;

// The catalog's reader: a sink of the log pass (TLogPass) from a resume point, reading
// the log as the viewer loads it: each event with its trace (continuations followed) is
// handed on in record order as soon as its trace is closed. Keeps only the events from the
// first whose trace is still open, so memory does not grow with a log whose traces end.
class TLogIndexer {
public:
    // False when the log cannot be read to its end the way the viewer reads it (the
    // failure says why); events before the failure have been handed on.
    bool Run(const QString &file, const TIndexResume &from, const std::function<void(const TIndexedEvent &)> &onEvent,
             QString &failure);

    // After Run: the end of the last complete line, lines read in all, events in all.
    qint64 BytesIndexed() const { return FBytesIndexed; }
    qint64 Lines() const { return FLines; }
    qint64 Records() const { return FRecords; }
    qint64 BytesRead() const { return FBytesIndexed - FFrom; }
    const TIndexResume &Resume() const { return FResume; }
    // Start records passed over, as the viewer reports them.
    const QStringList &Warnings() const { return FWarnings; }

private:
    struct TPending {
        TIndexedEvent Event;
        qint64 LineStart = 0;
        qint64 Next = -1; // record index of its continuation; -1 none yet
        bool Cut = false; // a start record of its channel that the load passed over ended its trace
        bool Done = false;
    };
    TPending &At(qint64 record) { return FRing[(FHead + size_t(record - FBase)) & (FRing.size() - 1)]; }
    void Push(TPending &&p);
    void Start(TIndexedEvent &&e, qint64 lineStart);
    void CloseSegment(int channel);
    void SkippedStart(std::string_view line);
    void Finish(int channel);
    void CloseChain(int channel);
    void Emit(const std::function<void(const TIndexedEvent &)> &onEvent);

    // The events not yet handed on, in record order, in a ring whose size is a power of
    // two: its slots are used again, so the pass allocates nothing per event.
    std::vector<TPending> FRing;
    size_t FHead = 0, FCount = 0;             // slot of the oldest event, events held
    qint64 FBase = 0;                         // record index of the oldest event
    std::vector<qint64> FChainAt;             // CloseChain's list, kept for its room
    qint64 FChain[5] = {-1, -1, -1, -1, -1};  // record index of the first event of each open chain
    qint64 FNewest[5] = {-1, -1, -1, -1, -1}; // record index of the newest event, while it is not finished
    qint64 FOpen[5] = {-1, -1, -1, -1, -1};   // record index of the event whose segment takes the samples
    RecordFormat::TSampleStats FStats[4];     // of the open segments (idle channels run into theirs too)
    qint64 FFrom = 0;
    qint64 FBytesIndexed = 0, FLines = 0, FRecords = 0;
    TIndexResume FResume;
    QStringList FWarnings;
};
