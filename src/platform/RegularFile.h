#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Files that several programs share beside a log (the review file, its history, its
// settings) are read only when they are regular files: a FIFO would block the reader, a
// device could feed it without end.
enum class TRegularRead { Missing, Read, NotRegular, TooBig, Failed };

// Reads path whole into bytes when it is a regular file of at most limit bytes. The file
// is opened without blocking and checked after the open, so nothing swapped in between
// is read. failure holds the message for NotRegular, TooBig and Failed:
// "PATH is not a regular file", "PATH is N bytes, more than LIMIT", or the reason.
TRegularRead ReadRegularFile(const QString &path, qint64 limit, QByteArray &bytes, QString &failure);

// Like ReadRegularFile's check alone: true when path is missing or a regular file; else
// false with the message.
bool RegularOrMissing(const QString &path, QString &failure);

// "PATH is not a regular file".
QString NotRegularMessage(const QString &path);

// The most a settings file beside a log is read to. Its lines are few and short; the limit
// is wide so that one written before the review queue had a file of its own (its record
// list grew with the log) is still read, and rewritten small.
constexpr qint64 SettingsFileMaxBytes = qint64(64) << 20;

// The settings file beside a log is shared by its parts (picture settings, the review
// queue): each rewrites only its own key=value lines. Reads path as it is now, keeps every
// line that own() does not claim, appends ownLines, and writes the whole file in place;
// throws Exception when path is not a regular file or cannot be written.
void RewriteOwnLines(const QString &path, const std::function<bool(const QByteArray &key)> &own,
                     const QByteArray &ownLines);
