// Indexes arbitrary bytes as an event log the way the season catalog does and checks it
// against the reader's own streaming pass: the same events with the same figures. Then
// indexes a prefix of the bytes, grows the file to all of them and reads on from where the
// first pass said: the events of the two passes together must be those of one pass.

#include "catalog/LogIndexer.h"
#include "eventlog/EventStream.h"
#include "platform/Messages.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

bool Index(const TIndexResume &from, std::vector<TSeen> &out, TIndexResume *resume)
{
    TLogIndexer indexer;
    QString failure;
    const bool ok = indexer.Run(
        QString::fromStdString(gPath), from, [&](const TIndexedEvent &e) { out.push_back(From(e)); }, failure);
    if (resume)
        *resume = indexer.Resume();
    return ok;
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
    // and must still agree with the indexer, which reads line by line.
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
    std::vector<TSeen> whole;
    const bool indexed = Index(TIndexResume(), whole, nullptr);
    // The catalog takes a log only as the viewer reads it to its end.
    Check(indexed == streamed, "the index and the stream disagree on whether the log can be read");
    if (!indexed)
        return 0;
    Check(whole.size() == stream.size(), "a different number of events");
    for (std::size_t i = 0; i < whole.size(); ++i)
        Check(whole[i] == stream[i], "an event differs from the stream's");

    // Grown from a prefix: the first pass, then on from its resume point.
    const std::size_t cut = size ? size * data[0] / 256 : 0;
    if (!Write(data, cut))
        return 0;
    std::vector<TSeen> first;
    TIndexResume resume;
    if (!Index(TIndexResume(), first, &resume))
        return 0;
    if (!Write(data, size))
        return 0;
    std::vector<TSeen> rest;
    if (!Index(resume, rest, nullptr))
        return 0;
    std::vector<TSeen> joined;
    for (const TSeen &e : first)
        if (e.Record <= resume.Record)
            joined.push_back(e);
    joined.insert(joined.end(), rest.begin(), rest.end());
    Check(joined.size() == whole.size(), "grown in two passes: a different number of events");
    for (std::size_t i = 0; i < whole.size(); ++i)
        Check(joined[i] == whole[i], "grown in two passes: an event differs");
    return 0;
}
