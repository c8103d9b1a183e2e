// Loads arbitrary bytes as an event log (reading ahead) and walks every continuation link. Beyond the
// sanitizers, it checks what must hold for any input: counts add up, links point forward
// to the same channel, and an unfinished event always has a continuation.

#include "eventlog/EventList.h"
#include "eventlog/TraceReader.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
std::string gPath;
long gBoxes = 0;

void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_eventlist: %s\n", what);
        std::abort();
    }
}
// The reader and loader written the slow, obvious way: one byte at a time, one record
// at a time. The buffered reader must agree with it on every input.
struct TRefEvent {
    int LineNo;
    qint64 FilePos;
    int Channel;
    char Direction;
    int Kind;
    bool Finished;
};

struct TRefLoad {
    std::vector<TRefEvent> Events;
    long Boxes = 0;
    bool Failed = false;
    std::string Failure; // the message, when the reader names it exactly
};

TRefLoad ReferenceLoad(const std::uint8_t *data, std::size_t size, int year)
{
    TRefLoad r;
    int newest[5] = {-1, -1, -1, -1, -1};
    std::size_t pos = 0;
    int lineNo = 0;
    auto fail = [&](std::string message) {
        r.Failed = true;
        r.Failure = std::move(message);
    };
    while (!r.Failed) {
        ++lineNo;
        std::string line;
        bool complete = false, eof = false, tooLong = false;
        while (!complete && !r.Failed) {
            if (pos >= size) {
                eof = true;
                break;
            }
            const char ch = char(data[pos++]);
            if (line.size() == 0 && ch != 'S' && ch != 'D' && ch != 'F')
                fail("Invalid file format: " + std::string(1, ch) + " found in col 1 in line "
                     + std::to_string(lineNo));
            else if (line.size() == 1 && ch != ' ')
                fail("Invalid file format: non-space char found in col 2 in line " + std::to_string(lineNo));
            else if (ch == '\r') {
                if (pos >= size) {
                    eof = true;
                    break;
                }
                const char ch2 = char(data[pos++]);
                if (ch2 == '\n' || ch2 == '\0')
                    complete = true;
                else
                    line += std::string{'\r', ch2};
            } else
                line += ch;
            if (!complete && line.size() > std::size_t(TDataFile::MaxLineLength)) {
                // Longer than the format allows: passed over up to its line end, one box.
                tooLong = true;
                while (!complete && pos < size) {
                    if (char(data[pos++]) != '\r' || pos >= size)
                        continue;
                    const char ch2 = char(data[pos++]);
                    complete = ch2 == '\n' || ch2 == '\0';
                }
                if (!complete)
                    eof = true;
                break;
            }
        }
        if (tooLong) {
            ++r.Boxes; // also when the end of the file cut it short
            if (eof)
                break;
            continue;
        }
        if (eof || r.Failed)
            break;
        auto column = [&](std::size_t c) { return c <= line.size() ? line[c - 1] : '\0'; };
        if (line[0] == 'S') {
            TDateTime when;
            const std::string date = line.substr(2, 17);
            const int ch = line.size() >= 25 ? line[24] - '0' : 0;
            if (!TryParseFixedDateTime(date.data(), qsizetype(date.size()), when, year) || ch < 1 || ch > 4) {
                ++r.Boxes;
                continue;
            }
            const char dir = column(27);
            const int kind = column(32) == '*' ? 2 : dir == 'E' ? 1 : 0;
            newest[ch] = int(r.Events.size());
            r.Events.push_back({lineNo, qint64(pos), ch, dir, kind, false});
        } else if (line[0] == 'F') {
            const char c = column(3);
            if (c < '1' || c > '4') {
                fail("Invalid channel number " + (line.size() >= 3 ? std::string(1, c) : std::string()) + " in line "
                     + std::to_string(lineNo));
                break;
            }
            if (newest[c - '0'] >= 0)
                r.Events[std::size_t(newest[c - '0'])].Finished = true;
        }
    }
    for (int c = 1; c <= 4; ++c)
        if (newest[c] >= 0)
            r.Events[std::size_t(newest[c])].Finished = true;
    return r;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    gPath = std::string(dir) + "/fuzz_eventlist-" + std::to_string(getpid()) + ".lg2";
    SetMessageResponder([](const TMessageRequest &) {
        ++gBoxes;
        return int(mrOk);
    });
    std::atexit([] { unlink(gPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::FILE *f = std::fopen(gPath.c_str(), "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written)
        return 0;

    // Read ahead in blocks of a few lines, their size drawn from the input: the load must
    // still agree with the byte-by-byte reading.
    TDataFile::SetReadAheadLimits(0, 16 + qint64(size % 251), 1 + int(size % 3));
    TEventList list;
    bool failed = false;
    QString failure;
    const long boxesBefore = gBoxes;
    try {
        list.LoadFromFile(QString::fromStdString(gPath));
    } catch (const Exception &e) {
        failed = true;
        failure = e.Message();
    }

    const TRefLoad ref = ReferenceLoad(data, size, CurrentYear());
    Check(failed == ref.Failed, "the load failed where the byte-by-byte reading does not, or the other way");
    if (failed && !ref.Failure.empty())
        Check(failure == QString::fromLatin1(ref.Failure.data(), qsizetype(ref.Failure.size())),
              "failure message differs");
    Check(gBoxes - boxesBefore == ref.Boxes, "message boxes differ");
    Check(list.Count() == int(ref.Events.size()), "event count differs");
    for (int i = 0; i < list.Count(); ++i) {
        const TEvent *e = list.Event(i);
        const TRefEvent &r = ref.Events[std::size_t(i)];
        Check(e->LineNo() == r.LineNo && e->FilePos() == r.FilePos, "line or position differs");
        Check(e->Channel() == r.Channel && e->Direction() == r.Direction && int(e->Kind()) == r.Kind, "fields differ");
        Check(e->Finished() == r.Finished, "finished flag differs");
    }

    const int n = list.Count();
    Check(list.FileSize() == qint64(size), "FileSize differs from the input size");
    Check(list.KindCount(TEventKind::Fish) + list.KindCount(TEventKind::Event) + list.KindCount(TEventKind::Dummy) == n,
          "kind counts do not add up");
    int previousLine = 0;
    for (int i = 0; i < n; ++i) {
        const TEvent *e = list.Event(i);
        Check(e->Index() == i, "Index is not the position");
        Check(e->Channel() >= 1 && e->Channel() <= 4, "channel out of range");
        Check(e->LineNo() > previousLine, "line numbers do not increase");
        Check(e->FilePos() > 0 && e->FilePos() <= qint64(size), "FilePos outside the file");
        previousLine = e->LineNo();
        const int next = list.NextEventOnChannel(i);
        list.Caption(i, QLatin1Char('/'), QLatin1Char(':'));
        if (next < 0)
            continue;
        Check(!e->Finished(), "a finished event has a continuation");
        Check(next > i && next < n, "continuation does not point forward");
        Check(list.Event(next)->Channel() == e->Channel(), "continuation on another channel");
        for (int j = i + 1; j < next; ++j)
            Check(list.Event(j)->Channel() != e->Channel(), "continuation skips an event of the channel");
    }
    // Every event left open must have been continued: the load finishes the newest
    // event of each channel at its end.
    for (int i = 0; i < n; ++i)
        if (!list.Event(i)->Finished())
            Check(list.NextEventOnChannel(i) >= 0, "unfinished event without a continuation");

    // The trace of every event: the samples passed equal the segment counts stored, and
    // each segment counted on its own gives its event's SampleCount.
    TDataFile *df = list.DataFile();
    for (int i = 0; i < n; ++i) {
        TEvent *e = list.Event(i);
        long passed = 0;
        try {
            TTraceReader(list).FillSeries(e->Channel(), e, [&](int value) {
                Check(value >= -128 && value <= 127, "sample out of range");
                ++passed;
            });
        } catch (const Exception &) {
            continue;
        }
        long stored = 0;
        bool counted = true;
        for (int j = i; j >= 0; j = list.TraceNext(j)) {
            stored += list.Event(j)->SampleCount();
            try {
                Check(TTraceReader(list).CountSamples(e->Channel(), list.Event(j)->FilePos())
                          == list.Event(j)->SampleCount(),
                      "CountSamples differs from the SampleCount FillSeries stored");
            } catch (const Exception &) {
                counted = false;
            }
        }
        if (counted)
            Check(stored == passed, "segment counts do not add up to the samples passed");
    }
    return 0;
}
