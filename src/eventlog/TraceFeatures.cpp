#include "TraceFeatures.h"

#include "DataFile.h"
#include "EventList.h"
#include "platform/Exception.h"

#include <QFileInfo>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <string_view>

namespace {
// Kept small: a log of months has one per event, and failures are rare.
struct TSegment {
    int Samples = 0;
    int Max = 0, Min = 0, PeakAbs = 0, PeakPos = 0;
    int Link = -1;    // the event whose segment continues this trace
    int Failure = -1; // index into the state's failures
};

// The running figures of the segment open on one channel. Samples of a channel with no
// open segment run into it too and are thrown away when the next segment opens: the inner
// loop then needs no branch on whether a segment is open.
struct TAcc {
    int Count = 0;
    int Max = -129, Min = 128, Peak = -1;
    int PeakPos = 0;
    // The samples of one channel from one data line, folded in locals: the running
    // figures then stay in registers instead of going through memory per sample.
    void AddRun(const int *v, int n)
    {
        int mx = Max, mn = Min, peak = Peak, pos = PeakPos;
        for (int i = 0; i < n; ++i) {
            const int x = v[i];
            mx = x > mx ? x : mx;
            mn = x < mn ? x : mn;
            const int a = x < 0 ? -x : x;
            // Without a branch: a trace's rising flank makes new peaks unpredictable.
            const bool higher = a > peak;
            peak = higher ? a : peak;
            pos = higher ? Count + i + 1 : pos;
        }
        Count += n;
        Max = mx;
        Min = mn;
        Peak = peak;
        PeakPos = pos;
    }
    void StoreInto(TSegment &f) const
    {
        f.Samples = Count;
        if (Count > 0) {
            f.Max = Max;
            f.Min = Min;
            f.PeakAbs = Peak;
            f.PeakPos = PeakPos;
        }
    }
};

void Combine(TTraceFeatures &a, const TTraceFeatures &b)
{
    if (b.Failed) {
        a.Failed = true;
        a.Failure = b.Failure;
    }
    if (b.Samples == 0)
        return;
    if (a.Samples == 0) {
        a.Max = b.Max;
        a.Min = b.Min;
        a.PeakAbs = b.PeakAbs;
        a.PeakPos = b.PeakPos;
    } else {
        if (b.Max > a.Max)
            a.Max = b.Max;
        if (b.Min < a.Min)
            a.Min = b.Min;
        if (b.PeakAbs > a.PeakAbs) {
            a.PeakAbs = b.PeakAbs;
            a.PeakPos = a.Samples + b.PeakPos;
        }
    }
    a.Samples += b.Samples;
}
} // namespace

// The segment open on each channel, the way FillSeries walks from each event: a data
// record feeds it, a finish record of its channel ends the trace, the next loaded start
// of its channel ends the segment (and continues the trace when it is the event's
// continuation), a start record the load skipped is passed over.
struct TTraceFeatureState {
    std::vector<TSegment> Seg;
    std::vector<QString> Failures;
    int Open[5] = {-1, -1, -1, -1, -1};
    TAcc Acc[5];
    static constexpr int kRoom = TDataFile::MaxLineLength / 2 + 1;

    void Close(int c)
    {
        if (Open[c] >= 0)
            Acc[c].StoreInto(Seg[size_t(Open[c])]);
        Open[c] = -1;
    }
    void CloseAll()
    {
        for (int c = 1; c <= 4; ++c)
            Close(c);
    }
    void Fail(int k, const QString &why)
    {
        TSegment &s = Seg[size_t(k)];
        if (s.Failure < 0) {
            s.Failure = int(Failures.size());
            Failures.push_back(why);
        } else {
            Failures[size_t(s.Failure)] = why;
        }
    }
    void FailOpen(const QString &why)
    {
        for (int c = 1; c <= 4; ++c)
            if (Open[c] >= 0) {
                Fail(Open[c], why);
                Close(c);
            }
    }
    // Event k starts on channel c; continues: it is the continuation of the open segment.
    void Start(int k, int c, bool continues)
    {
        if (Open[c] >= 0 && continues)
            Seg[size_t(Open[c])].Link = k;
        Close(c);
        Open[c] = k;
        Acc[c] = TAcc();
    }
    // The samples of a data line: pairs of characters, the channel in bits 4-5 of the
    // first, the value in the low nibbles of both; an odd last character is a high nibble.
    void DataLine(const unsigned char *p, size_t len)
    {
        const int n = int((len + 1) / 2);
        if (n == 0)
            return;
#if defined(__SSE2__)
        if (len <= TDataFile::MaxLineLength) {
            DecodedLine(p, len, n);
            return;
        }
#endif
        int run[4 * kRoom];
        int fill[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < len; i += 2) {
            const unsigned c = (p[i] >> 4) & 3;
            const int lo = i + 1 < len ? p[i + 1] & 0x0F : 0;
            run[c * kRoom + fill[c]++] = static_cast<signed char>(((p[i] & 0x0F) << 4) | lo);
            if (fill[c] == kRoom) { // longer than a line can be: fold what is there
                Acc[c + 1].AddRun(run + c * kRoom, kRoom);
                fill[c] = 0;
            }
        }
        for (int c = 0; c < 4; ++c)
            if (fill[c] > 0)
                Acc[c + 1].AddRun(run + c * kRoom, fill[c]);
    }
#if defined(__SSE2__)
    // Decoded eight at a time into 16-bit lanes; most lines hold one channel's samples,
    // which then fold without a look at each sample's channel.
    void DecodedLine(const unsigned char *p, size_t len, int n)
    {
        alignas(16) unsigned char buf[TDataFile::MaxLineLength + 17];
        std::memcpy(buf, p, len);
        // Padding: the first sample's channel, low nibble 0 (which an odd last character
        // takes as its second).
        std::memset(buf + len, buf[0] & 0x30, 16);
        alignas(16) std::int16_t val[kRoom + 8];
        alignas(16) std::int16_t chan[kRoom + 8];
        const __m128i lowNibble = _mm_set1_epi16(0x000F);
        const __m128i three = _mm_set1_epi16(3);
        const int firstChannel = (buf[0] >> 4) & 3;
        const __m128i first = _mm_set1_epi16(std::int16_t(firstChannel));
        __m128i same = _mm_set1_epi16(-1);
        const int vecs = (n + 7) / 8;
        for (int v = 0; v < vecs; ++v) {
            const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i *>(buf + 16 * v));
            const __m128i hi = _mm_slli_epi16(_mm_and_si128(w, lowNibble), 4);
            const __m128i lo = _mm_and_si128(_mm_srli_epi16(w, 8), lowNibble);
            const __m128i x = _mm_srai_epi16(_mm_slli_epi16(_mm_or_si128(hi, lo), 8), 8);
            const __m128i c = _mm_and_si128(_mm_srli_epi16(w, 4), three);
            _mm_store_si128(reinterpret_cast<__m128i *>(val + 8 * v), x);
            _mm_store_si128(reinterpret_cast<__m128i *>(chan + 8 * v), c);
            same = _mm_and_si128(same, _mm_cmpeq_epi16(c, first));
        }
        // Lanes past the line's end belong to no channel.
        for (int i = n; i < vecs * 8; ++i)
            chan[i] = -1;
        unsigned present;
        if (_mm_movemask_epi8(same) == 0xFFFF) {
            present = 1u << firstChannel;
        } else {
            __m128i any[4] = {};
            for (int v = 0; v < vecs; ++v) {
                const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i *>(chan + 8 * v));
                for (int k = 0; k < 4; ++k)
                    any[k] = _mm_or_si128(any[k], _mm_cmpeq_epi16(c, _mm_set1_epi16(std::int16_t(k))));
            }
            present = 0;
            for (int k = 0; k < 4; ++k)
                present |= _mm_movemask_epi8(any[k]) ? 1u << k : 0u;
        }
        while (present) {
            const int c = __builtin_ctz(present);
            present &= present - 1;
            FoldChannel(c, val, chan, vecs);
        }
    }
#endif
#if defined(__SSE2__)
    // One channel's samples of a decoded line: max, min and largest magnitude across the
    // lanes, then the first lane holding a new peak looked up only when there is one.
    void FoldChannel(int c, const std::int16_t *val, const std::int16_t *chan, int vecs)
    {
        const __m128i want = _mm_set1_epi16(std::int16_t(c));
        __m128i mx = _mm_set1_epi16(-129), mn = _mm_set1_epi16(128), pk = _mm_set1_epi16(-1);
        __m128i cnt = _mm_setzero_si128();
        const __m128i zero = _mm_setzero_si128();
        for (int v = 0; v < vecs; ++v) {
            const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i *>(val + 8 * v));
            const __m128i m = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(chan + 8 * v)), want);
            const __m128i a = _mm_max_epi16(x, _mm_sub_epi16(zero, x));
            mx = _mm_max_epi16(mx, _mm_or_si128(_mm_and_si128(m, x), _mm_andnot_si128(m, _mm_set1_epi16(-129))));
            mn = _mm_min_epi16(mn, _mm_or_si128(_mm_and_si128(m, x), _mm_andnot_si128(m, _mm_set1_epi16(128))));
            pk = _mm_max_epi16(pk, _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, _mm_set1_epi16(-1))));
            cnt = _mm_sub_epi16(cnt, m);
        }
        TAcc &acc = Acc[c + 1];
        const int lineMax = HorizontalMax(mx);
        const int lineMin = -HorizontalMax(_mm_sub_epi16(zero, mn));
        const int linePeak = HorizontalMax(pk);
        const int count = HorizontalSum(cnt);
        if (lineMax > acc.Max)
            acc.Max = lineMax;
        if (lineMin < acc.Min)
            acc.Min = lineMin;
        if (linePeak > acc.Peak) {
            // Its first lane, counted among the channel's lanes before it.
            const __m128i peak = _mm_set1_epi16(std::int16_t(linePeak));
            int before = 0;
            for (int v = 0; v < vecs; ++v) {
                const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i *>(val + 8 * v));
                const __m128i m =
                    _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(chan + 8 * v)), want);
                const __m128i a = _mm_max_epi16(x, _mm_sub_epi16(zero, x));
                const unsigned mine = unsigned(_mm_movemask_epi8(m));
                const unsigned hit = unsigned(_mm_movemask_epi8(_mm_and_si128(m, _mm_cmpeq_epi16(a, peak))));
                if (hit) {
                    const unsigned below = (1u << __builtin_ctz(hit)) - 1;
                    before += Lanes(mine & below);
                    break;
                }
                before += Lanes(mine);
            }
            acc.Peak = linePeak;
            acc.PeakPos = acc.Count + before + 1;
        }
        acc.Count += count;
    }
    // The 16-bit lanes set in a byte mask (two bits a lane); without a popcount
    // instruction in the base instruction set, a library call otherwise.
    static int Lanes(unsigned mask)
    {
        mask &= 0x5555;
        mask = (mask & 0x3333) + ((mask >> 2) & 0x3333);
        mask = (mask & 0x0F0F) + ((mask >> 4) & 0x0F0F);
        return int((mask & 0xFF) + (mask >> 8));
    }
    static int HorizontalMax(__m128i v)
    {
        v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
        v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
        return std::int16_t(_mm_cvtsi128_si32(v));
    }
    static int HorizontalSum(__m128i v)
    {
        v = _mm_add_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
        v = _mm_add_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
        v = _mm_add_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
        return std::int16_t(_mm_cvtsi128_si32(v));
    }
#endif
    // A data, finish or start record; false for a start record that may be an event.
    bool Line(std::string_view line)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(line.data());
        const size_t len = line.size();
        switch (p[0]) {
        case 'D':
            DataLine(p + 2, len > 2 ? len - 2 : 0);
            return true;
        case 'F':
            if (len >= 3 && p[2] >= '1' && p[2] <= '4')
                Close(p[2] - '0');
            return true;
        default: // 'S'
            if (len >= 25 && p[24] >= '0' && p[24] <= '9')
                return false;
            // Every trace read passing this record stops at it with a conversion error.
            for (int c = 1; c <= 4; ++c)
                if (Open[c] >= 0) {
                    try {
                        StrToInt(len >= 25 ? BytesToText(line.data() + 24, 1) : QString());
                    } catch (const Exception &e) {
                        FailOpen(e.Message());
                    }
                    break;
                }
            return true;
        }
    }
    // A chain's later events come later in the list: fold from the back.
    std::vector<TTraceFeatures> Fold()
    {
        const size_t n = Seg.size();
        std::vector<TTraceFeatures> out(n);
        for (size_t i = n; i-- > 0;) {
            TTraceFeatures &f = out[i];
            const TSegment &s = Seg[i];
            if (s.Failure >= 0) {
                f.Failed = true;
                f.Failure = std::move(Failures[size_t(s.Failure)]);
            }
            f.Samples = s.Samples;
            if (s.Samples > 0) {
                f.Max = s.Max;
                f.Min = s.Min;
                f.PeakAbs = s.PeakAbs;
                f.PeakPos = s.PeakPos;
            }
            const int link = Seg[i].Link;
            if (link > int(i))
                Combine(f, out[size_t(link)]);
        }
        return out;
    }
};

std::vector<TFeatureEvent> TTraceFeatureScan::Snapshot(const TEventList &list)
{
    std::vector<TFeatureEvent> out(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        const TEvent &e = *list.Event(i);
        out[size_t(i)] = TFeatureEvent{e.FilePos(), e.Channel(), e.LineNo(), list.NextEventOnChannel(i)};
    }
    return out;
}

namespace {
// The next line as a trace read takes it: over the lines the load passed over.
bool NextTraceLine(TDataFile &reader, std::string_view &line)
{
    for (;;) {
        try {
            return reader.NextLine(line);
        } catch (const EBadLine &) {
        } catch (const ELineTooLong &) {
            if (!reader.SkipRestOfLine())
                return false;
        }
    }
}
} // namespace

bool TTraceFeatureScan::CanScan(const QString &file)
{
    return QFileInfo(file).isFile();
}

std::vector<TTraceFeatures> TTraceFeatureScan::Scan(const QString &file, const std::vector<TFeatureEvent> &events,
                                                    const std::atomic<bool> *cancel,
                                                    const std::function<void(qint64, qint64)> &progress,
                                                    bool pumpMessages, qint64 loadedSize, bool skipBadLines)
{
    const int n = int(events.size());
    if (n == 0)
        return {};
    TDataFile reader;
    reader.SetPumpMessages(pumpMessages);
    reader.SetSkipBadLines(skipBadLines);
    try {
        reader.OpenFile(file);
        reader.SetFilePos(events[0].FilePos);
    } catch (const Exception &e) {
        std::vector<TTraceFeatures> failed(static_cast<size_t>(n));
        for (TTraceFeatures &f : failed) {
            f.Failed = true;
            f.Failure = e.Message();
        }
        return failed;
    }
    reader.SetLineNo(events[0].LineNo);

    TTraceFeatureState st;
    st.Seg.resize(static_cast<size_t>(n));
    st.Open[events[0].Channel] = 0;
    int k = 1;
    qint64 lines = 0;
    for (;;) {
        if ((++lines & 0xFFFF) == 0) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return {};
            if (progress)
                progress(reader.FilePos(), reader.FileSize());
        }
        std::string_view line;
        try {
            if (!NextTraceLine(reader, line)) {
                // A file shorter now than at the load cannot give the traces it had.
                if (reader.EndOffset() < loadedSize)
                    st.FailOpen(QStringLiteral("%1 is shorter than when it was loaded (%2 bytes, it had %3): the "
                                               "trace cannot be read")
                                    .arg(file)
                                    .arg(reader.EndOffset())
                                    .arg(loadedSize));
                st.CloseAll();
                break;
            }
        } catch (const Exception &e) {
            // The load stopped at the same line, so no event starts after it.
            st.FailOpen(e.Message());
            break;
        }
        if (st.Line(line))
            continue;
        if (k >= n || reader.FilePos() != events[size_t(k)].FilePos)
            continue; // skipped by the load: opens nothing, ends nothing
        const int c = line[24] - '0';
        if (c >= 1 && c <= 4) {
            const int o = st.Open[c];
            st.Start(k, c, o >= 0 && events[size_t(o)].Next == k);
        }
        ++k;
    }

    // Events the read never came to: the file no longer holds what was loaded.
    for (int i = k; i < n; ++i) {
        st.Fail(i, QStringLiteral("%1 no longer holds the start record of this trace").arg(file));
    }
    return st.Fold();
}

std::vector<TTraceFeatures> TTraceFeatureScan::ForList(TEventList &list)
{
    // A pipe or device is read once; opening it again could wait for a writer for ever.
    std::vector<TTraceFeatures> out;
    if (CanScan(list.Filename()))
        out = Scan(list.Filename(), Snapshot(list), nullptr, {}, true, list.LoadedSize(),
                   list.DataFile()->SkipBadLines());
    else
        out.assign(size_t(list.Count()), TTraceFeatures{true, QString(), 0, 0, 0, 0, 0});
    RereadFailed(list, out);
    return out;
}

void TTraceFeatureScan::RereadFailed(TEventList &list, std::vector<TTraceFeatures> &features)
{
    TDataFile *file = list.DataFile();
    const qint64 lineNo = file->LineNo();
    for (int i = 0; i < list.Count() && size_t(i) < features.size(); ++i) {
        if (!features[size_t(i)].Failed)
            continue;
        TTraceFeatures f;
        TEvent *e = list.Event(i);
        file->SetLineNo(lineNo);
        try {
            file->FillSeries(e->Channel(), e, [&f](int v) { f.Add(v); });
        } catch (const Exception &x) {
            f.Failed = true;
            f.Failure = x.Message();
        }
        features[size_t(i)] = f;
    }
    file->SetLineNo(lineNo);
}

TTraceFeatureCollector::TTraceFeatureCollector(TEventList &list) : FList(list), FState(new TTraceFeatureState)
{
    FList.OnLine = [this](std::string_view line) {
        if (!FState->Line(line))
            FPendingStart = true;
    };
    FList.OnAddItem = [this](QObject *) {
        if (!FPendingStart)
            return;
        FPendingStart = false;
        const int k = FList.Count() - 1;
        const int c = FList.Event(k)->Channel();
        TTraceFeatureState &st = *FState;
        st.Seg.resize(size_t(k) + 1);
        const int o = st.Open[c];
        st.Start(k, c, o >= 0 && FList.NextEventOnChannel(o) == k);
    };
}

TTraceFeatureCollector::~TTraceFeatureCollector()
{
    FList.OnLine = nullptr;
    FList.OnAddItem = nullptr;
}

std::vector<TTraceFeatures> TTraceFeatureCollector::Result()
{
    FState->CloseAll();
    std::vector<TTraceFeatures> out = FState->Fold();
    out.resize(size_t(FList.Count()));
    return out;
}
