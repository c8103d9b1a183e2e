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
    // labelled logs: what passed and the form of its trace
    TLogGenShape Shape = TLogGenShape::FishUp;
    double Waves = 1, Second = 1, Skew = 0, Power = 1, Phase = 0;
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
        if (FOpt.Labelled)
            length = 1;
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
        if (FOpt.Labelled) {
            BeginLabelled(ch);
            WriteStart(c);
            return;
        }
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

    // What passes, the form of its trace and how the counter calls it. A fish makes two
    // lobes of opposite sign, the first positive going up; a spike is a few samples of
    // interference; weed drifts on slowly; an eel makes many waves. The counter reverses
    // some fish (weak ones more often), misses a few, and calls some spikes, weed and eels
    // fish, the way their first lobe leans.
    void BeginLabelled(TChannel &ch)
    {
        const double r = FRand.Real();
        ch.Shape = r < 0.42   ? TLogGenShape::FishUp
                   : r < 0.65 ? TLogGenShape::FishDown
                   : r < 0.79 ? TLogGenShape::Spike
                   : r < 0.92 ? TLogGenShape::Weed
                              : TLogGenShape::Eel;
        const bool fish = ch.Shape == TLogGenShape::FishUp || ch.Shape == TLogGenShape::FishDown;
        double n = 0;
        ch.Waves = 1;
        ch.Second = 0.55 + 0.45 * FRand.Real();
        ch.Skew = (FRand.Real() - 0.5) * 0.3;
        ch.Power = 1;
        ch.Phase = FRand.Real() * 6.28318530717959;
        double a = 0;
        switch (ch.Shape) {
        case TLogGenShape::FishUp:
        case TLogGenShape::FishDown:
            // Bigger fish take longer to pass and give larger signals.
            a = FRand.Chance(0.15) ? double(FRand.Range(12, 30)) : double(FRand.Range(30, 160));
            n = 15 + FRand.Real() * 60 + a * 0.5 * FRand.Real();
            if (ch.Shape == TLogGenShape::FishDown)
                a = -a;
            break;
        case TLogGenShape::Spike:
            n = double(FRand.Range(1, 8));
            a = double(FRand.Range(40, 127)) * (FRand.Chance(0.5) ? 1 : -1);
            break;
        case TLogGenShape::Weed:
            n = 100 + FRand.Real() * 600;
            a = double(FRand.Range(8, 45)) * (FRand.Chance(0.5) ? 1 : -1);
            ch.Power = 0.5 + 1.5 * FRand.Real();
            ch.Waves = FRand.Chance(0.2) ? 1 : 1 + 2 * FRand.Real(); // some drift through as one slow swing
            break;
        case TLogGenShape::Eel:
            n = 150 + FRand.Real() * 650;
            a = double(FRand.Range(15, 70)) * (FRand.Chance(0.5) ? 1 : -1);
            ch.Waves = 3 + 6 * FRand.Real();
            break;
        }
        ch.Amplitude = a;
        ch.SegLen = std::clamp<std::int64_t>(std::int64_t(n), 1, FMaxTrace);
        ch.Remaining = ch.SegLen;
        ch.SegPos = 0;
        ch.Samples = ch.ValueSum = 0;
        ch.Drift = 0;
        const char lean = a >= 0 ? 'U' : 'D';
        const char other = a >= 0 ? 'D' : 'U';
        if (fish) {
            const double reverse = std::fabs(a) < 30 ? 0.16 : 0.05;
            const double q = FRand.Real();
            ch.Direction = q < reverse ? other : q < reverse + 0.04 ? 'E' : lean;
        } else {
            const double asFish = ch.Shape == TLogGenShape::Spike ? 0.45 : ch.Shape == TLogGenShape::Weed ? 0.4 : 0.6;
            ch.Direction = FRand.Chance(asFish) ? (FRand.Chance(0.8) ? lean : other) : 'E';
        }
        ch.Kind = ch.Direction == 'E' ? 1 : 0;
    }

    int LabelledValue(TChannel &ch)
    {
        constexpr double Pi = 3.14159265358979;
        const double x = ch.SegLen > 1 ? double(ch.SegPos) / double(ch.SegLen - 1) : 0.5;
        ++ch.SegPos;
        ch.Drift = ch.Drift * 0.9 + (FRand.Real() - 0.5) * 3.0;
        double v = ch.Drift + (FRand.Real() - 0.5) * 5.0;
        const double a = ch.Amplitude;
        switch (ch.Shape) {
        case TLogGenShape::FishUp:
        case TLogGenShape::FishDown: {
            // x bent a little so that one lobe is wider than the other.
            const double t = std::clamp(x + ch.Skew * std::sin(Pi * x), 0.0, 1.0);
            const double s = std::sin(2 * Pi * t);
            v += a * s * (t < 0.5 ? 1.0 : ch.Second);
            break;
        }
        case TLogGenShape::Spike:
            v = a * (0.7 + 0.3 * FRand.Real()) * (ch.SegPos % 3 == 0 ? -0.3 : 1.0);
            break;
        case TLogGenShape::Weed:
            v += a * std::pow(std::sin(Pi * x), ch.Power) *
                 (ch.Waves == 1 ? std::cos(Pi * x) * 2 : 0.7 + 0.3 * std::sin(2 * Pi * ch.Waves * x + ch.Phase));
            break;
        case TLogGenShape::Eel:
            v += a * std::sin(Pi * x) * std::sin(2 * Pi * ch.Waves * x + ch.Phase);
            break;
        }
        return int(std::clamp(std::lround(v), -128L, 127L));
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
            e.Shape = ch.Shape;
            FS.EventList.push_back(e);
        }
    }

    int NextValue(int c)
    {
        TChannel &ch = FChan[c];
        if (FOpt.Labelled)
            return LabelledValue(ch);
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

namespace {
// path made for writing, closed when the holder goes; throws when it cannot be made.
std::unique_ptr<std::FILE, int (*)(std::FILE *)> CreateFile(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    return {f, std::fclose};
}
} // namespace

TLogGenSummary GenerateLogFile(const TLogGenOptions &options, const std::string &path)
{
    auto guard = CreateFile(path);
    TLogGenSummary s = GenerateLog(options, guard.get());
    if (std::fclose(guard.release()) != 0)
        throw std::runtime_error("cannot close " + path + ": " + std::strerror(errno));
    return s;
}

const char *TruthVerdict(TLogGenShape shape)
{
    return shape == TLogGenShape::FishUp ? "up" : shape == TLogGenShape::FishDown ? "down" : "not-fish";
}

const char *ShapeName(TLogGenShape shape)
{
    switch (shape) {
    case TLogGenShape::FishUp:
    case TLogGenShape::FishDown:
        return "fish";
    case TLogGenShape::Spike:
        return "spike";
    case TLogGenShape::Weed:
        return "weed";
    case TLogGenShape::Eel:
        return "eel";
    }
    return "";
}

void WriteTruthFile(const TLogGenSummary &s, const std::string &path)
{
    auto guard = CreateFile(path);
    std::FILE *f = guard.get();
    bool ok = std::fputs("record,line,truth,shape,counter\n", f) >= 0;
    std::int64_t record = 0;
    for (const TLogGenEvent &e : s.EventList) {
        const char *counter = e.Kind != 0 ? "not-fish" : e.Direction == 'U' ? "up" : "down";
        ok = ok && std::fprintf(f, "%lld,%lld,%s,%s,%s\n", static_cast<long long>(++record),
                                static_cast<long long>(e.LineNo), TruthVerdict(e.Shape), ShapeName(e.Shape),
                                counter) > 0;
    }
    if (!ok || std::fclose(guard.release()) != 0)
        throw std::runtime_error("write error: " + path + ": " + std::strerror(errno));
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
