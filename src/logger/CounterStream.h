#pragma once

#include "LoggerStatus.h"

#include <QByteArray>
#include <QString>
#include <functional>

// The counter's event stream turned into log text, without widgets: the logger window
// and the headless logger both feed received bytes here.
//
// Lines end at each carriage return, to which a line feed is added; a line feed that
// arrives as the first byte of a line (a counter that sends CR LF) is dropped. Start
// records are counted Up or Down per channel and shown as recent events. Events in
// progress are counted per channel: a start record of channel 1 to 4 opens an event on
// it, a finish record ends every open event of its channel. Whenever a finish record
// leaves no event open, the pending text is appended to the log file in one write,
// flushed to the disk before it is dropped; a failed write keeps it for the next one.
class TCounterStream {
public:
    static constexpr int Channels = 4;

    // Empty: nothing is written and the pending text stays.
    QString LogFileName() const { return FLogFileName; }
    void SetLogFileName(const QString &name) { FLogFileName = name; }
    // Start records of this channel call OnMarkEvent (1 at creation; may lie outside 1 to 4).
    int EventChannel() const { return FEventChannel; }
    void SetEventChannel(int channel) { FEventChannel = channel; }

    // Takes received bytes in arrival order; split anywhere.
    void Receive(const char *data, qsizetype size);
    void ReceiveByte(char byte);

    // Bytes as the raw view shows them (a line break at each carriage return, the dropped
    // line feeds left out), gathered while echo is on; TakeRawEcho hands them over.
    void SetRawEcho(bool on) { FRawEcho = on; }
    QByteArray TakeRawEcho();

    // A new logging period: no event is open any more. Pending text and the partial line stay.
    void ResetEventsInProgress();

    // Appends the pending text to the log file; true when nothing is left pending.
    bool WriteLogBuffer();

    const QByteArray &LogBuffer() const { return FLogBuffer; }
    const QByteArray &CurrentLine() const { return FCurrentLine; }
    int EventsInProgress() const;
    // Channel 1 to 4.
    int OpenEvents(int channel) const { return FOpen[channel - 1]; }
    qint64 UpCount(int channel) const { return FUp[channel - 1]; }
    qint64 DownCount(int channel) const { return FDown[channel - 1]; }
    qint64 Writes() const { return FWrites; }

    // A snapshot of the counters; PortUp and the camera fields are left to the caller.
    TLoggerStatus Status() const;

    // Called only when set.
    std::function<void(const QByteArray &text)> OnRecentEvent; // the start record from column 3, no line end
    std::function<void()> OnMarkEvent;                         // a start record on EventChannel
    std::function<void(int channel, bool down, qint64 count)> OnCount;
    std::function<void(int eventsInProgress)> OnEventsChanged;
    std::function<void(const QString &message)> OnWriteError; // the pending text was kept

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

    QString FLogFileName;
    int FEventChannel = 1;
    QByteArray FLogBuffer;
    QByteArray FCurrentLine;
    int FOpen[Channels] = {0, 0, 0, 0};
    qint64 FUp[Channels] = {0, 0, 0, 0};
    qint64 FDown[Channels] = {0, 0, 0, 0};
    qint64 FWrites = 0;
    bool FRawEcho = false;
    QByteArray FEcho;
    QDateTime FStartTime = QDateTime::currentDateTimeUtc();
    QDateTime FLastByteTime, FLastEventTime;
    bool FHasClockOffset = false;
    qint64 FClockOffset = 0;
    QByteArrayList FRecent;
};

// Appends data to a log file whole or not at all: the file is cut back to its old length
// when any write fails, and flushed to the disk before this returns true. A new file's
// folder is flushed too. On failure, message holds the reason for the user.
bool AppendToLog(const QString &fileName, const QByteArray &data, QString &message);
