#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Appends completed groups to their log files on a thread of its own, so that the thread
// that reads the counter never waits for the disk. Groups go out in the order given, each
// whole (AppendToLog); one that fails stays queued with everything after it and is tried
// again after 1 s, then 2 s, 4 s ... up to 60 s. Notices are delivered on the thread that
// made the writer, through its event loop (or WaitIdle).
class TLogWriter : public QObject {
    Q_OBJECT
public:
    enum class TNotice {
        WriteFailed,    // the first failure after a success
        StillFailing,   // failures since the last notice, at most once per notice interval
        WriteRecovered, // a write went through after failures
        Repaired,       // the log's end was mended before appending (NUL bytes cut)
        LowSpace,       // free space below the minimum: at once, then every warning interval
    };

    explicit TLogWriter(QObject *parent = nullptr);
    // Ends the thread; text still queued is dropped (Finish writes it).
    ~TLogWriter() override;

    // Queues data for fileName; the file is also the one whose size and free space are
    // watched. makeFolder: a missing folder of the file is made first.
    void Submit(const QString &fileName, const QByteArray &data, bool makeFolder = false);
    // The file watched before the first group comes.
    void SetFileName(const QString &fileName);
    // Another log file chosen: what waits goes there.
    void Retarget(const QString &fileName);
    // Bytes queued and not yet on the disk, and that text in order (for tests).
    qint64 QueuedBytes() const;
    QByteArray QueuedText() const;

    // Waits at most timeoutMs until nothing is queued or a failed group waits for its
    // retry, then delivers the notices. True when nothing is queued.
    bool WaitIdle(int timeoutMs);
    // One last try of everything queued, at once, then the thread ends; notices are
    // delivered. True when everything reached the disk. Submit does nothing afterwards.
    bool Finish();

    struct TCounts {
        qint64 Writes = 0;
        qint64 Failures = 0;
        qint64 LogBytes = -1; // the watched file's size; 0 when it does not exist yet
        qint64 DiskFree = -1; // bytes free to this user where the watched file lives
        QString LastError;    // empty after a success
    };
    TCounts Counts() const;

    // Free space below this many bytes is warned of (0: never).
    void SetMinFree(qint64 bytes);
    // Timing in ms; the defaults are 1 s to 60 s, 60 s, 60 s and 1 h.
    void SetRetryDelays(int firstMs, int maxMs);
    void SetNoticeInterval(int ms);
    void SetSpaceIntervals(int checkMs, int warnMs);

    std::function<void(TNotice kind, const QString &text)> OnNotice;

private:
    struct TItem {
        QString File;
        QByteArray Data;
        bool MakeFolder = false;
    };
    struct TNote {
        TNotice Kind;
        QString Text;
    };
    void Run();
    void TryWrite(std::unique_lock<std::mutex> &lock, bool last);
    void CheckSpace(std::unique_lock<std::mutex> &lock);
    static qint64 FreeBytes(const QString &folder); // -1 when it cannot be asked
    void Post(TNotice kind, const QString &text); // under the lock
    void Deliver();

    mutable std::mutex FMutex;
    std::condition_variable FWake, FIdle;
    std::deque<TItem> FQueue;
    qint64 FQueued = 0;
    std::deque<TNote> FOutbox;
    bool FDeliveryPosted = false;
    QString FWatched;
    TCounts FCounts;
    qint64 FMinFree = 0;
    int FFirstDelay = 1000, FMaxDelay = 60000, FNoticeInterval = 60000;
    int FSpaceCheck = 60000, FSpaceWarn = 3600000;
    // Times on a steady clock, in ms.
    qint64 FRetryAt = 0, FDelay = 0, FLastSaid = 0, FNextSpaceCheck = 0, FLastSpaceWarn = -1;
    qint64 FUnsaid = 0, FFailRun = 0;
    bool FFailing = false, FBusy = false, FStop = false, FFinishing = false, FDone = false;
    std::thread FThread;
};
