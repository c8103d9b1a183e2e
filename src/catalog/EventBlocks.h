#pragma once

#include "eventlog/Event.h"

#include <QByteArray>
#include <vector>

// One event as the catalog stores it.
struct TStoredEvent {
    qint64 Record = 0, Line = 0, FilePos = 0, Start = 0; // Start: whole seconds since 30 December 1899
    int Channel = 0;
    unsigned char Direction = 0;
    TEventKind Kind = TEventKind::Fish;
    bool Finished = false;
    int Samples = 0; // -1: the trace could not be read to its end
    // Events of its log just before it, in the same second, with the same channel,
    // direction, kind and samples: tells such events apart when logs are matched.
    int Nth = 0;
    bool Figures = false; // Samples > 0: the figures below hold
    int Max = 0, Min = 0, PeakAbs = 0;
    qint64 PeakPos = 0;
    // The start record's numbers (RecordFormat::NoNumber: none) and the record this fish
    // may be a ghost of (TGhostRule; 0: none). Blocks of the first format hold none.
    int Conductivity = -32768, Signal = -32768;
    qint64 GhostOf = 0;
};

// A log's events are stored some sixteen thousand to a row: one row costs the database more
// than the events' bytes, so a season's millions of events go in as fast as they are read.
// Each event takes some 11 bytes: differences to the event before it, as variable-length
// numbers.
namespace EventBlocks {
// Events of one log with consecutive records.
QByteArray Encode(const TStoredEvent *events, size_t count);
// False when body does not hold count events (a damaged catalog); records from firstRecord.
bool Decode(const QByteArray &body, qint64 firstRecord, qint64 count, std::vector<TStoredEvent> &events);
} // namespace EventBlocks
