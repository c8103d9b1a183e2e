#pragma once

#include "LoggerStatus.h"
#include "config/LoggerConfig.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class TLogWriter;

// The counter's event stream turned into log text, without widgets: the logger window
// and the headless logger both feed received bytes here.
//
// Lines end at each carriage return, to which a line feed is added; a line feed that
// arrives as the first byte of a line (a counter that sends CR LF) is dropped. Start
// records are counted Up or Down per channel and shown as recent events. Events in
// progress are counted per channel: a start record of channel 1 to 4 opens an event on
// it, a finish record ends every open event of its channel. Whenever a finish record
// leaves no event open, the pending text goes to the writer thread, which appends it to
// the log file in one write, flushed to the disk; a failed write keeps it and retries.
//
// After Resynchronise (the port opened, or lost) the bytes up to the first carriage
// return are dropped unless they begin a record (S, D or F, then a blank). Only lines a
// reader of the log accepts are logged: one that is no record (a banner, noise at a wrong
// speed, a blank line) or is longer than MaxLineLength is dropped. Completed groups
// beyond PendingCap of text waiting for the disk are dropped. Every drop is counted and
// said through OnNotice.
class TCounterStream {
public:
    static constexpr int Channels = 4;
    static constexpr qsizetype MaxLineLength = 255;               // bytes before the carriage return, as the reader
    static constexpr qint64 DefaultPendingCap = 64 * 1024 * 1024; // bytes

    TCounterStream();
    ~TCounterStream();
    TCounterStream(const TCounterStream &) = delete;
    TCounterStream &operator=(const TCounterStream &) = delete;

    // Empty: nothing is written and the pending text stays. The name may hold the fields
    // %Y %m %d %H (and %% for a percent sign): each group goes to the name formatted with
    // the PC clock when the group completes, so a new file starts at the first group
    // after the formatted name changes.
    QString LogFileName() const { return FLogFileName; }
    void SetLogFileName(const QString &name);
    // The name the next group goes to.
    QString CurrentLogFileName() const;
    // Start records of this channel call OnMarkEvent (1 at creation; may lie outside 1 to 4).
    int EventChannel() const { return FEventChannel; }
    void SetEventChannel(int channel) { FEventChannel = channel; }

    // Takes received bytes in arrival order; split anywhere.
    void Receive(const char *data, qsizetype size);
    void ReceiveByte(char byte);

    // The port was opened or lost: the line in progress is dropped and the stream is read
    // again from the next line start.
    void Resynchronise();
    bool Resynchronising() const { return FSyncing; }

    // Bytes as the raw view shows them (a line break at each carriage return, the dropped
    // line feeds left out), gathered while echo is on; TakeRawEcho hands them over.
    void SetRawEcho(bool on) { FRawEcho = on; }
    QByteArray TakeRawEcho();

    // A new logging period: no event is open any more. Pending text and the partial line stay.
    void ResetEventsInProgress();

    // Hands the pending text to the writer; false when there is no log file name.
    bool WriteLogBuffer();
    // Waits (at most timeoutMs) until the writer has nothing queued or waits to retry,
    // and delivers its notices; true when nothing is queued.
    bool WaitForWrites(int timeoutMs = 10000);
    // At the end: hands over the pending text, one last try of all of it, the writer ends.
    // True when every received text that was to be logged reached the disk.
    bool FinishWrites();

    // Text not yet handed to the writer (open events, lines between groups).
    const QByteArray &LogBuffer() const { return FLogBuffer; }
    // Everything received and not yet on the disk: queued at the writer, then LogBuffer.
    QByteArray PendingText() const;
    const QByteArray &CurrentLine() const { return FCurrentLine; }
    int EventsInProgress() const;
    // Channel 1 to 4.
    int OpenEvents(int channel) const { return FOpen[channel - 1]; }
    qint64 UpCount(int channel) const { return FUp[channel - 1]; }
    qint64 DownCount(int channel) const { return FDown[channel - 1]; }
    // Start records of the PC's day, by each record's own date (the arrival's when it has
    // none): a count that never puts an event near midnight in the other day.
    qint64 TodayUpCount(int channel) const;
    qint64 TodayDownCount(int channel) const;
    // Today's counts from the start records of today already in this log (its end is read
    // back to the first record of an earlier day), so they survive a restart. Sets them.
    void CountTodayFrom(const QString &fileName);
    // Appends that reached the disk.
    qint64 Writes() const;
    // Groups handed to the writer.
    qint64 Groups() const { return FGroups; }
    qint64 DroppedBytes() const { return FDroppedBytes; }
    qint64 DroppedLines() const { return FDroppedLines + FNoiseLines; } // too long or no record
    qint64 DroppedLongLines() const { return FDroppedLines; }
    qint64 DroppedNoiseLines() const { return FNoiseLines; }
    qint64 DroppedGroups() const { return FDroppedGroups; }

    TLogWriter &Writer() { return *FWriter; }
    void SetPendingCap(qint64 bytes) { FPendingCap = bytes; }
    // Free space below this is warned of, at once and then every hour (0: never).
    void SetMinFree(qint64 bytes);
    // Drops said at most once per this many ms (60 s).
    void SetNoticeInterval(int ms);

    // A snapshot of the counters; PortUp and the camera fields are left to the caller.
    TLoggerStatus Status() const;

    enum class TNotice {
        Dropped,      // received bytes that do not reach the log
        WriteFailed,  // the first failed write of a run: the text is kept
        StillFailing, // repeated failures, at most once a minute
        WriteRecovered,
        Repaired, // the log's end was mended before appending
        LowSpace,
        NewFile, // the formatted log name changed: later groups go to the new file
    };

    // Called only when set.
    std::function<void(const QByteArray &text)> OnRecentEvent; // the start record from column 3, no line end
    std::function<void()> OnMarkEvent;                         // a start record on EventChannel
    std::function<void(int channel, bool down, qint64 count)> OnCount;
    std::function<void(int eventsInProgress)> OnEventsChanged;
    std::function<void(TNotice kind, const QString &text)> OnNotice;

    // Start record fields, 1-based columns, as the counter sends them; for tests.
    struct TStartFields {
        bool Valid = false; // every field up to the direction read
        int Channel = 0;    // 0 when column 25 is no number
        bool Down = false;
        bool Marks = false; // reached the picture step
        QDateTime Time;     // the date and time as local time, once they are valid
    };
    static TStartFields ParseStart(const QByteArray &line);

private:
    void ProcessLine();
    void ParseStartRecord();
    void EventsChanged();
    void SyncDone();
    void DropLongLine(qsizetype bytes);
    void DropNoiseLine();
    void DropGroup(qsizetype bytes);
    void Say(TNotice kind, const QString &text);
    void FlushLimited();

    QString FLogFileName;
    QString FLastFileName; // the formatted name the last group went to
    int FEventChannel = 1;
    QByteArray FLogBuffer;
    QByteArray FCurrentLine;
    int FOpen[Channels] = {0, 0, 0, 0};
    qint64 FUp[Channels] = {0, 0, 0, 0};
    qint64 FDown[Channels] = {0, 0, 0, 0};
    qint64 FGroups = 0;
    bool FRawEcho = false;
    QByteArray FEcho;

    bool FSyncing = false;
    bool FFragment = false; // dropping up to the first line end
    qint64 FSyncDropped = 0;
    bool FLongLine = false; // dropping the rest of a line over the limit
    qsizetype FLongBytes = 0;
    bool FDroppingGroup = false; // the open group outgrew the cap: dropped until it ends
    qint64 FDroppingBytes = 0;
    qint64 FPendingCap = DefaultPendingCap;
    qint64 FDroppedBytes = 0, FDroppedLines = 0, FDroppedGroups = 0, FNoiseLines = 0;

    // Long lines and dropped groups are said at once, then at most once per interval.
    struct TLimited {
        qint64 LastSaid = -1; // ms on FClock
        qint64 Count = 0, Bytes = 0;
        QByteArray First; // the first line held back, for a notice of one
    };
    TLimited FLongNotice, FGroupNotice, FNoiseNotice;
    QString FLastDrop;
    QDateTime FLastDropTime;
    int FNoticeInterval = 60000;
    QTimer FNoticeTimer;

    void NextDay() const;
    mutable QDate FDay;
    mutable qint64 FTodayUp[Channels] = {0, 0, 0, 0};
    mutable qint64 FTodayDown[Channels] = {0, 0, 0, 0};

    QDateTime FStartTime = QDateTime::currentDateTimeUtc();
    QDateTime FLastByteTime, FLastEventTime;
    bool FHasClockOffset = false;
    qint64 FClockOffset = 0;
    qint64 FMinFree = 0;
    QByteArrayList FRecent;
    std::unique_ptr<TLogWriter> FWriter;
};

// Appends data to a log file whole or not at all: the file is cut back to its old length
// when any write fails, and flushed to the disk before this returns true. A new file's
// folder is flushed too. A run of NUL bytes at the file's end (a power cut) is cut off
// first and said in repaired; a last line without its end is then ended. On failure,
// message holds the reason for the user; size gets the file's size after a success.
bool AppendToLog(const QString &fileName, const QByteArray &data, QString &message, QString *repaired = nullptr,
                 qint64 *size = nullptr);

// Test seam: called in place of fsync by AppendToLog (nullptr: fsync).
void SetLogSyncHook(int (*hook)(int fd));

// Whether the log can be written, checked before logging starts: an existing file must be
// a regular file on a disk that opens for appending; a new one's folder must take files.
// False with "Cannot write FILE: REASON" in message.
bool CheckLogOutput(const QString &fileName, QString &message);

// Text for a terminal: control bytes (C0 except tab, DEL, C1) as \xNN.
QByteArray TerminalSafe(const QByteArray &text);
