// Indexes arbitrary bytes as an event log the way the season catalog does and checks it
// against the reader's own streaming pass: the same events with the same figures. The
// index is made line by line and again read ahead in blocks of a few lines, which must
// agree in everything the pass reports, failures and warnings included. Then indexes a
// prefix of the bytes, grows the file to all of them and reads on from where the first
// pass said: the events of the two passes together must be those of one pass.

#include "catalog/LogIndexer.h"
#include "eventlog/DataFile.h"
#include "eventlog/EventStream.h"
#include "platform/Messages.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
std::string gPath;

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_catalog: %s\n", what);
        std::abort();
    }
}

bool Write(const std::uint8_t *data, std::size_t size)
{
    std::FILE *f = std::fopen(gPath.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

struct TSeen {
    qint64 Record, Line, FilePos, Start;
    int Channel, Direction, Kind;
    bool Finished, Failed;
    int Samples, Max, Min, Peak;
    qint64 PeakPos;
    bool operator==(const TSeen &o) const
    {
        if (Record != o.Record || Line != o.Line || FilePos != o.FilePos || Start != o.Start || Channel != o.Channel
            || Direction != o.Direction || Kind != o.Kind || Finished != o.Finished || Failed != o.Failed)
            return false;
        if (Failed)
            return true;
        return Samples == o.Samples
               && (Samples == 0 || (Max == o.Max && Min == o.Min && Peak == o.Peak && PeakPos == o.PeakPos));
    }
};

TSeen From(const TIndexedEvent &e)
{
    const TTraceFeatures &f = e.Features;
    return {e.Record,   e.Line,   e.FilePos, e.StartSeconds, e.Channel, e.Direction, int(e.Kind),
            e.Finished, f.Failed, f.Samples, f.Max,          f.Min,     f.PeakAbs,   f.PeakPos};
}

// What one pass gives besides its events.
struct TPass {
    bool Ok = false;
    QString Failure;
    qint64 BytesIndexed = 0, Lines = 0, Records = 0;
    TIndexResume Resume;
    QStringList Warnings;
    bool operator==(const TPass &o) const
    {
        return Ok == o.Ok && Failure == o.Failure && BytesIndexed == o.BytesIndexed && Lines == o.Lines
               && Records == o.Records && Resume.Offset == o.Resume.Offset && Resume.Line == o.Resume.Line
               && Resume.Record == o.Resume.Record && Warnings == o.Warnings;
    }
};

TPass Index(const TIndexResume &from, std::vector<TSeen> &out)
{
    TLogIndexer indexer;
    TPass pass;
    pass.Ok = indexer.Run(
        QString::fromStdString(gPath), from, [&](const TIndexedEvent &e) { out.push_back(From(e)); }, pass.Failure);
    pass.BytesIndexed = indexer.BytesIndexed();
    pass.Lines = indexer.Lines();
    pass.Records = indexer.Records();
    pass.Resume = indexer.Resume();
    pass.Warnings = indexer.Warnings();
    return pass;
}

void NoReadAhead()
{
    TDataFile::SetReadAheadLimits(std::numeric_limits<qint64>::max(), TDataFile::ReadAheadBlock);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    gPath = std::string(dir) + "/fuzz_catalog-" + std::to_string(getpid()) + ".lg2";
    SetMessageResponder([](const TMessageRequest &) { return int(mrOk); });
    std::atexit([] { unlink(gPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!Write(data, size))
        return 0;
    std::vector<TSeen> stream;
    // The stream reads ahead, in blocks of a few lines (their size drawn from the input),
    // and must still agree with the indexer reading line by line.
    TDataFile::SetReadAheadLimits(0, 16 + qint64(size % 251), 1 + int(size % 3));
    TEventStream s;
    s.SetFeatures(true);
    s.OnEvent = [&](const TStreamedEvent &e) {
        const TTraceFeatures &f = *e.Features;
        stream.push_back({e.Event.Index() + 1, e.Event.LineNo(), e.Event.FilePos(),
                          qint64(std::llround(e.Event.StartTime() * 86400.0)), e.Event.Channel(),
                          int(static_cast<unsigned char>(e.Event.Direction())), int(e.Event.Kind()), e.Event.Finished(),
                          f.Failed, f.Samples, f.Max, f.Min, f.PeakAbs, f.PeakPos});
    };
    QString failure;
    const bool streamed = s.Run(QString::fromStdString(gPath), failure);

    // The indexer line by line, without the read-ahead.
    NoReadAhead();
    std::vector<TSeen> whole;
    const TPass plain = Index(TIndexResume(), whole);
    // The catalog takes a log only as the viewer reads it to its end.
    Check(plain.Ok == streamed, "the index and the stream disagree on whether the log can be read");
    if (plain.Ok) {
        Check(whole.size() == stream.size(), "a different number of events");
        for (std::size_t i = 0; i < whole.size(); ++i)
            Check(whole[i] == stream[i], "an event differs from the stream's");
    }

    // Read ahead in blocks of another size: every figure, warning and failure as line by
    // line, whether the log can be read or not.
    const qint64 block = 16 + qint64((size / 3) % 509);
    const int threads = 1 + int((size / 5) % 3);
    TDataFile::SetReadAheadLimits(0, block, threads);
    std::vector<TSeen> ahead;
    const TPass read = Index(TIndexResume(), ahead);
    Check(read == plain, "read ahead: the pass's figures, warnings or failure differ");
    Check(ahead.size() == whole.size(), "read ahead: a different number of events");
    for (std::size_t i = 0; i < whole.size(); ++i)
        Check(ahead[i] == whole[i], "read ahead: an event differs");
    if (!plain.Ok)
        return 0;

    // Grown from a prefix: the first pass, then on from its resume point, which is
    // mid-file, both read ahead.
    const std::size_t cut = size ? size * data[0] / 256 : 0;
    if (!Write(data, cut))
        return 0;
    std::vector<TSeen> first;
    const TPass head = Index(TIndexResume(), first);
    if (!head.Ok)
        return 0;
    if (!Write(data, size))
        return 0;
    std::vector<TSeen> rest;
    const TPass tail = Index(head.Resume, rest);
    // Line by line from the same point: the same.
    NoReadAhead();
    std::vector<TSeen> restPlain;
    Check(Index(head.Resume, restPlain) == tail, "read ahead from a resume point: the pass differs");
    Check(restPlain.size() == rest.size(), "read ahead from a resume point: a different number of events");
    for (std::size_t i = 0; i < rest.size(); ++i)
        Check(rest[i] == restPlain[i], "read ahead from a resume point: an event differs");
    if (!tail.Ok)
        return 0;
    std::vector<TSeen> joined;
    for (const TSeen &e : first)
        if (e.Record <= head.Resume.Record)
            joined.push_back(e);
    joined.insert(joined.end(), rest.begin(), rest.end());
    Check(joined.size() == whole.size(), "grown in two passes: a different number of events");
    for (std::size_t i = 0; i < whole.size(); ++i)
        Check(joined[i] == whole[i], "grown in two passes: an event differs");
    return 0;
}
