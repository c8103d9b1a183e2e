#include "ReadAhead.h"

#include "DataScan.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

TReadAhead::TReadAhead(int fd, qint64 from, qint64 blockSize, int threads, bool fold, int year)
    : FFd(fd), FFrom(from), FBlockSize(blockSize), FFold(fold), FYear(year), FSlots(2 * size_t(threads) + 2)
{
    for (TSlot &s : FSlots)
        s.Block.Data.reset(new char[size_t(blockSize + DataScan::BufferRoom)]());
    FThreads.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        FThreads.emplace_back([this] { Work(); });
}

TReadAhead::~TReadAhead()
{
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FWorkWake.notify_all();
    for (std::thread &t : FThreads)
        t.join();
}

const TReadAhead::TBlock &TReadAhead::Next()
{
    std::unique_lock<std::mutex> lock(FMutex);
    const size_t n = FSlots.size();
    if (FHanded >= 0)
        FSlots[size_t(FHanded) % n].State = TState::Free;
    ++FHanded;
    TSlot &want = FSlots[size_t(FHanded) % n];
    FWorkWake.notify_one();
    FPassWake.wait(lock, [&] { return want.State == TState::Ready && want.Block.Pos == FFrom + FHanded * FBlockSize; });
    return want.Block;
}

void TReadAhead::Work()
{
    std::unique_lock<std::mutex> lock(FMutex);
    const size_t n = FSlots.size();
    for (;;) {
        FWorkWake.wait(lock, [&] { return FStop || (!FEnd && FSlots[size_t(FClaim) % n].State == TState::Free); });
        if (FStop)
            return;
        const qint64 k = FClaim++;
        TSlot &slot = FSlots[size_t(k) % n];
        slot.State = TState::Busy;
        lock.unlock();

        TBlock &b = slot.Block;
        b.Pos = FFrom + k * FBlockSize;
        b.Len = 0;
        b.Error = 0;
        while (b.Len < FBlockSize) {
            const ssize_t got = ::pread(FFd, b.Data.get() + b.Len, size_t(FBlockSize - b.Len), b.Pos + b.Len);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                b.Error = errno;
                break;
            }
            if (got == 0)
                break;
            b.Len += got;
        }
        b.Runs.clear();
        b.Stats.clear();
        b.Starts.clear();
        if (b.Error == 0)
            Scan(b, k == 0);

        lock.lock();
        slot.State = TState::Ready;
        if (b.Len < FBlockSize)
            FEnd = true;
        FPassWake.notify_one();
    }
}

namespace {
// The first line start after a line end that can be trusted without the bytes before the
// block: CR LF or CR NUL after a byte that is not CR (a CR after a CR is text), or -1.
qint64 FirstLineStart(const char *b, qint64 len)
{
    for (qint64 i = 1; i + 1 < len;) {
        const void *cr = std::memchr(b + i, '\r', size_t(len - 1 - i));
        if (!cr)
            return -1;
        i = static_cast<const char *>(cr) - b;
        if ((b[i + 1] == '\n' || b[i + 1] == '\0') && b[i - 1] != '\r')
            return i + 2;
        ++i;
    }
    return -1;
}

// The start of the line after the line at s when it is a start or finish record that
// the line reader's NextLine reads whole from the block, else -1.
qint64 AfterRecord(const char *b, qint64 s, qint64 len)
{
    const qint64 avail = len - s;
    if (avail < 4 || (b[s] != 'S' && b[s] != 'F') || b[s + 1] != ' ')
        return -1;
    const qint64 limit = avail < DataScan::MaxLineLength + 1 ? avail : DataScan::MaxLineLength + 1;
    const char *cr = static_cast<const char *>(std::memchr(b + s + 2, '\r', size_t(limit - 2)));
    if (!cr || cr + 1 >= b + len || (cr[1] != '\n' && cr[1] != '\0'))
        return -1;
    return cr - b + 2;
}
} // namespace

void TReadAhead::Scan(TBlock &b, bool atLineStart) const
{
    const char *d = b.Data.get();
    qint64 p = atLineStart ? 0 : FirstLineStart(d, b.Len);
    while (p >= 0 && p < b.Len) {
        qint64 lines = 0;
        qint64 s;
        if (FFold) {
            b.Stats.resize(b.Stats.size() + 4);
            s = FoldDataRun(d, p, b.Len, lines, &b.Stats[b.Stats.size() - 4]);
        } else {
            s = SkipDataRun(d, p, b.Len, lines);
        }
        const qint64 after = AfterRecord(d, s, b.Len);
        qint32 start = -1;
        if (after >= 0 && d[s] == 'S') {
            start = qint32(b.Starts.size());
            b.Starts.emplace_back(std::string_view(d + s, size_t(after - s - 2)), b.Pos + after, FYear);
        }
        b.Runs.push_back(TRun{qint32(p), qint32(s), qint32(lines), qint32(after), start});
        p = after;
    }
}
