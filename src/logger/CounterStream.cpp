#include "CounterStream.h"

#include "LogWriter.h"
#include "eventlog/RecordFormat.h"
#include "platform/DateTime.h"
#include "platform/FileName.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {
// A decimal integer in columns first..last (1-based), blanks before it allowed.
bool NumberAt(const QByteArray &line, int first, int last, int &value)
{
    if (line.size() < last)
        return false;
    int i = first - 1;
    const int end = last;
    while (i < end && line.at(i) == ' ')
        ++i;
    bool negative = false;
    if (i < end && (line.at(i) == '-' || line.at(i) == '+'))
        negative = line.at(i++) == '-';
    if (i >= end)
        return false;
    int v = 0;
    for (; i < end; ++i) {
        const char c = line.at(i);
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return true;
}

int ChannelDigit(const QByteArray &line, int column)
{
    if (line.size() < column)
        return 0;
    const char c = line.at(column - 1);
    return c >= '1' && c <= '4' ? c - '0' : 0;
}

QString Reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool WriteAll(int fd, const char *p, qsizetype n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

// What ends the last line of a file of the given size that does not end with CR LF;
// empty when it ends so, is empty, or cannot be read.
QByteArray LineEndFor(const QByteArray &path, off_t size)
{
    if (size <= 0)
        return QByteArray();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    char tail[2] = {0, 0};
    const off_t from = size >= 2 ? size - 2 : 0;
    const ssize_t got = ::pread(fd, tail, size_t(size - from), from);
    ::close(fd);
    if (got != size - from)
        return QByteArray();
    const char last = tail[got - 1];
    const char before = got == 2 ? tail[0] : 0;
    if (before == '\r' && last == '\n')
        return QByteArray();
    return last == '\r' ? QByteArray("\n") : QByteArray("\r\n");
}

// How many NUL bytes end the file (what a power cut leaves where the last blocks were
// allocated but never written); 0 when it cannot be read.
off_t NulTail(const QByteArray &path, off_t size)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    off_t nuls = 0;
    char block[65536];
    for (off_t end = size; end > 0;) {
        const off_t from = std::max<off_t>(0, end - off_t(sizeof block));
        const ssize_t got = ::pread(fd, block, size_t(end - from), from);
        if (got != end - from)
            break;
        ssize_t i = got;
        while (i > 0 && block[i - 1] == 0)
            --i;
        nuls += got - i;
        if (i > 0)
            break;
        end = from;
    }
    ::close(fd);
    return nuls;
}

int (*gSyncHook)(int fd) = nullptr;

int SyncFile(int fd)
{
    return gSyncHook ? gSyncHook(fd) : ::fsync(fd);
}

qint64 SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// File systems of the kernel's own (a regular file there is no place for a log).
bool KernelFileSystem(long type)
{
    switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}
} // namespace

void SetLogSyncHook(int (*hook)(int fd))
{
    gSyncHook = hook;
}

bool AppendToLog(const QString &fileName, const QByteArray &data, QString &message, QString *repaired, qint64 *size)
{
    const QByteArray path = FileNameBytes(fileName);
    const auto fail = [&](int err) {
        message = QStringLiteral("Cannot write %1: %2").arg(fileName, Reason(err));
        return false;
    };
    bool created = false;
    // Non-blocking so that a FIFO without a reader cannot hang the open; refused below.
    int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
        if (fd < 0)
            return fail(errno);
        created = true;
    } else if (fd < 0) {
        return fail(errno);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno ? errno : EINVAL;
        ::close(fd);
        message = S_ISDIR(st.st_mode) || err != EINVAL
                      ? QStringLiteral("Cannot write %1: %2").arg(fileName, Reason(err))
                      : QStringLiteral("Cannot write %1: not a regular file").arg(fileName);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    off_t start = ::lseek(fd, 0, SEEK_END);
    if (start < 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    // A power cut can leave the last blocks of the file full of NUL bytes; the reader
    // would stop at them, so they go before anything is appended.
    if (const off_t nuls = NulTail(path, start)) {
        if (::ftruncate(fd, start - nuls) != 0 || ::lseek(fd, start - nuls, SEEK_SET) < 0) {
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        start -= nuls;
        if (repaired)
            *repaired = QStringLiteral("%1 ended in %2 NUL bytes (a power cut?): they were cut off")
                            .arg(fileName)
                            .arg(qint64(nuls));
    }
    // A log cut off in a line (a power cut, a copy that stopped) would glue the first new
    // record to that partial line, where no reader finds it: the line is ended first.
    const QByteArray bytes = LineEndFor(path, start) + data;
    if (!WriteAll(fd, bytes.constData(), bytes.size()) || SyncFile(fd) != 0) {
        const int err = errno;
        // Half a group would end the reading of the log there: cut it back.
        if (::ftruncate(fd, start) == 0)
            ::fsync(fd);
        ::close(fd);
        return fail(err);
    }
    ::close(fd); // the data is on the disk already
    if (created) {
        const QByteArray dir = FileNameBytes(QFileInfo(fileName).absolutePath());
        const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    if (size)
        *size = qint64(start) + bytes.size();
    return true;
}

bool CheckLogOutput(const QString &fileName, QString &message)
{
    const auto fail = [&](const QString &reason) {
        message = QStringLiteral("Cannot write %1: %2").arg(fileName, reason);
        return false;
    };
    const QByteArray path = FileNameBytes(fileName);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(Reason(EISDIR));
        if (!S_ISREG(st.st_mode))
            return fail(QStringLiteral("not a regular file"));
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return fail(Reason(errno));
        struct statfs fs {};
        const bool kernel = ::fstatfs(fd, &fs) == 0 && KernelFileSystem(long(fs.f_type));
        ::close(fd);
        if (kernel)
            return fail(QStringLiteral("not a file on a disk (a file system of the kernel's own)"));
        return true;
    }
    if (errno != ENOENT)
        return fail(Reason(errno));
    const QByteArray folder = FileNameBytes(QFileInfo(fileName).absolutePath());
    if (::stat(folder.constData(), &st) != 0)
        return fail(Reason(errno));
    if (!S_ISDIR(st.st_mode))
        return fail(Reason(ENOTDIR));
    // A file without a name: whether the folder takes files, read-only mounts included,
    // and nothing is left behind.
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return fail(Reason(errno));
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return fail(Reason(errno));
    return true;
}

QByteArray TerminalSafe(const QByteArray &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size());
    for (const char ch : text) {
        const quint8 b = quint8(ch);
        if ((b < 0x20 && b != '\t') || b == 0x7F || (b >= 0x80 && b <= 0x9F)) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

TCounterStream::TCounterStream() : FWriter(std::make_unique<TLogWriter>())
{
    FNoticeTimer.setSingleShot(true);
    QObject::connect(&FNoticeTimer, &QTimer::timeout, [this] { FlushLimited(); });
    FWriter->OnNotice = [this](TLogWriter::TNotice kind, const QString &text) {
        switch (kind) {
        case TLogWriter::TNotice::WriteFailed:
            Say(TNotice::WriteFailed, text);
            break;
        case TLogWriter::TNotice::StillFailing:
            Say(TNotice::StillFailing, text);
            break;
        case TLogWriter::TNotice::WriteRecovered:
            Say(TNotice::WriteRecovered, text);
            break;
        case TLogWriter::TNotice::Repaired:
            Say(TNotice::Repaired, text);
            break;
        case TLogWriter::TNotice::LowSpace:
            Say(TNotice::LowSpace, text);
            break;
        }
    };
}

TCounterStream::~TCounterStream() = default;

void TCounterStream::SetLogFileName(const QString &name)
{
    const bool changed = name != FLogFileName;
    FLogFileName = name;
    FLastFileName = CurrentLogFileName();
    // Text that waits for a file the user gave up goes to the new one.
    if (changed && !name.isEmpty())
        FWriter->Retarget(FLastFileName);
    else
        FWriter->SetFileName(FLastFileName);
}

QString TCounterStream::CurrentLogFileName() const
{
    return HasTimeFields(FLogFileName) ? FormatLogName(FLogFileName, QDateTime::currentDateTime()) : FLogFileName;
}

void TCounterStream::SetMinFree(qint64 bytes)
{
    FMinFree = bytes;
    FWriter->SetMinFree(bytes);
}

void TCounterStream::SetNoticeInterval(int ms)
{
    FNoticeInterval = ms;
    FWriter->SetNoticeInterval(ms);
}

qint64 TCounterStream::Writes() const
{
    return FWriter->Counts().Writes;
}

QByteArray TCounterStream::PendingText() const
{
    return FWriter->QueuedText() + FLogBuffer;
}

void TCounterStream::Receive(const char *data, qsizetype size)
{
    if (size > 0)
        FLastByteTime = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < size; ++i)
        ReceiveByte(data[i]);
}

void TCounterStream::ReceiveByte(char byte)
{
    if (byte == '\n' && FCurrentLine.isEmpty() && !FLongLine && !FFragment)
        return;
    if (FRawEcho)
        FEcho.append(byte == '\r' ? '\n' : byte);
    if (FFragment) {
        // The rest of a line whose start was never seen.
        if (byte == '\r') {
            FFragment = false;
            SyncDone();
        } else {
            ++FSyncDropped;
            ++FDroppedBytes;
        }
        return;
    }
    if (FLongLine) {
        ++FLongBytes;
        ++FDroppedBytes;
        if (byte == '\r') {
            FLongLine = false;
            DropLongLine(FLongBytes);
            FLongBytes = 0;
        }
        return;
    }
    if (FSyncing) {
        if (byte == '\r') {
            FSyncDropped += FCurrentLine.size();
            FDroppedBytes += FCurrentLine.size();
            FCurrentLine.clear();
            SyncDone();
            return;
        }
        FCurrentLine.append(byte);
        const char first = FCurrentLine.at(0);
        const bool record = first == 'S' || first == 'D' || first == 'F';
        if (!record || (FCurrentLine.size() == 2 && byte != ' ')) {
            FSyncDropped += FCurrentLine.size();
            FDroppedBytes += FCurrentLine.size();
            FCurrentLine.clear();
            FFragment = true;
        } else if (FCurrentLine.size() == 2) {
            SyncDone(); // a record begins here: it is kept
        }
        return;
    }
    FCurrentLine.append(byte);
    if (byte == '\r') {
        FCurrentLine.append('\n');
        ProcessLine();
    } else if (FCurrentLine.size() > MaxLineLength) {
        FLongLine = true;
        FLongBytes = FCurrentLine.size();
        FDroppedBytes += FCurrentLine.size();
        FCurrentLine = QByteArray(); // the memory goes too
    }
}

void TCounterStream::Resynchronise()
{
    if (FLongLine)
        DropLongLine(FLongBytes); // its end never came
    FSyncDropped += FCurrentLine.size();
    FDroppedBytes += FCurrentLine.size();
    FCurrentLine.clear();
    FLongLine = false;
    FLongBytes = 0;
    FFragment = false;
    FSyncing = true;
}

void TCounterStream::SyncDone()
{
    FSyncing = false;
    if (FSyncDropped == 0)
        return;
    Say(TNotice::Dropped, QStringLiteral("%1 bytes dropped: the line cut off where the port opened, went or came back")
                              .arg(FSyncDropped));
    FSyncDropped = 0;
}

void TCounterStream::Say(TNotice kind, const QString &text)
{
    if (kind == TNotice::Dropped) {
        FLastDrop = text;
        FLastDropTime = QDateTime::currentDateTimeUtc();
    }
    if (OnNotice)
        OnNotice(kind, text);
}

namespace {
QString LongLinesText(qint64 count, qint64 bytes)
{
    return count == 1 ? QStringLiteral("a line longer than %1 bytes dropped (%2 bytes)")
                            .arg(TCounterStream::MaxLineLength)
                            .arg(bytes)
                      : QStringLiteral("%1 lines longer than %2 bytes dropped (%3 bytes)")
                            .arg(count)
                            .arg(TCounterStream::MaxLineLength)
                            .arg(bytes);
}

QString NoiseText(qint64 count, qint64 bytes, const QByteArray &first)
{
    if (count == 1) {
        QByteArray shown = first;
        if (shown.endsWith("\r\n"))
            shown.chop(2);
        constexpr int Shown = 40;
        const bool cut = shown.size() > Shown;
        shown = TerminalSafe(shown.left(Shown)) + (cut ? "..." : "");
        return QStringLiteral("a line that is no record dropped (%1 bytes): \"%2\"")
            .arg(bytes)
            .arg(QString::fromLatin1(shown));
    }
    return QStringLiteral("%1 lines that are no record dropped (%2 bytes)").arg(count).arg(bytes);
}

QString GroupsText(qint64 count, qint64 bytes, qint64 cap)
{
    return QStringLiteral("%1 completed %2 of events dropped (%3 bytes): %4 MiB of received text already wait for "
                          "the disk")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("group") : QStringLiteral("groups"))
        .arg(bytes)
        .arg(cap / (1024 * 1024));
}
} // namespace

void TCounterStream::DropLongLine(qsizetype bytes)
{
    ++FDroppedLines; // its bytes were counted as they came
    FLongNotice.Count += 1;
    FLongNotice.Bytes += bytes;
    FlushLimited();
}

void TCounterStream::DropNoiseLine()
{
    ++FNoiseLines;
    FDroppedBytes += FCurrentLine.size() - 1; // the line feed was added here
    if (FNoiseNotice.Count == 0)
        FNoiseNotice.First = FCurrentLine;
    FNoiseNotice.Count += 1;
    FNoiseNotice.Bytes += FCurrentLine.size() - 1;
    FlushLimited();
}

void TCounterStream::DropGroup(qsizetype bytes)
{
    ++FDroppedGroups;
    FGroupNotice.Count += 1;
    FGroupNotice.Bytes += bytes;
    FlushLimited();
}

void TCounterStream::FlushLimited()
{
    const qint64 now = SteadyMs();
    qint64 next = -1;
    const auto flush = [&](TLimited &n, const QString &text) {
        if (n.Count == 0)
            return;
        if (n.LastSaid < 0 || now - n.LastSaid >= FNoticeInterval) {
            Say(TNotice::Dropped, text);
            n.Count = n.Bytes = 0;
            n.First.clear();
            n.LastSaid = now;
        } else {
            const qint64 due = n.LastSaid + FNoticeInterval;
            next = next < 0 ? due : std::min(next, due);
        }
    };
    flush(FLongNotice, LongLinesText(FLongNotice.Count, FLongNotice.Bytes));
    if (FNoiseNotice.Count > 0)
        flush(FNoiseNotice, NoiseText(FNoiseNotice.Count, FNoiseNotice.Bytes, FNoiseNotice.First));
    flush(FGroupNotice, GroupsText(FGroupNotice.Count, FGroupNotice.Bytes, FPendingCap));
    if (next >= 0 && !FNoticeTimer.isActive())
        FNoticeTimer.start(int(std::max<qint64>(1, next - now)));
}

QByteArray TCounterStream::TakeRawEcho()
{
    QByteArray out;
    out.swap(FEcho);
    return out;
}

int TCounterStream::EventsInProgress() const
{
    int n = 0;
    for (int c : FOpen)
        n += c;
    return n;
}

void TCounterStream::ResetEventsInProgress()
{
    for (int &c : FOpen)
        c = 0;
    EventsChanged();
}

void TCounterStream::EventsChanged()
{
    if (OnEventsChanged)
        OnEventsChanged(EventsInProgress());
}

void TCounterStream::ProcessLine()
{
    // What the reader would stop at never goes in: it would end the reading of the log there.
    const char first = FCurrentLine.at(0);
    if (FCurrentLine.size() < 3 || FCurrentLine.at(1) != ' ' || (first != 'S' && first != 'D' && first != 'F')) {
        DropNoiseLine();
        FCurrentLine.clear();
        return;
    }
    if (FDroppingGroup) {
        FDroppedBytes += FCurrentLine.size();
        FDroppingBytes += FCurrentLine.size();
    } else {
        FLogBuffer.append(FCurrentLine);
    }
    if (first == 'S') {
        ParseStartRecord();
        if (const int ch = ChannelDigit(FCurrentLine, 25))
            ++FOpen[ch - 1];
        EventsChanged();
    } else if (first == 'F') {
        if (const int ch = ChannelDigit(FCurrentLine, 3))
            FOpen[ch - 1] = 0;
        EventsChanged();
        if (EventsInProgress() == 0) {
            if (FDroppingGroup) {
                FDroppingGroup = false;
                DropGroup(FDroppingBytes);
                FDroppingBytes = 0;
            } else {
                WriteLogBuffer();
            }
        }
    }
    FCurrentLine.clear();
    // Events that never end must not hold text without a bound: the group goes.
    if (!FDroppingGroup && FLogBuffer.size() > FPendingCap) {
        FDroppingGroup = true;
        FDroppingBytes = FLogBuffer.size();
        FDroppedBytes += FLogBuffer.size();
        FLogBuffer = QByteArray();
    }
}

TCounterStream::TStartFields TCounterStream::ParseStart(const QByteArray &line)
{
    TStartFields f;
    using namespace RecordFormat;
    auto two = [&line](size_t col, int &v) { return NumberAt(line, int(col), int(col) + 1, v); };
    auto three = [&line](size_t col, int &v) { return NumberAt(line, int(col), int(col + FieldWidth) - 1, v); };
    int day, month, yy, hour, minute, second, n;
    if (!two(DayColumn, day) || !two(MonthColumn, month) || !two(YearColumn, yy) || yy < 0 || yy > 99)
        return f;
    // The two-digit year as the viewer reads it, so the clock offset is that of its times.
    const int year = ExpandTwoDigitYear(yy, CurrentYear());
    if (!QDate::isValid(year, month, day))
        return f;
    if (!two(SecondColumn, second) || !two(MinuteColumn, minute) || !two(HourColumn, hour))
        return f;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return f;
    f.Time = QDateTime(QDate(year, month, day), QTime(hour, minute, second));
    if (!three(PeakColumn, n) || !NumberAt(line, int(StartChannelColumn), int(StartChannelColumn), f.Channel))
        return f;
    f.Marks = true;
    if (line.size() < qsizetype(DirectionColumn))
        return f;
    f.Down = line.at(qsizetype(DirectionColumn) - 1) == 'D';
    if (!three(DurationColumn, n))
        return f;
    f.Valid = true;
    return f;
}

void TCounterStream::ParseStartRecord()
{
    const TStartFields f = ParseStart(FCurrentLine);
    FLastEventTime = QDateTime::currentDateTimeUtc();
    if (f.Time.isValid()) {
        FHasClockOffset = true;
        FClockOffset = FLastEventTime.secsTo(f.Time);
    }
    const qsizetype cr = FCurrentLine.indexOf('\r');
    const QByteArray shown = FCurrentLine.mid(2, cr < 0 ? -1 : std::max<qsizetype>(0, cr - 2));
    FRecent.append(shown);
    if (FRecent.size() > TLoggerStatus::RecentEventCount)
        FRecent.removeFirst();
    if (f.Marks && f.Channel == FEventChannel && OnMarkEvent)
        OnMarkEvent();
    if (f.Valid && f.Channel >= 1 && f.Channel <= Channels) {
        qint64 &cell = f.Down ? FDown[f.Channel - 1] : FUp[f.Channel - 1];
        ++cell;
        NextDay();
        if ((f.Time.isValid() ? f.Time.date() : QDate::currentDate()) == FDay)
            ++(f.Down ? FTodayDown : FTodayUp)[f.Channel - 1];
        if (OnCount)
            OnCount(f.Channel, f.Down, cell);
    }
    if (OnRecentEvent)
        OnRecentEvent(shown);
}

bool TCounterStream::WriteLogBuffer()
{
    if (FLogBuffer.isEmpty())
        return true;
    if (FLogFileName.isEmpty())
        return false;
    const QString name = CurrentLogFileName();
    if (name != FLastFileName) {
        FLastFileName = name;
        Say(TNotice::NewFile, QStringLiteral("logging to %1").arg(name));
    }
    if (FWriter->QueuedBytes() + FLogBuffer.size() > FPendingCap) {
        FDroppedBytes += FLogBuffer.size();
        DropGroup(FLogBuffer.size());
        FLogBuffer = QByteArray();
        return true;
    }
    // A folder named by the clock (a folder a month) is made when it is missing.
    const bool makeFolder = HasTimeFields(QFileInfo(FLogFileName).path());
    FWriter->Submit(name, FLogBuffer, makeFolder);
    FLogBuffer.clear();
    ++FGroups;
    return true;
}

bool TCounterStream::WaitForWrites(int timeoutMs)
{
    return FWriter->WaitIdle(timeoutMs);
}

bool TCounterStream::FinishWrites()
{
    if (FDroppingGroup) {
        FDroppingGroup = false;
        DropGroup(FDroppingBytes);
        FDroppingBytes = 0;
    }
    const bool handed = WriteLogBuffer();
    const bool written = FWriter->Finish();
    FNoticeInterval = 0; // what was held back is said now
    FlushLimited();
    FNoticeTimer.stop();
    return handed && written && FDroppedGroups == 0;
}

void TCounterStream::NextDay() const
{
    const QDate today = QDate::currentDate();
    if (today == FDay)
        return;
    FDay = today;
    for (int i = 0; i < Channels; ++i)
        FTodayUp[i] = FTodayDown[i] = 0;
}

qint64 TCounterStream::TodayUpCount(int channel) const
{
    NextDay();
    return FTodayUp[channel - 1];
}

qint64 TCounterStream::TodayDownCount(int channel) const
{
    NextDay();
    return FTodayDown[channel - 1];
}

void TCounterStream::CountTodayFrom(const QString &fileName)
{
    NextDay();
    qint64 up[Channels] = {0, 0, 0, 0}, down[Channels] = {0, 0, 0, 0};
    QFile f(fileName);
    if (f.open(QIODevice::ReadOnly)) {
        // From the end back, a block at a time, until a record of an earlier day.
        constexpr qint64 Block = 1 << 20;
        constexpr qint64 MostRead = qint64(256) << 20;
        qint64 end = f.size();
        QByteArray carry; // the start of the line the later block began in
        bool earlier = false;
        while (end > 0 && !earlier && f.size() - end < MostRead) {
            const qint64 from = std::max<qint64>(0, end - Block);
            if (!f.seek(from))
                break;
            QByteArray block = f.read(end - from) + carry;
            end = from;
            qsizetype first = 0;
            if (from > 0) {
                first = block.indexOf('\n') + 1; // the part before it belongs to the next block back
                carry = block.left(first);
            }
            for (const QByteArray &line : block.mid(first).split('\n')) {
                if (!line.startsWith("S "))
                    continue;
                const TStartFields s = ParseStart(line);
                if (!s.Time.isValid())
                    continue;
                if (s.Time.date() < FDay)
                    earlier = true;
                else if (s.Time.date() == FDay && s.Valid && s.Channel >= 1 && s.Channel <= Channels)
                    ++(s.Down ? down : up)[s.Channel - 1];
            }
            if (first == 0)
                carry.clear();
        }
    }
    for (int i = 0; i < Channels; ++i) {
        FTodayUp[i] = up[i];
        FTodayDown[i] = down[i];
    }
}

TLoggerStatus TCounterStream::Status() const
{
    TLoggerStatus st;
    NextDay();
    st.Today = FDay;
    for (int i = 0; i < Channels; ++i) {
        st.Up[i] = FUp[i];
        st.Down[i] = FDown[i];
        st.TodayUp[i] = FTodayUp[i];
        st.TodayDown[i] = FTodayDown[i];
    }
    st.EventsInProgress = EventsInProgress();
    st.StartTime = FStartTime;
    st.LastByteTime = FLastByteTime;
    st.LastEventTime = FLastEventTime;
    st.HasClockOffset = FHasClockOffset;
    st.ClockOffsetSeconds = FClockOffset;
    st.PendingBytes = FLogBuffer.size() + FWriter->QueuedBytes();
    st.LogFileName = CurrentLogFileName();
    const TLogWriter::TCounts c = FWriter->Counts();
    st.LogBytes = c.LogBytes;
    st.DiskFreeBytes = c.DiskFree;
    st.MinFreeBytes = FMinFree;
    st.Writes = c.Writes;
    st.WriteFailures = c.Failures;
    st.LastWriteError = c.LastError;
    st.DroppedBytes = FDroppedBytes;
    st.DroppedLines = FDroppedLines;
    st.DroppedNoiseLines = FNoiseLines;
    st.LastDrop = FLastDrop;
    st.LastDropTime = FLastDropTime;
    st.DroppedGroups = FDroppedGroups;
    st.RecentEvents = FRecent;
    return st;
}
