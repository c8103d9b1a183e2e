#include "DataScan.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace {
// ScanDataLines' loop, 32 bytes a compare: from the data line at start, the offset of the
// first line that is not a well-formed data line held whole in [0, end), with the number
// of lines passed added to lines.
__attribute__((target("avx2"))) qint64 DataRunAvx2(const char *b, qint64 start, qint64 end, qint64 &lines)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    auto block = [&](qint64 at) __attribute__((target("avx2")))
    {
        const char *p = b + at;
        const auto lo = quint64(quint32(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), cr))));
        const auto hi = quint64(quint32(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32)), cr))));
        return lo | hi << 32;
    };
    qint64 base = start + 2;
    quint64 mask = block(base);
    for (;;) {
        while (mask == 0) {
            base += 64;
            if (base >= end || base - start > DataScan::MaxLineLength)
                return start;
            mask = block(base);
        }
        const qint64 at = base + __builtin_ctzll(mask);
        mask &= mask - 1;
        if (at + 1 >= end || at - start > DataScan::MaxLineLength || (b[at + 1] != '\n' && b[at + 1] != '\0'))
            return start;
        ++lines;
        start = at + 2;
        if (end - start < 4 || b[start] != 'D' || b[start + 1] != ' ')
            return start;
        if (start + 2 >= base + 64) {
            base = start + 2;
            mask = block(base);
        }
    }
}

const bool gHasAvx2 = __builtin_cpu_supports("avx2");
} // namespace

qint64 SkipDataRun(const char *b, qint64 start, qint64 end, qint64 &lines)
{
    if (!gHasAvx2)
        return ScanDataRun(b, start, end, lines, [](std::string_view) {});
    if (end - start < 4 || b[start] != 'D' || b[start + 1] != ' ')
        return start;
    return DataRunAvx2(b, start, end, lines);
}
#else
qint64 SkipDataRun(const char *b, qint64 start, qint64 end, qint64 &lines)
{
    return ScanDataRun(b, start, end, lines, [](std::string_view) {});
}
#endif

qint64 FoldDataRun(const char *b, qint64 start, qint64 end, qint64 &lines, RecordFormat::TSampleStats stats[4])
{
    return ScanDataRun(b, start, end, lines, [stats](std::string_view line) {
        if (line.size() > 2)
            RecordFormat::AddPairs(reinterpret_cast<const unsigned char *>(line.data()) + 2, line.size() - 2, stats);
    });
}
