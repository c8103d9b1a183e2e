#pragma once

#include <QByteArrayList>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// What a running logger knows about itself at one moment, as plain values: for the
// monitoring endpoints, the service manager's status line and the window. The stream
// logic fills it (TCounterStream::Status); the owner of the port and of the camera adds
// what only it knows (PortUp, the camera fields).
struct TLoggerStatus {
    static constexpr int Channels = 4;

    // Start records counted per channel (index 0 is channel 1) since the logger started.
    qint64 Up[Channels] = {0, 0, 0, 0};
    qint64 Down[Channels] = {0, 0, 0, 0};
    int EventsInProgress = 0;
    // Start records of the PC's day (Today) by the record's own date, those already in the
    // day's log at the start included.
    QDate Today;
    qint64 TodayUp[Channels] = {0, 0, 0, 0};
    qint64 TodayDown[Channels] = {0, 0, 0, 0};

    QString Version; // of the program
    QString Station; // the host's name unless told

    bool PortUp = false; // the serial device is open and not lost
    QString PortDevice;
    qint64 PortLosses = 0;    // times the port went away while logging
    QDateTime PortDownSince;  // since the last loss; invalid while up

    // PC clock (UTC inside, shown as local time). Invalid: nothing yet.
    QDateTime StartTime;     // the logger's start
    QDateTime LastByteTime;  // the last byte received
    QDateTime LastEventTime; // the last start record received

    // The counter's clock at the last start record minus the PC clock at its arrival, in
    // seconds; only when HasClockOffset (a start record with a valid date and time came).
    bool HasClockOffset = false;
    qint64 ClockOffsetSeconds = 0;
    // Whether the PC's clock is kept by time sync (timedatectl's NTPSynchronized).
    enum class TTimeSync { Unknown, Synchronized, NotSynchronized };
    TTimeSync TimeSync = TTimeSync::Unknown;

    qint64 PendingBytes = 0;   // received text not yet on the disk (open events and groups waiting)
    QString LogFileName;       // the file the next group goes to
    qint64 LogBytes = -1;      // its size after the last write; -1 when not known yet
    qint64 DiskFreeBytes = -1; // free to this user on the log's file system; -1 when not known
    qint64 MinFreeBytes = 0;   // the warning threshold (--min-free)

    // Bytes received that never reach a log: half lines at a port's open or return, the
    // line in progress at a loss, lines over the length limit, groups over the pending cap.
    qint64 DroppedBytes = 0;
    qint64 DroppedLines = 0;      // lines over the length limit
    qint64 DroppedNoiseLines = 0; // lines that are no record (a banner, noise, a blank line)
    QString LastDrop;             // the last drop said, and when
    QDateTime LastDropTime;
    qint64 DroppedGroups = 0; // completed groups refused because too much text was pending
    qint64 Writes = 0;        // appends that reached the disk
    qint64 WriteFailures = 0; // appends that failed (each retry counts)
    QString LastWriteError;   // the reason of the last failure; empty after a success

    QString HttpProblem; // why the monitoring endpoint asked for is not there yet

    bool CameraConfigured = false; // pictures are on with a camera named
    bool CameraUp = false;
    QString CameraName;
    qint64 CameraLosses = 0;
    QDateTime LastPictureTime; // the last picture saved

    // The last start records (at most RecentEventCount, oldest first), from column 3,
    // without the line end, as received: plain text, to be escaped wherever it is shown.
    static constexpr int RecentEventCount = 10;
    QByteArrayList RecentEvents;
};
