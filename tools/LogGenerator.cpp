#include "LogGenerator.h"

#include "eventlog/RecordFormat.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

constexpr int TicksPerSecond = 25;
constexpr int MaxLine = 255;

// splitmix64: the same sequence on every platform and library, unlike std distributions.
class TRandom {
public:
    explicit TRandom(std::uint64_t seed) : FState(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Real() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    bool Chance(double p) { return Real() < p; }
    // lo to hi inclusive
    std::int64_t Range(std::int64_t lo, std::int64_t hi)
    {
        return lo + std::int64_t(Next() % std::uint64_t(hi - lo + 1));
    }
    double Exponential(double mean) { return -std::log(1.0 - Real()) * mean; }

private:
    std::uint64_t FState;
};

// Days since 1 January 1970 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int &y, int &m, int &d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = int(z - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int(yoe + era * 400) + (m <= 2);
}

struct TChannel {
    bool Active = false;
    std::int64_t NextStart = 0; // tick at which the next chain may start
    std::int64_t Remaining = 0; // samples still to come in this segment
    std::int64_t SegLen = 0, SegPos = 0;
    int SegmentsLeft = 0; // further start records of this chain
    int ChainLength = 0;
    int ChainKind = 0;
    char ChainDirection = 'U';
    std::int64_t Event = -1;                // index of the event of the current segment
    std::int64_t Samples = 0, ValueSum = 0; // of the current segment
    // shape of the current segment
    int Kind = 0;
    char Direction = 'U';
    double Amplitude = 0, Drift = 0;
};

class TGenerator {
public:
    TGenerator(const TLogGenOptions &o, std::FILE *out) : FOpt(o), FOut(out), FRand(o.Seed)
    {
        if (o.TargetEvents <= 0 && o.TargetBytes <= 0)
            throw std::runtime_error("the log needs a size or an event count");
        FMaxTrace = std::max(1, o.MaxTrace);
        double mean = o.MeanTrace;
        if (mean <= 0) {
            mean = 150;
            if (o.TargetEvents > 0 && o.TargetBytes > 0)
                mean = (double(o.TargetBytes) / double(o.TargetEvents) - 38.0) / 2.05;
        }
        FMeanTrace = std::clamp(mean, 3.0, std::max(3.0, FMaxTrace / 2.0));
        FLongMean = 0.625 * FMaxTrace;
        FLongChance = FMaxTrace >= 200 ? std::min(0.02, 0.3 * FMeanTrace / FLongMean) : 0.0;
        FShortMean = (FMeanTrace - FLongChance * FLongMean) / (1.0 - FLongChance);

        double events = double(o.TargetEvents);
        if (events <= 0)
            events = double(o.TargetBytes) / (38.0 + 2.05 * FMeanTrace);
        const double chains = std::max(1.0, events / 1.1);
        // Mean idle time of one channel between its chains, so the log spans about SpanDays.
        const double gap = std::max(1.0, 4.0 * o.SpanDays * 86400.0 / chains);
        FPauseMean = 2 * 86400.0;
        FPauseChance = std::min(0.5, 0.2 * gap / FPauseMean);
        FGapMean = std::max(5.0, (0.8 * gap - 0.35 * 7.5) / 0.65);

        FEpochDays = DaysFromCivil(o.StartYear, o.StartMonth, o.StartDay);
        FClock = std::int64_t(o.StartHour) * 3600 * TicksPerSecond;
        for (TChannel &c : FChan)
            c.NextStart = FClock + NextGap();
        FBuf.reserve(1 << 20);
        OpenDataLine();
    }

    TLogGenSummary Run()
    {
        for (;;) {
            int active = 0;
            for (int c = 0; c < 4; ++c)
                if (FChan[c].Active && FChan[c].Remaining == 0)
                    EndSegment(c);
            for (int c = 0; c < 4; ++c)
                if (!FChan[c].Active && FClock >= FChan[c].NextStart && MayStart())
                    StartChain(c);
            for (int c = 0; c < 4; ++c) {
                if (!FChan[c].Active)
                    continue;
                ++active;
                if (FChan[c].Remaining > 0)
                    AddSample(c);
            }
            FS.MaxConcurrent = std::max(FS.MaxConcurrent, active);
            if (active > 0) {
                ++FClock;
                continue;
            }
            FlushDataLine();
            if (!MayStart())
                break;
            std::int64_t next = FChan[0].NextStart;
            for (const TChannel &c : FChan)
                next = std::min(next, c.NextStart);
            FClock = std::max(FClock + 1, next);
        }
        FlushDataLine();
        Flush();
        FS.SpanDays = double(FLastStartTick - FFirstStartTick) / (86400.0 * TicksPerSecond);
        for (const TLogGenEvent &e : FS.EventList)
            if (e.Next >= 0)
                ++FS.ContinuedEvents;
        if (!FOpt.RecordEvents)
            FS.ContinuedEvents = FContinued;
        return std::move(FS);
    }

private:
    double NextGap()
    {
        double s = FRand.Chance(0.35) ? FRand.Real() * 15.0 : FRand.Exponential(FGapMean);
        if (FRand.Chance(FPauseChance))
            s += FRand.Exponential(FPauseMean); // the counter was off or the river quiet
        return s * TicksPerSecond;
    }

    bool MayStart() const
    {
        if (FOpt.TargetEvents > 0 && FPlanned >= FOpt.TargetEvents)
            return false;
        if (FOpt.TargetBytes > 0 && FS.Bytes + std::int64_t(FBuf.size()) >= FOpt.TargetBytes)
            return false;
        return true;
    }

    std::int64_t SegmentLength(bool continuation)
    {
        if (continuation && FRand.Chance(0.02))
            return 0;
        double n;
        if (FRand.Chance(FLongChance))
            n = FMaxTrace / 4.0 + FRand.Real() * (FMaxTrace - FMaxTrace / 4.0);
        else
            n = 1.0 + FRand.Exponential(std::max(0.5, FShortMean - 1.0));
        return std::clamp<std::int64_t>(std::int64_t(n), 1, FMaxTrace);
    }

    void PickKind(int &kind, char &dir)
    {
        const double r = FRand.Real();
        if (r < 0.72) {
            kind = 0;
            dir = FRand.Chance(0.55) ? 'U' : 'D';
        } else if (r < 0.90) {
            kind = 1;
            dir = 'E';
        } else {
            kind = 2;
            const double d = FRand.Real();
            dir = d < 0.6 ? 'E' : d < 0.8 ? 'U' : 'D';
        }
    }

    void StartChain(int c)
    {
        TChannel &ch = FChan[c];
        int length = 1;
        const double r = FRand.Real();
        if (r < 0.007)
            length = int(FRand.Range(4, 6));
        else if (r < 0.027)
            length = 3;
        else if (r < 0.087)
            length = 2;
        if (FOpt.TargetEvents > 0)
            length = int(std::min<std::int64_t>(length, FOpt.TargetEvents - FPlanned));
        FPlanned += length;
        for (const TChannel &o : FChan)
            if (o.Active) {
                ++FS.OverlappedEvents;
                break;
            }
        ch.Active = true;
        ch.ChainLength = length;
        ch.SegmentsLeft = length - 1;
        if (length > 1)
            ++FS.Chains;
        FS.LongestChain = std::max(FS.LongestChain, length);
        PickKind(ch.ChainKind, ch.ChainDirection);
        BeginSegment(c, false);
        // Fish pass in groups: sometimes wake another channel within a few seconds.
        if (FRand.Chance(0.25)) {
            TChannel &o = FChan[FRand.Range(0, 3)];
            if (!o.Active)
                o.NextStart = std::min(o.NextStart, FClock + FRand.Range(0, 3 * TicksPerSecond));
        }
    }

    void BeginSegment(int c, bool continuation)
    {
        TChannel &ch = FChan[c];
        if (continuation && FRand.Chance(0.3))
            PickKind(ch.Kind, ch.Direction);
        else {
            ch.Kind = ch.ChainKind;
            ch.Direction = ch.ChainDirection;
        }
        ch.SegLen = SegmentLength(continuation);
        ch.Remaining = ch.SegLen;
        ch.SegPos = 0;
        ch.Samples = ch.ValueSum = 0;
        ch.Amplitude = ch.Kind == 0   ? double(FRand.Range(25, 150)) * (ch.Direction == 'D' ? -1 : 1)
                       : ch.Kind == 1 ? double(FRand.Range(5, 60))
                                      : double(FRand.Range(0, 12));
        ch.Drift = 0;
        WriteStart(c);
    }

    void EndSegment(int c)
    {
        TChannel &ch = FChan[c];
        CloseSegment(c);
        if (ch.SegmentsLeft > 0) {
            --ch.SegmentsLeft;
            const std::int64_t previous = ch.Event;
            BeginSegment(c, true);
            if (FOpt.RecordEvents)
                FS.EventList[size_t(previous)].Next = ch.Event;
            else
                ++FContinued;
            return;
        }
        FlushDataLine();
        char line[16];
        int n = std::snprintf(line, sizeof line, "F %d", c + 1);
        if (FRand.Chance(0.05)) // the rest of a finish record is not read
            n += std::snprintf(line + n, sizeof line - size_t(n), " %3d", int(FRand.Range(0, 999)));
        WriteLine(line, n);
        ++FS.FinishLines;
        ch.Active = false;
        ch.NextStart = FClock + std::int64_t(NextGap());
    }

    void CloseSegment(int c)
    {
        TChannel &ch = FChan[c];
        FS.LongestSegment = std::max(FS.LongestSegment, ch.Samples);
        if (FOpt.RecordEvents) {
            TLogGenEvent &e = FS.EventList[size_t(ch.Event)];
            e.Samples = ch.Samples;
            e.ValueSum = ch.ValueSum;
        }
    }

    std::string Timestamp(std::int64_t tick) const
    {
        const std::int64_t secs = tick / TicksPerSecond;
        int y, m, d;
        CivilFromDays(FEpochDays + secs / 86400, y, m, d);
        const int t = int(secs % 86400);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", d, m, y % 100, t / 3600, t / 60 % 60, t % 60);
        return buf;
    }

    void WriteStart(int c)
    {
        TChannel &ch = FChan[c];
        // Data of the other channels so far belongs before this record.
        FlushDataLine();
        const std::string when = Timestamp(FClock);
        const int peak = int(std::min(127.0, std::fabs(ch.Amplitude)));
        const int tenths = int(std::min<std::int64_t>(999, ch.SegLen * 10 / TicksPerSecond));
        char line[RecordFormat::StartRecordMax + 2];
        int n = int(RecordFormat::EncodeStart(line, when, peak, char('1' + c), ch.Direction, tenths));
        if (ch.Kind == 2)
            line[n++] = '*';
        else if (FRand.Chance(0.1))
            line[n++] = ' ';
        WriteLine(line, n);
        ++FS.StartLines;
        ++FS.Events;
        ++FS.KindCount[ch.Kind];
        ++FS.ChannelEvents[c];
        if (ch.Kind == 0)
            ++(ch.Direction == 'U' ? FS.FishUp : FS.FishDown);
        if (FS.Events == 1) {
            FS.FirstStart = when;
            FFirstStartTick = FClock;
        }
        FS.LastStart = when;
        FLastStartTick = FClock;
        ch.Event = FS.Events - 1;
        if (FOpt.RecordEvents) {
            TLogGenEvent e;
            e.LineNo = FS.Lines;
            e.FilePos = FS.Bytes + std::int64_t(FBuf.size());
            e.Channel = c + 1;
            e.Direction = ch.Direction;
            e.Kind = ch.Kind;
            FS.EventList.push_back(e);
        }
    }

    int NextValue(int c)
    {
        TChannel &ch = FChan[c];
        const double x = ch.SegLen > 1 ? double(ch.SegPos) / double(ch.SegLen - 1) : 0.5;
        ++ch.SegPos;
        ch.Drift = ch.Drift * 0.9 + (FRand.Real() - 0.5) * 4.0;
        double v = ch.Drift + (FRand.Real() - 0.5) * 6.0;
        if (ch.Kind == 0) {
            const double s = std::sin(3.14159265358979 * x);
            v += ch.Amplitude * s * s;
        } else if (ch.Kind == 1) {
            v += ch.Amplitude * std::sin(x * 40.0) * (1.0 - x);
        } else {
            v += ch.Amplitude * (FRand.Real() - 0.5);
        }
        return int(std::clamp(std::lround(v), -128L, 127L)); // strong fish clip at the rails
    }

    void AddSample(int c)
    {
        TChannel &ch = FChan[c];
        int v = NextValue(c);
        --ch.Remaining;
        const int room = FLineTarget - int(FLine.size());
        if (room < 2 && !(room == 1 && FLineTarget % 2 == 1)) {
            FlushDataLine();
        }
        const bool half = FLineTarget - int(FLine.size()) == 1;
        if (half)
            v = static_cast<signed char>(v & 0xF0); // the lone last character of an odd line
        unsigned hi = 0x40, lo = 0x30;
        const bool freeBits = FRand.Chance(0.03);
        if (freeBits) {
            static const unsigned highs[] = {0x80, 0xC0, 0x00};
            static const unsigned lows[] = {0x00, 0x10, 0x20, 0x40, 0x50, 0x60, 0x70, 0x80, 0xB0, 0xF0};
            hi = highs[FRand.Range(0, 2)];
            lo = lows[FRand.Range(0, 9)];
        }
        if (FOpt.SevenBit) {
            hi &= 0x7F;
            lo &= 0x7F;
        }
        char pair[2];
        RecordFormat::EncodePair(c + 1, v, pair);
        // The free bits changed: only those of the counter's own form are 0x40 and 0x30.
        unsigned c1 = hi | (unsigned(pair[0]) & 0x3F);
        unsigned c2 = lo | (unsigned(pair[1]) & 0x0F);
        // Keep clear of bytes that would end or blur a line.
        if (c1 == 0x0D || c1 == 0x0A || c1 == 0x00)
            c1 = static_cast<unsigned char>(pair[0]);
        if (c2 == 0x0D || c2 == 0x0A || c2 == 0x00)
            c2 = static_cast<unsigned char>(pair[1]);
        if (freeBits && (c1 & 0xC0) != 0x40)
            ++FS.FreeBitSamples;
        else if (freeBits && (c2 & 0xF0) != 0x30)
            ++FS.FreeBitSamples;
        FLine += char(c1);
        if (!half)
            FLine += char(c2);
        ++ch.Samples;
        ch.ValueSum += v;
        ++FS.Samples;
        if (int(FLine.size()) >= FLineTarget)
            FlushDataLine();
    }

    void OpenDataLine()
    {
        FLine.assign("D ");
        const double r = FRand.Real();
        if (r < 0.45)
            FLineTarget = MaxLine;
        else if (r < 0.6)
            FLineTarget = MaxLine - 1;
        else
            FLineTarget = int(FRand.Range(3, MaxLine));
    }

    void FlushDataLine()
    {
        if (FLine.size() <= 2)
            return;
        WriteLine(FLine.data(), int(FLine.size()));
        ++FS.DataLines;
        if (FLine.size() % 2 == 1)
            ++FS.OddDataLines;
        if (FLine.size() == size_t(MaxLine))
            ++FS.FullDataLines;
        OpenDataLine();
    }

    void WriteLine(const char *text, int n)
    {
        FBuf.append(text, size_t(n));
        FBuf.append("\r\n", 2);
        ++FS.Lines;
        FS.MaxLineLength = std::max(FS.MaxLineLength, n);
        if (FBuf.size() >= (1u << 20))
            Flush();
    }

    void Flush()
    {
        if (FBuf.empty())
            return;
        if (std::fwrite(FBuf.data(), 1, FBuf.size(), FOut) != FBuf.size())
            throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
        FS.Bytes += std::int64_t(FBuf.size());
        FBuf.clear();
    }

    const TLogGenOptions &FOpt;
    std::FILE *FOut;
    TRandom FRand;
    TLogGenSummary FS;
    TChannel FChan[4];
    std::string FBuf, FLine;
    int FLineTarget = MaxLine;
    int FMaxTrace = 5000;
    double FMeanTrace = 150, FLongMean = 0, FLongChance = 0, FShortMean = 0;
    double FGapMean = 60, FPauseMean = 0, FPauseChance = 0;
    std::int64_t FEpochDays = 0, FClock = 0;
    std::int64_t FPlanned = 0, FContinued = 0;
    std::int64_t FFirstStartTick = 0, FLastStartTick = 0;
};

} // namespace

TLogGenSummary GenerateLog(const TLogGenOptions &options, std::FILE *out)
{
    TGenerator g(options, out);
    TLogGenSummary s = g.Run();
    if (std::fflush(out) != 0 || std::ferror(out))
        throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
    return s;
}

TLogGenSummary GenerateLogFile(const TLogGenOptions &options, const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> guard(f, std::fclose);
    TLogGenSummary s = GenerateLog(options, f);
    if (std::fclose(guard.release()) != 0)
        throw std::runtime_error("cannot close " + path + ": " + std::strerror(errno));
    return s;
}

std::string SummaryText(const TLogGenSummary &s)
{
    std::string t;
    auto line = [&](const char *name, long long v) {
        char b[96];
        std::snprintf(b, sizeof b, "%s: %lld\n", name, v);
        t += b;
    };
    line("bytes", s.Bytes);
    line("lines", s.Lines);
    line("start records", s.StartLines);
    line("data records", s.DataLines);
    line("finish records", s.FinishLines);
    line("odd data records", s.OddDataLines);
    line("255-character data records", s.FullDataLines);
    line("longest line", s.MaxLineLength);
    line("events", s.Events);
    line("fish", s.KindCount[0]);
    line("fish up", s.FishUp);
    line("fish down", s.FishDown);
    line("plain events", s.KindCount[1]);
    line("dummies", s.KindCount[2]);
    for (int c = 0; c < 4; ++c) {
        char name[32];
        std::snprintf(name, sizeof name, "events on channel %d", c + 1);
        line(name, s.ChannelEvents[c]);
    }
    line("chains", s.Chains);
    line("continued events", s.ContinuedEvents);
    line("longest chain", s.LongestChain);
    line("events started during another", s.OverlappedEvents);
    line("most channels at once", s.MaxConcurrent);
    line("samples", s.Samples);
    line("samples with free bits set", s.FreeBitSamples);
    line("longest segment", s.LongestSegment);
    t += "first start: " + s.FirstStart + "\n";
    t += "last start: " + s.LastStart + "\n";
    char b[64];
    std::snprintf(b, sizeof b, "span in days: %.1f\n", s.SpanDays);
    t += b;
    return t;
}
