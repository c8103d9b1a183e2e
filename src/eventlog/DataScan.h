#pragma once

#include "RecordFormat.h"

#include <QtGlobal>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

// The scan over a buffer of log lines for the runs of well-formed data records, with SSE2
// (and AVX2 where the machine has it): the line reader's and the read-ahead's alike.
namespace DataScan {
constexpr qint64 MaxLineLength = 255; // characters before the line end
constexpr qint64 BufferRoom = 64;     // bytes past a buffer's end, for the scan's blocks
} // namespace DataScan

// The data line loop of ScanDataLines on any buffer b holding [0, end) with BufferRoom
// bytes after it: from the line at start, the offset of the first line that is not a
// well-formed data line held whole, calling onLine for each line passed and adding their
// number to lines.
template <typename F> qint64 ScanDataRun(const char *b, qint64 start, qint64 end, qint64 &lines, F &&onLine)
{
    constexpr qint64 MaxLineLength = DataScan::MaxLineLength;
    if (end - start < 4 || b[start] != 'D' || b[start + 1] != ' ')
        return start;
#if defined(__SSE2__)
    // The carriage returns of one 64-byte block at a time, as a bit mask: every line end
    // of the buffer is found in one pass, whatever the lengths of the lines.
    const __m128i cr = _mm_set1_epi8('\r');
    auto block = [&](qint64 at) {
        const char *p = b + at;
        const auto m0 = quint64(
            quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), cr))));
        const auto m1 = quint64(
            quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)), cr))));
        const auto m2 = quint64(
            quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32)), cr))));
        const auto m3 = quint64(
            quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48)), cr))));
        return m0 | m1 << 16 | m2 << 32 | m3 << 48;
    };
    qint64 base = start + 2;
    quint64 mask = block(base); // the buffer has 64 bytes of room past its end
    for (;;) {
        while (mask == 0) {
            base += 64;
            if (base >= end || base - start > MaxLineLength)
                return start; // the line's end is not in the buffer, or it is too long
            mask = block(base);
        }
        const qint64 at = base + __builtin_ctzll(mask);
        mask &= mask - 1;
        if (at + 1 >= end || at - start > MaxLineLength || (b[at + 1] != '\n' && b[at + 1] != '\0'))
            return start;
        onLine(std::string_view(b + start, size_t(at - start)));
        ++lines;
        start = at + 2;
        if (end - start < 4 || b[start] != 'D' || b[start + 1] != ' ')
            return start;
        // The bits left are all past the new line's "D ".
        if (start + 2 >= base + 64) {
            base = start + 2;
            mask = block(base);
        }
    }
#else
    for (;;) {
        const qint64 limit = end - start < MaxLineLength + 1 ? end - start : MaxLineLength + 1;
        const char *at = static_cast<const char *>(std::memchr(b + start + 2, '\r', size_t(limit - 2)));
        if (!at || at + 1 >= b + end || (at[1] != '\n' && at[1] != '\0'))
            return start;
        onLine(std::string_view(b + start, size_t(at - (b + start))));
        ++lines;
        start = at - b + 2;
        if (end - start < 4 || b[start] != 'D' || b[start + 1] != ' ')
            return start;
    }
#endif
}

// ScanDataRun without a callback (with AVX2 where the machine has it), and folding the
// samples of the lines passed into stats (RecordFormat::AddPairs).
qint64 SkipDataRun(const char *b, qint64 start, qint64 end, qint64 &lines);
qint64 FoldDataRun(const char *b, qint64 start, qint64 end, qint64 &lines, RecordFormat::TSampleStats stats[4]);
