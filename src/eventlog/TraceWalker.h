#pragma once

#include "RecordFormat.h"

#include <QString>
#include <QtGlobal>
#include <string_view>

class TDataFile;

// The walk of traces through a log's records shared by the trace reads (TTraceReader),
// the features scan (TTraceFeatureScan) and the stream (TEventStream); the catalog's
// reader (TLogIndexer) still follows the traces with a walk of its own. A trace is an event's segment (the
// samples of its channel up to the next start or finish record of that channel) and, when
// that next record is a start record that the event's continuation (NextEventOnChannel)
// was made from, the continuation's trace. Any other start record of the channel ends the
// trace there, whether the load made an event of it or not.
//
// Readers feed it each record line with a sink that answers for the events and takes the
// results:
//   void Data(std::string_view line)    a data record: its samples go to the open segments
//   int  EventAt()                      the event made of the start record just read, or -1
//   int  Next(int event)                NextEventOnChannel
//   bool Opens(int event, int c)        a new event opens a segment of its own (a scan of
//                                       every trace) or not (a read of one trace)
//   void Continue(int from, int to, int c)  from's segment ends, its trace goes on with to
//   void End(int event, int c)          the trace whose last segment is event's ends
// (c: the channel, 1 to 4).
//   void BadStart(std::string_view)     a start record whose column 25 is not a digit
//   void BadFinish(std::string_view)    a finish record whose column 3 is no channel
class TTraceWalker {
public:
    // The event whose segment is open on channel c (1 to 4), or -1.
    int Open(int c) const { return FOpen[c]; }
    void SetOpen(int c, int event) { FOpen[c] = event; }
    bool AnyOpen() const { return FOpen[1] >= 0 || FOpen[2] >= 0 || FOpen[3] >= 0 || FOpen[4] >= 0; }

    template <class Sink> void Line(std::string_view line, Sink &sink)
    {
        switch (line[0]) {
        case 'D':
            sink.Data(line);
            break;
        case 'F': {
            const int c = RecordFormat::FinishChannel(line);
            if (c == 0)
                sink.BadFinish(line);
            else if (FOpen[c] >= 0) {
                const int o = FOpen[c];
                FOpen[c] = -1;
                sink.End(o, c);
            }
            break;
        }
        default: { // 'S'
            const int c = RecordFormat::StartChannel(line);
            if (c < 0) {
                sink.BadStart(line);
                break;
            }
            if (c < 1 || c > 4)
                break;
            const int k = sink.EventAt();
            const int o = FOpen[c];
            FOpen[c] = -1;
            if (o >= 0) {
                if (k >= 0 && sink.Next(o) == k) {
                    FOpen[c] = k;
                    sink.Continue(o, k, c);
                    break;
                }
                sink.End(o, c);
            }
            if (k >= 0 && sink.Opens(k, c))
                FOpen[c] = k;
            break;
        }
        }
    }
    // Ends every open trace (the end of the file).
    template <class Sink> void EndAll(Sink &sink)
    {
        for (int c = 1; c <= 4; ++c)
            if (FOpen[c] >= 0) {
                const int o = FOpen[c];
                FOpen[c] = -1;
                sink.End(o, c);
            }
    }

    // The next line of a trace read: over the lines the load passed over (those reported
    // as bad lines when it reads past them, and lines too long to be records). False at
    // the end of the file.
    static bool NextLine(TDataFile &reader, std::string_view &line);
    // The message of a trace read that met the end of file after endOffset bytes, short
    // of the loadedSize bytes the list was loaded from; what: the trace named.
    static QString ShortFileMessage(const QString &file, qint64 endOffset, qint64 loadedSize, const QString &what);
    // what for the trace of record index + 1, or for a trace not named.
    static QString TraceName(int index);

private:
    int FOpen[5] = {-1, -1, -1, -1, -1};
};
