#pragma once

#include <QString>
#include <QStringList>

// The farthest the offset and the window may reach either way: a year (366 days).
constexpr double MaxPictureSeconds = 366.0 * 86400.0;

// Where the pictures of a log's records are looked for, kept in a small file beside
// the log (FILE + ".review.ini"), so the next review of that log finds them again.
struct TPictureSettings {
    QString Store;             // the picture store folder; empty: no pictures shown
    double OffsetSeconds = 0;  // added to a record's start time (the counter's clock)
    double WithinSeconds = 10; // the farthest a set may lie from that moment
    // What the last Load or Parse passed over, one line each, for the caller to show.
    QStringList Warnings;

    static QString FileFor(const QString &logFile);

    // The settings kept beside logFile; false (and defaults) when there are none.
    bool Load(const QString &logFile);
    // Written whole beside logFile; throws Exception when that fails.
    void Save(const QString &logFile) const;
    // The file's text: key=value lines; a line that is not understood is passed over,
    // a value that is no number or lies outside a year either way keeps its default,
    // with a warning.
    void Parse(const QByteArray &text);
    QByteArray Text() const;

    // The settings for a log as the viewer starts with them: those kept beside it, or
    // else the storage directory of grph.cfg in the current directory.
    static TPictureSettings ForLog(const QString &logFile);
};

// The storage directory ("camerastore") of grph.cfg in the current directory; empty
// when there is no such file or key.
QString ConfiguredPictureStore();
