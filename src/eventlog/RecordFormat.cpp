#include "RecordFormat.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace RecordFormat {

void AddPairsScalar(const unsigned char *p, size_t len, TSampleStats stats[4])
{
    for (size_t i = 0; i < len; i += 2)
        stats[PairChannelBits(p[i])].Add(PairValue(p[i], i + 1 < len ? p[i + 1] : 0));
}

#if defined(__SSE2__)
namespace {
constexpr int Room = MaxPairs + 1;

// The 16-bit lanes set in a byte mask (two bits a lane); without a popcount instruction
// in the base instruction set, a library call otherwise.
int Lanes(unsigned mask)
{
    mask &= 0x5555;
    mask = (mask & 0x3333) + ((mask >> 2) & 0x3333);
    mask = (mask & 0x0F0F) + ((mask >> 4) & 0x0F0F);
    return int((mask & 0xFF) + (mask >> 8));
}

int HorizontalMax(__m128i v)
{
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return std::int16_t(_mm_cvtsi128_si32(v));
}

int HorizontalSum(__m128i v)
{
    v = _mm_add_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_add_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return std::int16_t(_mm_cvtsi128_si32(v));
}

// One channel's samples of a decoded line: max, min and largest magnitude across the
// lanes, then the first lane holding a new peak looked up only when there is one.
void FoldChannel(int c, const std::int16_t *val, const std::int16_t *chan, int vecs, TSampleStats &acc)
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
            const __m128i m = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(chan + 8 * v)), want);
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
} // namespace

// Decoded eight at a time into 16-bit lanes; most lines hold one channel's samples, which
// then fold without a look at each sample's channel.
bool AddPairsSimd(const unsigned char *p, size_t len, TSampleStats stats[4])
{
    if (len > size_t(2 * MaxPairs))
        return false;
    const int n = int((len + 1) / 2);
    if (n == 0)
        return true;
    alignas(16) unsigned char buf[2 * MaxPairs + 17];
    std::memcpy(buf, p, len);
    // Padding: the first sample's channel, low nibble 0 (which an odd last character
    // takes as its second).
    std::memset(buf + len, buf[0] & 0x30, 16);
    alignas(16) std::int16_t val[Room + 8];
    alignas(16) std::int16_t chan[Room + 8];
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
        FoldChannel(c, val, chan, vecs, stats[c]);
    }
    return true;
}
#else
bool AddPairsSimd(const unsigned char *, size_t, TSampleStats *)
{
    return false;
}
#endif

} // namespace RecordFormat
