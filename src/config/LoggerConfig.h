#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The logger's settings as "grph.cfg" keeps them: one "key : value" line each. Parity,
// data bits and stop bits are not kept.
struct TLoggerConfig {
    int Port = 1;
    int Baud = 9600;
    QString LogFile; // empty: Start asks for one
    int Chan = 1;    // picture channel
    QString Camera;  // capture device description, empty for none
    bool CameraEnabled = false;
    QString CameraBuff; // picture folders, each ending in a path delimiter when set
    QString CameraStore;
    // A new log file each day: the log file name gets the date before its extension
    // (DailyLogName). Kept as a line of its own after the ten, "newfileeachday : Y", written
    // only when on, so that the file stays the ten lines older readers know otherwise.
    bool NewFileEachDay = false;
    // The window's monitoring over HTTP, "ADDRESS:PORT"; empty: off. Kept as a line of its
    // own after the ten, "http : 127.0.0.1:9100", written only when on.
    QString Http;
    bool HasCamera = false; // a "camera" line was read
    bool HasCameraBuff = false, HasCameraStore = false;

    // Applies one line: the key before the first colon, the value after it, both without
    // blanks and control characters at their ends; the key in any case. Unknown keys and lines without a colon change
    // nothing. A "port", "baud" or "chan" value that is no number, or out of its range
    // (port 1 to 8, baud 1 to 4000000, chan 0 to 4), throws EConvertError.
    void ApplyLine(const QByteArray &line);
    // Applies every line of a file's text in order; stops at the first bad line (throws,
    // with "line N, KEY: " before the reason; LoadLoggerConfig puts the file's name first).
    void ApplyText(const QByteArray &text);
    // The ten lines in their fixed order, each ended by CR LF (and the eleventh when on).
    QByteArray Text() const;
    // The log file name logging uses: LogFile, made daily when NewFileEachDay.
    QString LogFilePattern() const;
};

// fileName with %Y %m %d %H of time put in and %% made %; other text is kept.
QString FormatLogName(const QString &pattern, const QDateTime &time);
bool HasTimeFields(const QString &pattern);

// "/logs/river.lg2" becomes "/logs/river-%Y-%m-%d.lg2" (a name with time fields already
// stays as it is).
QString DailyLogName(const QString &fileName);

// A folder as the picture log keeps it: with a trailing path delimiter.
QString WithTrailingDelimiter(const QString &dir);

// Reads fileName into config when it exists; false when there is none. Throws on a bad
// line (the lines before it are applied) and on a read error.
bool LoadLoggerConfig(const QString &fileName, TLoggerConfig &config);
// Writes the whole file beside its old one and renames it over; throws on failure.
void SaveLoggerConfig(const QString &fileName, const TLoggerConfig &config);
