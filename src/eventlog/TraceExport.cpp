#include "TraceExport.h"

#include "DataSeries.h"
#include "platform/FileName.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

QByteArray TraceBytes(TTraceFormat format, const int *points, int count)
{
    QByteArray out;
    if (format == TTraceFormat::Ascii) {
        out.reserve(qsizetype(count) * 7);
        char buf[16];
        for (int i = 0; i < count; ++i) {
            const int n = std::snprintf(buf, sizeof buf, "%d\r\n", points[i] * 16);
            out.append(buf, n);
        }
    } else {
        out.resize(qsizetype(count) * 2 + 2);
        char *p = out.data();
        for (int i = 0; i < count; ++i) {
            const int v = points[i];
            *p++ = char(0x40 + (v >> 4)); // arithmetic shift: floor division by 16
            *p++ = char(0x40 + (v & 15)); // the remainder, never negative
        }
        *p++ = '\r';
        *p++ = '\n';
    }
    return out;
}

QByteArray TraceBytes(TTraceFormat format, const TDataSeries &series)
{
    return TraceBytes(format, series.Points(), series.NumPoints());
}

void WriteTrace(const QString &path, TTraceFormat format, const TDataSeries &series)
{
    const QByteArray bytes = TraceBytes(format, series);
    QFile file;
    // Append mode creates a missing file and never touches what an existing one holds.
    // Unbuffered, so a failed write is seen with the system's reason at the write.
    if (!OpenForAppending(file, path))
        throw ETraceExportError(QStringLiteral("Cannot open %1 for writing: %2")
                                    .arg(FileNameText(path), QString::fromLocal8Bit(std::strerror(errno))));
    const qint64 before = file.size();
    errno = 0;
    const qint64 written = bytes.isEmpty() ? 0 : file.write(bytes);
    const int writeErrno = errno;
    if (written == bytes.size() && file.error() == QFileDevice::NoError) {
        file.close();
        if (file.error() == QFileDevice::NoError)
            return;
    }
    QString reason = file.errorString();
    if (reason.isEmpty() || reason == QLatin1String("Unknown error"))
        reason = QString::fromLocal8Bit(std::strerror(writeErrno ? writeErrno : EIO));
    // Cut off a partial export so the file holds exactly what it held before.
    if (!file.isOpen())
        OpenForAppending(file, path);
    if (file.isOpen())
        file.resize(before);
    throw ETraceExportError(QStringLiteral("Cannot write the trace to %1: %2").arg(FileNameText(path), reason));
}
