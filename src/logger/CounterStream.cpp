#include "CounterStream.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

// What ends the last line of a file of the given size that does not end with CR LF or
// CR NUL; empty when it ends so, is empty, or cannot be read.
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
    if (before == '\r' && (last == '\n' || last == '\0'))
        return QByteArray();
    return last == '\r' ? QByteArray("\n") : QByteArray("\r\n");
}
} // namespace

bool AppendToLog(const QString &fileName, const QByteArray &data, QString &message)
{
    const QByteArray path = QFile::encodeName(fileName);
    bool created = false;
    // Non-blocking so that a FIFO without a reader cannot hang the open; refused below.
    int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            message = QStringLiteral("Cannot create file %1").arg(fileName);
            return false;
        }
        created = true;
    } else if (fd < 0) {
        message = QStringLiteral("Cannot open file %1").arg(fileName);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        message = QStringLiteral("Cannot open file %1").arg(fileName);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const off_t start = ::lseek(fd, 0, SEEK_END);
    if (start < 0) {
        const int err = errno;
        ::close(fd);
        message = QStringLiteral("Cannot write file %1: %2").arg(fileName, Reason(err));
        return false;
    }
    // A log cut off in a line (a power cut, a copy that stopped) would glue the first new
    // record to that partial line, where no reader finds it: the line is ended first.
    const QByteArray bytes = LineEndFor(path, start) + data;
    if (!WriteAll(fd, bytes.constData(), bytes.size()) || ::fsync(fd) != 0) {
        const int err = errno;
        // Half a group would end the reading of the log there: cut it back.
        if (::ftruncate(fd, start) == 0)
            ::fsync(fd);
        ::close(fd);
        message = QStringLiteral("Cannot write file %1: %2").arg(fileName, Reason(err));
        return false;
    }
    ::close(fd); // the data is on the disk already
    if (created) {
        const QByteArray dir = QFile::encodeName(QFileInfo(fileName).absolutePath());
        const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
    }
    return true;
}

void TCounterStream::Receive(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        ReceiveByte(data[i]);
}

void TCounterStream::ReceiveByte(char byte)
{
    FLastByteTime = QDateTime::currentDateTimeUtc();
    if (byte == '\n' && FCurrentLine.isEmpty())
        return;
    FCurrentLine.append(byte);
    if (FRawEcho)
        FEcho.append(byte == '\r' ? '\n' : byte);
    if (byte == '\r') {
        FCurrentLine.append('\n');
        ProcessLine();
    }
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
    FLogBuffer.append(FCurrentLine);
    const char first = FCurrentLine.at(0);
    if (first == 'S') {
        ParseStartRecord();
        if (const int ch = ChannelDigit(FCurrentLine, 25))
            ++FOpen[ch - 1];
        EventsChanged();
    } else if (first == 'F') {
        if (const int ch = ChannelDigit(FCurrentLine, 3))
            FOpen[ch - 1] = 0;
        EventsChanged();
        if (EventsInProgress() == 0)
            WriteLogBuffer();
    }
    FCurrentLine.clear();
}

TCounterStream::TStartFields TCounterStream::ParseStart(const QByteArray &line)
{
    TStartFields f;
    int day, month, year, hour, minute, second, n;
    if (!NumberAt(line, 3, 4, day) || !NumberAt(line, 6, 7, month) || !NumberAt(line, 9, 10, year))
        return f;
    // The two-digit year is a year of this century, so "00" is a date like any other.
    if (year < 0 || year > 99 || !QDate::isValid(2000 + year, month, day))
        return f;
    if (!NumberAt(line, 18, 19, second) || !NumberAt(line, 15, 16, minute) || !NumberAt(line, 12, 13, hour))
        return f;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return f;
    f.Time = QDateTime(QDate(2000 + year, month, day), QTime(hour, minute, second));
    if (!NumberAt(line, 21, 23, n) || !NumberAt(line, 25, 25, f.Channel))
        return f;
    f.Marks = true;
    if (line.size() < 27)
        return f;
    f.Down = line.at(26) == 'D';
    if (!NumberAt(line, 29, 31, n))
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
    {
        const qsizetype cr = FCurrentLine.indexOf('\r');
        FRecent.append(FCurrentLine.mid(2, cr < 0 ? -1 : std::max<qsizetype>(0, cr - 2)));
        if (FRecent.size() > TLoggerStatus::RecentEventCount)
            FRecent.removeFirst();
    }
    if (f.Marks && f.Channel == FEventChannel && OnMarkEvent)
        OnMarkEvent();
    if (f.Valid && f.Channel >= 1 && f.Channel <= Channels) {
        qint64 &cell = f.Down ? FDown[f.Channel - 1] : FUp[f.Channel - 1];
        ++cell;
        if (OnCount)
            OnCount(f.Channel, f.Down, cell);
    }
    if (OnRecentEvent) {
        const qsizetype cr = FCurrentLine.indexOf('\r');
        OnRecentEvent(FCurrentLine.mid(2, cr < 0 ? -1 : std::max<qsizetype>(0, cr - 2)));
    }
}

bool TCounterStream::WriteLogBuffer()
{
    if (FLogFileName.isEmpty() || FLogBuffer.isEmpty())
        return FLogBuffer.isEmpty();
    QString message;
    if (!AppendToLog(FLogFileName, FLogBuffer, message)) {
        if (OnWriteError)
            OnWriteError(message);
        return false;
    }
    FLogBuffer.clear();
    ++FWrites;
    return true;
}

TLoggerStatus TCounterStream::Status() const
{
    TLoggerStatus st;
    for (int i = 0; i < Channels; ++i) {
        st.Up[i] = FUp[i];
        st.Down[i] = FDown[i];
    }
    st.EventsInProgress = EventsInProgress();
    st.StartTime = FStartTime;
    st.LastByteTime = FLastByteTime;
    st.LastEventTime = FLastEventTime;
    st.HasClockOffset = FHasClockOffset;
    st.ClockOffsetSeconds = FClockOffset;
    st.PendingBytes = FLogBuffer.size();
    st.LogFileName = FLogFileName;
    st.Writes = FWrites;
    st.RecentEvents = FRecent;
    return st;
}
