// Feeds arbitrary bytes, in pieces of arbitrary size, to the counter stream logic. Beyond
// the sanitizers it checks what must hold for any stream: the log file only ever holds
// whole lines in arrival order, never more than arrived, and what is not in the file is
// still pending.

#include "logger/CounterStream.h"

#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_counterstream: %s\n", what);
        std::abort();
    }
}

// Lines the slow, obvious way: a line feed first on a line is dropped, a carriage return
// ends the line and gets a line feed, a line longer than the limit or that is no record
// (S, D or F, then a blank) is dropped whole. After
// a resynchronisation the bytes up to the first carriage return go, unless they begin a
// record: S, D or F, then a blank.
struct TReference {
    QByteArray Lines, Line;
    bool Sync = false, Fragment = false;

    void Resync()
    {
        Line.clear();
        Sync = true;
        Fragment = false;
    }
    void Byte(char c)
    {
        if (c == '\n' && Line.isEmpty() && !Fragment)
            return;
        if (Fragment) {
            if (c == '\r')
                Fragment = Sync = false;
            return;
        }
        if (Sync) {
            if (c == '\r') {
                Line.clear();
                Sync = false;
                return;
            }
            Line += c;
            const bool record = Line.at(0) == 'S' || Line.at(0) == 'D' || Line.at(0) == 'F';
            if (!record || (Line.size() == 2 && c != ' ')) {
                Line.clear();
                Fragment = true;
            } else if (Line.size() == 2) {
                Sync = false;
            }
            return;
        }
        Line += c;
        if (c == '\r') {
            const bool record = Line.size() >= 3 && Line.at(1) == ' '
                                && (Line.at(0) == 'S' || Line.at(0) == 'D' || Line.at(0) == 'F');
            if (record && Line.size() - 1 <= TCounterStream::MaxLineLength)
                Lines += Line + '\n';
            Line.clear();
        }
    }
    QByteArray Partial() const { return Line.size() <= TCounterStream::MaxLineLength ? Line : QByteArray(); }
};

QString LogPath()
{
    // tmpfs: the flush to disk after every write stays cheap.
    static const QString path = QStringLiteral("/dev/shm/fuzz_counterstream-%1.lg2").arg(getpid());
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::uint32_t seed = data[0];
    ++data;
    --size;
    QFile::remove(LogPath());

    TCounterStream s;
    s.SetLogFileName(LogPath());
    s.SetEventChannel(int(seed % 6));
    bool negative = false;
    s.OnEventsChanged = [&](int n) { negative |= n < 0; };
    s.OnRecentEvent = [](const QByteArray &t) { Check(!t.contains('\r'), "recent event holds its line end"); };
    TReference ref;
    for (std::size_t at = 0; at < size;) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(1 + (seed >> 16) % 64, size - at);
        s.Receive(reinterpret_cast<const char *>(data + at), qsizetype(piece));
        for (std::size_t i = at; i < at + piece; ++i)
            ref.Byte(char(data[i]));
        at += piece;
        // The port now and then opens again or goes away between reads.
        if ((seed >> 8) % 16 == 0) {
            s.Resynchronise();
            ref.Resync();
        }
    }
    Check(!negative && s.EventsInProgress() >= 0, "negative events in progress");
    Check(s.WaitForWrites(60000), "writes did not end");

    const QByteArray lines = ref.Lines, partial = ref.Partial();
    QByteArray written;
    QFile f(LogPath());
    if (f.open(QIODevice::ReadOnly))
        written = f.readAll();
    Check(written.size() <= lines.size(), "more written than received");
    Check(lines.startsWith(written), "written text is not what arrived, in order");
    Check(written.isEmpty() || written.endsWith("\r\n"), "written text ends inside a line");
    Check(written + s.PendingText() == lines, "pending text lost or doubled");
    Check(s.CurrentLine() == partial, "partial line differs");

    // Closing writes the rest.
    Check(s.FinishWrites(), "final write failed");
    QFile g(LogPath());
    Check((g.open(QIODevice::ReadOnly) ? g.readAll() : QByteArray()) == lines, "final write is not every whole line");
    QFile::remove(LogPath());
    return 0;
}
