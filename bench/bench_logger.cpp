// Logger benchmark: bytes of a generated counter stream (7-bit, lines ended by CR, as the
// counter sends them) processed per second by the stream logic alone and by the logger
// window with Debug on, fed in pieces of the serial input buffer's size, against a plain
// scan of the same bytes for carriage returns in the same run; then the resident memory
// of the window after a day's worth of stream with Debug on, and of the stream logic and
// the window (Debug on) after a stream that never sends a carriage return.

#include "LogGenerator.h"
#include "logger/CounterStream.h"
#include "logger/MainLoggerForm.h"

#include "logger/RawView.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {
const char *const kHelp = "Usage: bench_logger [OPTIONS]\n"
                          "\n"
                          "  --size-mb N   size of the stream for the speed figures (default 16)\n"
                          "  --day-mb N    size of the day's stream for the memory figure (default 80)\n"
                          "  --nocr-mb N   size of the stream without a carriage return (default 64)\n"
                          "  --cli PATH    accepted and ignored (scripts/bench passes it to every benchmark)\n";

using Clock = std::chrono::steady_clock;
constexpr double SerialBytesPerSecond = 960; // 9600 baud, 10 bits a character
constexpr int Piece = 406;                   // the serial input buffer

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

long ResidentKiB()
{
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (!std::strncmp(line, "VmRSS:", 6))
            kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

// The generated log in a temporary file (line ends CR LF).
std::FILE *GeneratedLog(double megabytes, std::uint64_t seed)
{
    TLogGenOptions o;
    o.Seed = seed;
    o.TargetBytes = static_cast<std::int64_t>(megabytes * 1024 * 1024);
    o.SevenBit = true;
    o.RecordEvents = false;
    std::FILE *tmp = std::tmpfile();
    if (!tmp)
        throw std::runtime_error("no temporary file");
    GenerateLog(o, tmp);
    std::rewind(tmp);
    return tmp;
}

// The counter's bytes: the generated log with its line feeds taken out.
QByteArray Stream(double megabytes, std::uint64_t seed)
{
    TLogGenOptions o;
    o.Seed = seed;
    o.TargetBytes = static_cast<std::int64_t>(megabytes * 1024 * 1024);
    o.SevenBit = true;
    o.RecordEvents = false;
    std::FILE *tmp = std::tmpfile();
    if (!tmp)
        throw std::runtime_error("no temporary file");
    GenerateLog(o, tmp);
    std::rewind(tmp);
    QByteArray out;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0)
        out.append(buf, qsizetype(n));
    std::fclose(tmp);
    out.replace("\r\n", "\r");
    return out;
}

void Report(const char *what, qsizetype bytes, double seconds, double baseline)
{
    const double rate = double(bytes) / seconds;
    std::printf("%-32s %8.3f s  %10.1f KiB/s  %8.0f x 9600 baud  %6.1f x the CR scan's time\n", what, seconds,
                rate / 1024, rate / SerialBytesPerSecond, seconds / baseline);
}
} // namespace

int main(int argc, char **argv)
{
    double sizeMb = 16, dayMb = 80, noCrMb = 64;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--size-mb" && i + 1 < argc)
            sizeMb = std::atof(argv[++i]);
        else if (a == "--day-mb" && i + 1 < argc)
            dayMb = std::atof(argv[++i]);
        else if (a == "--nocr-mb" && i + 1 < argc)
            noCrMb = std::atof(argv[++i]);
        else if (a == "--cli" && i + 1 < argc)
            ++i;
        else {
            std::fprintf(stderr, "bench_logger: unknown option %s\n%s", a.c_str(), kHelp);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The log files go to memory: the figures are of the logic, not of the disk's flushes.
    QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                          ? QStringLiteral("/dev/shm/bench_logger-XXXXXX")
                          : QDir::tempPath() + QStringLiteral("/bench_logger-XXXXXX"));
    QDir::setCurrent(dir.path()); // the window's grph.cfg goes there too

    {
        // A day at 9600 baud, read from its file piece by piece as the port hands it over.
        std::FILE *day = GeneratedLog(dayMb, 2);
        const long before = ResidentKiB();
        TfrmLogger w;
        w.SetLogFileName(dir.filePath(QStringLiteral("day.lg2")));
        w.show();
        w.SetDebug(true);
        char buf[Piece];
        QByteArray piece;
        long long total = 0, pieces = 0;
        for (;;) {
            const size_t n = std::fread(buf, 1, sizeof buf, day);
            if (n == 0)
                break;
            piece.resize(0);
            for (size_t i = 0; i < n; ++i)
                if (buf[i] != '\n')
                    piece.append(buf[i]);
            w.ReceiveBytes(piece);
            total += piece.size();
            if (++pieces % 64 == 0)
                QCoreApplication::processEvents();
            if (pieces % 4096 == 0) // the log itself lives in memory here: keep it small
                QFile::resize(dir.filePath(QStringLiteral("day.lg2")), 0);
        }
        std::fclose(day);
        QCoreApplication::processEvents();
        const long after = ResidentKiB();
        std::printf("memory: %.1f MiB of stream with Debug on: resident %.1f MiB before the window, %.1f MiB after "
                    "(%.1f MiB more); the raw view holds its last %d lines\n",
                    double(total) / (1024 * 1024), double(before) / 1024, double(after) / 1024,
                    double(after - before) / 1024, w.memRaw->LineCount());
    }

    {
        // A counter (or a line) that never sends a carriage return: what is held stays
        // bounded, in the stream logic and in the window's raw view.
        const long before = ResidentKiB();
        TCounterStream s;
        s.SetLogFileName(dir.filePath(QStringLiteral("nocr.lg2")));
        TfrmLogger w;
        w.SetLogFileName(dir.filePath(QStringLiteral("nocr-window.lg2")));
        w.show();
        w.SetDebug(true);
        QByteArray piece(Piece, 'p');
        const QByteArray first = "S 01/02/25 10:11:12  84 1 U  97\rD " + QByteArray(Piece - 34, 'p');
        const long long want = static_cast<long long>(noCrMb * 1024 * 1024);
        long long total = 0, pieces = 0;
        const auto t = Clock::now();
        for (const QByteArray *p = &first; total < want; p = &piece) {
            s.Receive(p->constData(), p->size());
            w.ReceiveBytes(*p);
            total += p->size();
            if (++pieces % 64 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const long after = ResidentKiB();
        std::printf("memory: %.1f MiB without a carriage return in %.1f s: resident %.1f MiB before, %.1f MiB after "
                    "(%.1f MiB more); the stream holds %lld bytes of the line and dropped %lld; the raw view keeps "
                    "%lld bytes of it\n",
                    double(total) / (1024 * 1024), Seconds(t, Clock::now()), double(before) / 1024,
                    double(after) / 1024, double(after - before) / 1024, static_cast<long long>(s.CurrentLine().size()),
                    static_cast<long long>(s.DroppedBytes()),
                    static_cast<long long>(w.memRaw->Line(w.memRaw->LineCount() - 1).size()));
    }

    const QByteArray stream = Stream(sizeMb, 1);
    std::printf("stream: %.1f MiB, %lld lines\n", double(stream.size()) / (1024 * 1024),
                static_cast<long long>(stream.count('\r')));

    auto t0 = Clock::now();
    long long crs = 0;
    for (const char *p = stream.constData(), *end = p + stream.size();
         (p = static_cast<const char *>(std::memchr(p, '\r', size_t(end - p)))); ++p)
        ++crs;
    const double baseline = std::max(Seconds(t0, Clock::now()), 1e-6);
    std::printf("%-32s %8.3f s  (%lld lines)\n", "baseline: scan for CR", baseline, crs);

    {
        TCounterStream s;
        s.SetLogFileName(dir.filePath(QStringLiteral("logic.lg2")));
        t0 = Clock::now();
        for (qsizetype at = 0; at < stream.size(); at += Piece)
            s.Receive(stream.constData() + at, std::min<qsizetype>(Piece, stream.size() - at));
        Report("stream logic", stream.size(), Seconds(t0, Clock::now()), baseline);
        s.FinishWrites();
        std::printf("%-32s %lld groups in %lld writes (the writer thread joins groups that wait together)\n", "",
                    static_cast<long long>(s.Groups()), static_cast<long long>(s.Writes()));
    }
    for (bool debug : {false, true}) {
        TfrmLogger w;
        w.SetLogFileName(dir.filePath(QStringLiteral("window.lg2")));
        w.show();
        w.SetDebug(debug);
        t0 = Clock::now();
        for (qsizetype at = 0; at < stream.size(); at += Piece) {
            w.ReceiveBytes(stream.mid(at, Piece));
            if ((at / Piece) % 64 == 0)
                QCoreApplication::processEvents(); // the window repaints as it would
        }
        Report(debug ? "window, Debug on" : "window, Debug off", stream.size(), Seconds(t0, Clock::now()), baseline);
        QFile::remove(dir.filePath(QStringLiteral("window.lg2")));
    }

    return 0;
}
