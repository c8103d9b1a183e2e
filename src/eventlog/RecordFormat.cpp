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

// The 16-bit lanes set in a byte mask (two bits a lane); without a popcount instruction
// in the base instruction set, a library call otherwise.
int Lanes(unsigned mask)
{
    mask &= 0x5555;
    mask = (mask & 0x3333) + ((mask >> 2) & 0x3333);
    mask = (mask & 0x0F0F) + ((mask >> 4) & 0x0F0F);
    return int((mask & 0xFF) + (mask >> 8));
}

// The largest unsigned byte.
int ByteMax(__m128i v)
{
    v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
    return _mm_cvtsi128_si32(v) & 0xFF;
}

// The values and channels of eight pairs (16 bytes) in 16-bit lanes.
inline void Decode(const unsigned char *p, __m128i &x, __m128i &c)
{
    const __m128i lowNibble = _mm_set1_epi16(0x000F);
    const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i hi = _mm_slli_epi16(_mm_and_si128(w, lowNibble), 4);
    const __m128i lo = _mm_and_si128(_mm_srli_epi16(w, 8), lowNibble);
    x = _mm_srai_epi16(_mm_slli_epi16(_mm_or_si128(hi, lo), 8), 8);
    c = _mm_and_si128(_mm_srli_epi16(w, 4), _mm_set1_epi16(3));
}
} // namespace

// Decoded sixteen pairs at a time into byte lanes and folded for all four channels in the
// same pass, without storing them. Only a channel whose largest magnitude grows is looked
// at again (eight pairs at a time in 16-bit lanes), for the lane it is first in.
bool AddPairsSimd(const unsigned char *p, size_t len, TSampleStats stats[4])
{
    if (len > size_t(2 * MaxPairs))
        return false;
    const int n = int((len + 1) / 2);
    if (n == 0)
        return true;
    alignas(16) unsigned char buf[2 * MaxPairs + 33];
    std::memcpy(buf, p, len);
    std::memset(buf + len, 0, 32); // an odd last character pairs with 0
    const int vecs = (n + 7) / 8;
    // Lanes past the line's end take channel 4, which is none of the four.
    const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i tail = _mm_cmplt_epi16(lane, _mm_set1_epi16(std::int16_t(n - 8 * (vecs - 1))));
    const __m128i none = _mm_andnot_si128(tail, _mm_set1_epi16(4));
    // Sixteen pairs a step in byte lanes: the values as unsigned bytes whose order is that
    // of the samples (x + 128), their complement and the magnitudes, each masked to the
    // lanes of one channel (a lane of another channel counts 0, below or equal to any).
    const int wide = (n + 15) / 16;
    const __m128i byteLane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i byteTail = _mm_cmplt_epi8(byteLane, _mm_set1_epi8(char(n - 16 * (wide - 1))));
    const __m128i byteNone = _mm_andnot_si128(byteTail, _mm_set1_epi8(4));
    const __m128i lowNibble = _mm_set1_epi16(0x000F);
    const __m128i zero = _mm_setzero_si128();
    __m128i mx[4], mn[4], pk[4], cnt[4];
    for (int k = 0; k < 4; ++k)
        mx[k] = mn[k] = pk[k] = cnt[k] = zero;
    for (int v = 0; v < wide; ++v) {
        const __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i *>(buf + 32 * v));
        const __m128i w1 = _mm_load_si128(reinterpret_cast<const __m128i *>(buf + 32 * v + 16));
        const __m128i v0 = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(w0, lowNibble), 4),
                                        _mm_and_si128(_mm_srli_epi16(w0, 8), lowNibble));
        const __m128i v1 = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(w1, lowNibble), 4),
                                        _mm_and_si128(_mm_srli_epi16(w1, 8), lowNibble));
        const __m128i x = _mm_packus_epi16(v0, v1); // the samples' bytes
        __m128i c = _mm_packus_epi16(_mm_and_si128(_mm_srli_epi16(w0, 4), _mm_set1_epi16(3)),
                                     _mm_and_si128(_mm_srli_epi16(w1, 4), _mm_set1_epi16(3)));
        if (v == wide - 1)
            c = _mm_or_si128(_mm_and_si128(c, byteTail), byteNone);
        const __m128i up = _mm_xor_si128(x, _mm_set1_epi8(char(0x80)));
        const __m128i down = _mm_xor_si128(up, _mm_set1_epi8(char(0xFF)));
        const __m128i sign = _mm_cmpgt_epi8(zero, x);
        const __m128i mag = _mm_sub_epi8(_mm_xor_si128(x, sign), sign); // 0 to 128, unsigned
        for (int k = 0; k < 4; ++k) {
            const __m128i m = _mm_cmpeq_epi8(c, _mm_set1_epi8(char(k)));
            mx[k] = _mm_max_epu8(mx[k], _mm_and_si128(m, up));
            mn[k] = _mm_max_epu8(mn[k], _mm_and_si128(m, down));
            pk[k] = _mm_max_epu8(pk[k], _mm_and_si128(m, mag));
            cnt[k] = _mm_sub_epi8(cnt[k], m);
        }
    }
    for (int k = 0; k < 4; ++k) {
        const __m128i sums = _mm_sad_epu8(cnt[k], zero);
        const int count = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        if (count == 0)
            continue;
        TSampleStats &acc = stats[k];
        const int lineMax = ByteMax(mx[k]) - 128;
        const int lineMin = 127 - ByteMax(mn[k]);
        const int linePeak = ByteMax(pk[k]);
        if (lineMax > acc.Max)
            acc.Max = lineMax;
        if (lineMin < acc.Min)
            acc.Min = lineMin;
        if (linePeak > acc.Peak) {
            // Its first lane, counted among the channel's lanes before it.
            const __m128i want = _mm_set1_epi16(std::int16_t(k));
            const __m128i peak = _mm_set1_epi16(std::int16_t(linePeak));
            int before = 0;
            for (int v = 0; v < vecs; ++v) {
                __m128i x, c;
                Decode(buf + 16 * v, x, c);
                if (v == vecs - 1)
                    c = _mm_or_si128(_mm_and_si128(c, tail), none);
                const __m128i m = _mm_cmpeq_epi16(c, want);
                const __m128i a = _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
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
    return true;
}
#else
bool AddPairsSimd(const unsigned char *, size_t, TSampleStats *)
{
    return false;
}
#endif

} // namespace RecordFormat
