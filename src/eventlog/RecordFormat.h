#pragma once

#include <cstddef>
#include <string_view>

// The layout of an event log's records: the columns, the pair decoding and the encoders
// that the readers, the selection save, the log generator and the tests share. Columns
// are 1-based, as in the format's description.
namespace RecordFormat {

constexpr size_t TimeColumn = 3;                                 // "dd/mm/yy hh:nn:ss", columns 3 to 19
constexpr size_t TimeLength = 17;                                //
constexpr size_t DayColumn = 3, MonthColumn = 6, YearColumn = 9; // two digits each
constexpr size_t HourColumn = 12, MinuteColumn = 15, SecondColumn = 18;
constexpr size_t PeakColumn = 21;     // a three-character integer, columns 21 to 23
constexpr size_t DurationColumn = 29; // a three-character integer, columns 29 to 31
constexpr size_t FieldWidth = 3;      // of those two integers
constexpr size_t StartChannelColumn = 25;
constexpr size_t DirectionColumn = 27;
constexpr size_t DummyColumn = 32; // '*' marks a dummy
// The counter's two numbers of a start record, three columns each: the water's
// conductivity and the event's peak signal size.
constexpr size_t ConductivityColumn = 21;
constexpr size_t SignalSizeColumn = 29;
constexpr size_t NumberWidth = 3;
constexpr int NoNumber = -32768; // the columns hold no number
constexpr size_t FinishChannelColumn = 3;
constexpr size_t FirstPairColumn = 3; // pair k takes columns 2k+1 and 2k+2
constexpr int MaxPairs = 127;         // (255 - 2 + 1) / 2

// The byte in column col, or -1 beyond the end of the line.
inline int Column(std::string_view line, size_t col)
{
    return col <= line.size() ? static_cast<unsigned char>(line[col - 1]) : -1;
}

// A start record's column 25 read as a decimal digit (0 to 9), or -1 when it is missing or
// not a digit, which a trace read cannot convert.
inline int StartChannel(std::string_view line)
{
    const int c = Column(line, StartChannelColumn);
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// The three-column number from col on: leading blanks, an optional sign, then digits to the
// field's end (or the line's); NoNumber for anything else.
inline int StartNumber(std::string_view line, size_t col)
{
    if (line.size() < col)
        return NoNumber;
    const std::string_view f = line.substr(col - 1, NumberWidth);
    size_t i = 0;
    while (i < f.size() && f[i] == ' ')
        ++i;
    bool negative = false;
    if (i < f.size() && (f[i] == '-' || f[i] == '+'))
        negative = f[i++] == '-';
    if (i == f.size())
        return NoNumber;
    int v = 0;
    for (; i < f.size(); ++i) {
        if (f[i] < '0' || f[i] > '9')
            return NoNumber;
        v = v * 10 + (f[i] - '0');
    }
    return negative ? -v : v;
}

// A finish record's channel, 1 to 4, or 0 for any other column 3.
inline int FinishChannel(std::string_view line)
{
    const int c = Column(line, FinishChannelColumn);
    return c >= '1' && c <= '4' ? c - '0' : 0;
}

// A pair's channel less 1 (0 to 3): bits 4-5 of its first character.
inline unsigned PairChannelBits(unsigned char ch1)
{
    return (ch1 >> 4) & 3u;
}

// A pair's value, -128 to 127: the low nibbles of both characters, the first one high.
inline int PairValue(unsigned char ch1, unsigned char ch2)
{
    return static_cast<signed char>(((ch1 & 0x0F) << 4) | (ch2 & 0x0F));
}

// The two characters of a sample of channel (1 to 4) with value (-128 to 127), with the
// free bits as the counter sets them (0x40 and 0x30).
inline void EncodePair(int channel, int value, char out[2])
{
    const unsigned b = static_cast<unsigned>(value) & 0xFFu;
    out[0] = static_cast<char>(0x40u | (static_cast<unsigned>(channel - 1) & 3u) << 4 | b >> 4);
    out[1] = static_cast<char>(0x30u | (b & 0x0Fu));
}

// Appends that pair to a string (std::string, QByteArray).
template <class S> inline void AppendPair(S &s, int channel, int value)
{
    char p[2];
    EncodePair(channel, value, p);
    s += p[0];
    s += p[1];
}

// The longest start record EncodeStart writes.
constexpr size_t StartRecordMax = 40;

// A start record without its line end into out (room for StartRecordMax): "S ", when (the
// TimeLength characters of "dd/mm/yy hh:nn:ss"), the two integers right-aligned in three
// columns padded with fill (the counter pads with blanks), the channel and direction
// characters (any, so that damaged records can be written) and "*" for a dummy. Returns
// the length.
inline size_t EncodeStart(char *out, std::string_view when, int peak, char channel, char direction, int duration,
                          bool dummy = false, char fill = ' ')
{
    auto field = [&](char *p, int v) {
        v = v < 0 ? 0 : v > 999 ? 999 : v;
        for (size_t i = FieldWidth; i-- > 0;) {
            p[i] = (v > 0 || i + 1 == FieldWidth) ? static_cast<char>('0' + v % 10) : fill;
            v /= 10;
        }
    };
    char *p = out;
    *p++ = 'S';
    *p++ = ' ';
    const size_t n = when.size() < TimeLength ? when.size() : TimeLength;
    for (size_t i = 0; i < n; ++i)
        *p++ = when[i];
    *p++ = ' ';
    field(p, peak);
    p += FieldWidth;
    *p++ = ' ';
    *p++ = channel;
    *p++ = ' ';
    *p++ = direction;
    *p++ = ' ';
    field(p, duration);
    p += FieldWidth;
    if (dummy)
        *p++ = '*';
    return static_cast<size_t>(p - out);
}

// Calls f(value) for every pair of a data record line on the channel whose bits are want.
// An odd last character pairs with 0.
template <typename F> inline void ForEachSample(std::string_view line, unsigned want, F &&f)
{
    const auto *p = reinterpret_cast<const unsigned char *>(line.data());
    const size_t n = line.size();
    size_t i = FirstPairColumn - 1;
    for (; i + 1 < n; i += 2)
        if (PairChannelBits(p[i]) == want)
            f(PairValue(p[i], p[i + 1]));
    if (i < n && PairChannelBits(p[i]) == want)
        f(PairValue(p[i], 0));
}

// The samples of one channel in a data record line.
inline int CountSamples(std::string_view line, unsigned want)
{
    int n = 0;
    ForEachSample(line, want, [&n](int) { ++n; });
    return n;
}

// The running figures of one channel's samples: count, largest, smallest, largest
// magnitude and the 1-based position of its first occurrence.
struct TSampleStats {
    int Count = 0;
    int Max = -129, Min = 128, Peak = -1;
    int PeakPos = 0;

    void Add(int x)
    {
        ++Count;
        Max = x > Max ? x : Max;
        Min = x < Min ? x : Min;
        const int a = x < 0 ? -x : x;
        // Without a branch: a trace's rising flank makes new peaks unpredictable.
        const bool higher = a > Peak;
        Peak = higher ? a : Peak;
        PeakPos = higher ? Count : PeakPos;
    }
    // b's samples after these: the same figures as adding them one by one.
    void Merge(const TSampleStats &b)
    {
        if (b.Peak > Peak) {
            Peak = b.Peak;
            PeakPos = Count + b.PeakPos;
        }
        Max = b.Max > Max ? b.Max : Max;
        Min = b.Min < Min ? b.Min : Min;
        Count += b.Count;
    }
};

// Folds the samples of a data record's pairs (the line without its "D " prefix, len
// bytes) into stats[channel bits], one entry per channel. The scalar loop and the SIMD
// one give the same figures; AddPairs takes the SIMD one where the machine has it.
void AddPairsScalar(const unsigned char *pairs, size_t len, TSampleStats stats[4]);
// False when this build has no SIMD loop (it then does nothing).
bool AddPairsSimd(const unsigned char *pairs, size_t len, TSampleStats stats[4]);
inline void AddPairs(const unsigned char *pairs, size_t len, TSampleStats stats[4])
{
    if (!AddPairsSimd(pairs, len, stats))
        AddPairsScalar(pairs, len, stats);
}

} // namespace RecordFormat
