#include "EventBlocks.h"

#include <algorithm>
#include <cstdlib>

namespace {
// 2: each event ends with its conductivity, signal size and ghost. Blocks of format 1
// still read, without them.
constexpr char kFormat = 2;
constexpr int kNoNumber = -32768; // RecordFormat::NoNumber

// 0 for none, else the number's zigzag form plus 1.
quint64 Optional(int v)
{
    return v == kNoNumber ? 0 : ((quint64(qint64(v)) << 1) ^ (v < 0 ? ~quint64(0) : 0)) + 1;
}

// At most 10 bytes a number.
unsigned char *Put(unsigned char *out, quint64 v)
{
    while (v >= 0x80) {
        *out++ = static_cast<unsigned char>(v | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<unsigned char>(v);
    return out;
}

unsigned char *PutSigned(unsigned char *out, qint64 v)
{
    return Put(out, (quint64(v) << 1) ^ (v < 0 ? ~quint64(0) : 0));
}

class TReader {
public:
    TReader(const QByteArray &b) : FAt(reinterpret_cast<const unsigned char *>(b.constData())), FEnd(FAt + b.size()) {}
    bool Byte(unsigned &v)
    {
        if (FAt == FEnd)
            return false;
        v = *FAt++;
        return true;
    }
    bool Number(quint64 &v)
    {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (FAt == FEnd)
                return false;
            const unsigned b = *FAt++;
            v |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    bool Signed(qint64 &v)
    {
        quint64 z = 0;
        if (!Number(z))
            return false;
        v = qint64((z >> 1) ^ (z & 1 ? ~quint64(0) : 0));
        return true;
    }
    bool AtEnd() const { return FAt == FEnd; }

private:
    const unsigned char *FAt, *FEnd;
};
} // namespace

QByteArray EventBlocks::Encode(const TStoredEvent *events, size_t count)
{
    constexpr size_t kMostPerEvent = 10 * 10 + 4; // numbers of at most 10 bytes, and single bytes
    QByteArray out(qsizetype(count * kMostPerEvent + 1), Qt::Uninitialized);
    auto *const begin = reinterpret_cast<unsigned char *>(out.data());
    unsigned char *p = begin;
    *p++ = kFormat;
    qint64 line = 0, pos = 0, start = 0;
    for (size_t i = 0; i < count; ++i) {
        const TStoredEvent &e = events[i];
        p = PutSigned(p, qint64(quint64(e.Line) - quint64(line)));
        p = PutSigned(p, qint64(quint64(e.FilePos) - quint64(pos)));
        p = PutSigned(p, qint64(quint64(e.Start) - quint64(start)));
        line = e.Line;
        pos = e.FilePos;
        start = e.Start;
        const bool nth = e.Nth != 0;
        // The peak is nearly always the larger of the extremes' sizes: then not stored.
        const bool peak = e.Figures && e.PeakAbs != std::max(std::abs(e.Max), std::abs(e.Min));
        *p++ = static_cast<unsigned char>((e.Channel & 7) | int(e.Kind) << 3 | int(e.Finished) << 5
                                          | int(e.Figures) << 6 | int(nth) << 7);
        *p++ = e.Direction;
        p = Put(p, quint64(qint64(e.Samples) + 1) << 1 | quint64(peak));
        if (nth)
            p = Put(p, quint64(e.Nth));
        if (e.Figures) {
            *p++ = static_cast<unsigned char>(e.Max + 128);
            *p++ = static_cast<unsigned char>(e.Min + 128);
            if (peak)
                p = Put(p, quint64(e.PeakAbs));
            p = Put(p, quint64(e.PeakPos));
        }
        p = Put(p, Optional(e.Conductivity));
        p = Put(p, Optional(e.Signal));
        // How many records back: small, and never more than the record itself.
        p = Put(p, e.GhostOf > 0 && e.GhostOf < e.Record ? quint64(e.Record - e.GhostOf) : 0);
    }
    out.truncate(qsizetype(p - begin));
    return out;
}

bool EventBlocks::Decode(const QByteArray &body, qint64 firstRecord, qint64 count, std::vector<TStoredEvent> &events)
{
    events.clear();
    TReader r(body);
    unsigned format = 0;
    if (count < 0 || !r.Byte(format) || format < 1 || format > unsigned(kFormat))
        return false;
    events.reserve(size_t(std::min<qint64>(count, body.size())));
    qint64 line = 0, pos = 0, start = 0;
    for (qint64 i = 0; i < count; ++i) {
        TStoredEvent e;
        qint64 d[3];
        unsigned flags = 0, direction = 0;
        quint64 samples = 0, nth = 0;
        if (!r.Signed(d[0]) || !r.Signed(d[1]) || !r.Signed(d[2]) || !r.Byte(flags) || !r.Byte(direction)
            || !r.Number(samples) || samples >> 1 > 0x7FFFFFFFu || ((flags >> 3) & 3) > 2)
            return false;
        if ((flags & 0x80) && (!r.Number(nth) || nth == 0 || nth > 0x7FFFFFFFu))
            return false;
        // Wrapping, not overflowing, on a damaged body.
        line = qint64(quint64(line) + quint64(d[0]));
        pos = qint64(quint64(pos) + quint64(d[1]));
        start = qint64(quint64(start) + quint64(d[2]));
        e.Record = firstRecord + i;
        e.Line = line;
        e.FilePos = pos;
        e.Start = start;
        e.Channel = int(flags & 7);
        e.Kind = TEventKind((flags >> 3) & 3);
        e.Finished = flags & 0x20;
        e.Figures = flags & 0x40;
        e.Direction = static_cast<unsigned char>(direction);
        e.Samples = int(qint64(samples >> 1) - 1);
        e.Nth = int(nth);
        if (e.Figures) {
            unsigned mx = 0, mn = 0;
            quint64 peak = 0, at = 0;
            if (!r.Byte(mx) || !r.Byte(mn) || ((samples & 1) && !r.Number(peak)) || !r.Number(at) || peak > 255)
                return false;
            e.Max = int(mx) - 128;
            e.Min = int(mn) - 128;
            e.PeakAbs = samples & 1 ? int(peak) : std::max(std::abs(e.Max), std::abs(e.Min));
            e.PeakPos = qint64(at);
        } else if (samples & 1) {
            return false;
        }
        if (format >= 2) {
            quint64 figure[3];
            for (quint64 &v : figure)
                if (!r.Number(v))
                    return false;
            for (int k = 0; k < 2; ++k) {
                if (figure[k] > 0x1FFFF)
                    return false;
                const quint64 z = figure[k] - 1;
                const int v = figure[k] == 0 ? kNoNumber : int(qint64((z >> 1) ^ (z & 1 ? ~quint64(0) : 0)));
                (k == 0 ? e.Conductivity : e.Signal) = v;
            }
            if (figure[2] >= quint64(e.Record) && figure[2] != 0)
                return false;
            e.GhostOf = figure[2] == 0 ? 0 : e.Record - qint64(figure[2]);
        }
        events.push_back(e);
    }
    return r.AtEnd();
}
