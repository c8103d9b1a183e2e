#include "LogWriter.h"

#include "CounterStream.h"
#include "platform/FileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <chrono>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {
qint64 NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString Megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}
} // namespace

TLogWriter::TLogWriter(QObject *parent) : QObject(parent)
{
    FThread = std::thread([this] { Run(); });
}

TLogWriter::~TLogWriter()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TLogWriter::Submit(const QString &fileName, const QByteArray &data, bool makeFolder)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FFinishing || FStop)
            return;
        if (fileName != FWatched) {
            FWatched = fileName;
            FNextSpaceCheck = 0;
        }
        if (!FQueue.empty() && FQueue.back().File == fileName)
            FQueue.back().Data += data; // one write for whatever waits for the same file
        else
            FQueue.push_back({fileName, data, makeFolder});
        FQueued += data.size();
    }
    FWake.notify_all();
}

void TLogWriter::SetFileName(const QString &fileName)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FWatched = fileName;
        FNextSpaceCheck = 0;
    }
    FWake.notify_all();
}

void TLogWriter::Retarget(const QString &fileName)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FWatched = fileName;
        FNextSpaceCheck = 0;
        if (!FQueue.empty()) {
            // Joined into one item, unless one is being written now: it keeps its name.
            const size_t from = FBusy ? 1 : 0;
            for (size_t i = from; i < FQueue.size(); ++i)
                FQueue[i].File = fileName;
            FRetryAt = 0;
        }
    }
    FWake.notify_all();
}

qint64 TLogWriter::QueuedBytes() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FQueued;
}

QByteArray TLogWriter::QueuedText() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    QByteArray out;
    for (const TItem &i : FQueue)
        out += i.Data;
    return out;
}

TLogWriter::TCounts TLogWriter::Counts() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FCounts;
}

void TLogWriter::SetMinFree(qint64 bytes)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FMinFree = bytes;
        FLastSpaceWarn = -1;
        FNextSpaceCheck = 0;
    }
    FWake.notify_all();
}

void TLogWriter::SetRetryDelays(int firstMs, int maxMs)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FFirstDelay = firstMs;
    FMaxDelay = maxMs;
}

void TLogWriter::SetNoticeInterval(int ms)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FNoticeInterval = ms;
}

void TLogWriter::SetSpaceIntervals(int checkMs, int warnMs)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FSpaceCheck = checkMs;
        FSpaceWarn = warnMs;
        FNextSpaceCheck = 0;
    }
    FWake.notify_all();
}

bool TLogWriter::WaitIdle(int timeoutMs)
{
    bool empty;
    {
        std::unique_lock<std::mutex> lock(FMutex);
        FIdle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [this] { return FDone || (!FBusy && (FQueue.empty() || FFailing)); });
        empty = FQueue.empty();
    }
    Deliver();
    return empty;
}

bool TLogWriter::Finish()
{
    {
        std::unique_lock<std::mutex> lock(FMutex);
        FFinishing = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
    Deliver();
    std::lock_guard<std::mutex> lock(FMutex);
    return FQueue.empty();
}

void TLogWriter::Run()
{
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        if (FStop)
            break;
        const qint64 now = NowMs();
        if (FFinishing) {
            TryWrite(lock, true);
            break;
        }
        if (!FQueue.empty() && (!FFailing || now >= FRetryAt)) {
            TryWrite(lock, false);
            continue;
        }
        if (!FWatched.isEmpty() && now >= FNextSpaceCheck) {
            CheckSpace(lock);
            continue;
        }
        qint64 wake = FWatched.isEmpty() ? now + 3600000 : FNextSpaceCheck;
        if (!FQueue.empty() && FFailing)
            wake = std::min(wake, FRetryAt);
        FIdle.notify_all();
        FWake.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(1, wake - now)));
    }
    FDone = true;
    FIdle.notify_all();
}

void TLogWriter::TryWrite(std::unique_lock<std::mutex> &lock, bool last)
{
    while (!FQueue.empty()) {
        const TItem item = FQueue.front();
        FBusy = true;
        lock.unlock();
        QString message, repaired;
        qint64 size = -1;
        if (item.MakeFolder)
            QDir().mkpath(QFileInfo(item.File).absolutePath());
        const bool ok = AppendToLog(item.File, item.Data, message, &repaired, &size);
        lock.lock();
        FBusy = false;
        if (!repaired.isEmpty())
            Post(TNotice::Repaired, repaired);
        if (!ok) {
            const qint64 now = NowMs();
            ++FCounts.Failures;
            FCounts.LastError = message;
            // A full disk shows at once, not at the next minute's look.
            lock.unlock();
            const qint64 free = FreeBytes(QFileInfo(item.File).absolutePath());
            lock.lock();
            FCounts.DiskFree = free;
            const QString waiting = QStringLiteral("%1 bytes of received text wait").arg(FQueued);
            if (last) {
                Post(TNotice::WriteFailed, message);
            } else if (!FFailing) {
                FFailing = true;
                FFailRun = 1;
                FUnsaid = 0;
                FDelay = FFirstDelay;
                FLastSaid = now;
                Post(TNotice::WriteFailed, QStringLiteral("%1; %2 and are tried again, after %3 s at first, "
                                                          "up to every %4 s")
                                               .arg(message, waiting)
                                               .arg(FFirstDelay / 1000.0)
                                               .arg(FMaxDelay / 1000.0));
            } else {
                ++FFailRun;
                ++FUnsaid;
                FDelay = std::min<qint64>(FDelay * 2, FMaxDelay);
                if (now - FLastSaid >= FNoticeInterval) {
                    Post(TNotice::StillFailing, QStringLiteral("%1 (%2 more failures since it was last said); %3")
                                                    .arg(message)
                                                    .arg(FUnsaid)
                                                    .arg(waiting));
                    FUnsaid = 0;
                    FLastSaid = now;
                }
            }
            FRetryAt = now + FDelay;
            return;
        }
        // Submit may have added to this item meanwhile: only what was written goes.
        if (FQueue.front().Data.size() == item.Data.size())
            FQueue.pop_front();
        else
            FQueue.front().Data.remove(0, item.Data.size());
        FQueued -= item.Data.size();
        ++FCounts.Writes;
        FCounts.LastError.clear();
        if (item.File == FWatched)
            FCounts.LogBytes = size;
        if (FFailing) {
            FFailing = false;
            FNextSpaceCheck = 0; // the room that came back shows now
            Post(TNotice::WriteRecovered,
                 QStringLiteral("%1 written again after %2 failed attempts").arg(item.File).arg(FFailRun));
        }
    }
}

qint64 TLogWriter::FreeBytes(const QString &folder)
{
    struct statvfs vfs {};
    return ::statvfs(FileNameBytes(folder).constData(), &vfs) == 0 ? qint64(vfs.f_bavail) * qint64(vfs.f_frsize) : -1;
}

void TLogWriter::CheckSpace(std::unique_lock<std::mutex> &lock)
{
    const QString file = FWatched;
    const qint64 minFree = FMinFree;
    // Set before the lock is let go: a new file, minimum or interval given while the disk
    // is asked sets it back to 0, and that wins.
    FNextSpaceCheck = NowMs() + FSpaceCheck;
    lock.unlock();
    const QByteArray path = FileNameBytes(file);
    struct stat st {};
    const qint64 size = ::stat(path.constData(), &st) == 0 ? qint64(st.st_size) : 0;
    const QString folder = QFileInfo(file).absolutePath();
    const qint64 free = FreeBytes(folder);
    lock.lock();
    if (file != FWatched || minFree != FMinFree)
        return; // changed meanwhile: checked again at once
    const qint64 now = NowMs();
    FCounts.LogBytes = size;
    FCounts.DiskFree = free;
    if (free < 0 || minFree <= 0 || free >= minFree) {
        FLastSpaceWarn = -1; // the next shortage is said at once
        return;
    }
    if (FLastSpaceWarn >= 0 && now - FLastSpaceWarn < FSpaceWarn)
        return;
    FLastSpaceWarn = now;
    Post(TNotice::LowSpace,
         QStringLiteral("only %1 MB free in %2 (warned below %3 MB)").arg(Megabytes(free), folder, Megabytes(minFree)));
}

void TLogWriter::Post(TNotice kind, const QString &text)
{
    FOutbox.push_back({kind, text});
    if (FDeliveryPosted)
        return;
    FDeliveryPosted = true;
    QMetaObject::invokeMethod(
        this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void TLogWriter::Deliver()
{
    std::deque<TNote> notes;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        notes.swap(FOutbox);
        FDeliveryPosted = false;
    }
    for (const TNote &n : notes)
        if (OnNotice)
            OnNotice(n.Kind, n.Text);
}
