#pragma once

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

class QFile;

// File names are bytes. A name held as a QString decodes its valid UTF-8 as usual and
// keeps every other byte b (0x80 to 0xFF) as the lone surrogate U+DC00 + b, so
// FileNameBytes gives back exactly the bytes FileNameFromBytes was given. Qt's own
// QFile::decodeName turns such bytes into U+FFFD and loses them; a name with kept bytes
// is therefore opened through FileNameBytes, never through Qt's path functions.
QString FileNameFromBytes(const char *bytes, qsizetype size);
inline QString FileNameFromBytes(const QByteArray &bytes)
{
    return FileNameFromBytes(bytes.constData(), bytes.size());
}
QByteArray FileNameBytes(const QString &name);
// True when the name holds bytes that are not valid UTF-8 (Qt cannot open it by name).
bool HasKeptBytes(const QString &name);
// The name for a message or a label: each kept byte as \xNN, the rest as it is.
QString FileNameText(const QString &name);

// stat(2) and lstat(2) of the name's bytes; false (errno set) when it fails.
bool StatName(const QString &name, struct stat &st);
bool LstatName(const QString &name, struct stat &st);
// Whether the two names are one file (the same device and inode), through any links.
bool SameFile(const QString &a, const QString &b);

// Opens the file by the name's bytes, read only, and hands the descriptor to f (which
// then owns it). False with errno set when it cannot be opened; a directory is EISDIR.
bool OpenForReading(QFile &f, const QString &name);
// Opens a log for reading without ever waiting on the open: a FIFO with no writer, or a
// device, is refused (errno ENODEV) unless streams is true, when a FIFO is opened again
// to wait for its writer as any reader of a pipe does (the command line's /dev/stdin).
bool OpenLogForReading(QFile &f, const QString &name, bool streams);
// The same for appending; a missing file is created (0666 less the umask).
bool OpenForAppending(QFile &f, const QString &name);
