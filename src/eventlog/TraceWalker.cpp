#include "TraceWalker.h"

#include "DataFile.h"

bool TTraceWalker::NextLine(TDataFile &reader, std::string_view &line)
{
    for (;;) {
        try {
            return reader.NextLine(line);
        } catch (const EBadLine &) {
        } catch (const ELineTooLong &) {
            if (!reader.SkipRestOfLine())
                return false;
        }
    }
}

QString TTraceWalker::ShortFileMessage(const QString &file, qint64 endOffset, qint64 loadedSize, const QString &what)
{
    return QStringLiteral("%1 is shorter than when it was loaded (%2 bytes, it had %3): %4 cannot be read")
        .arg(file)
        .arg(endOffset)
        .arg(loadedSize)
        .arg(what);
}

QString TTraceWalker::TraceName(int index)
{
    return index >= 0 ? QStringLiteral("the trace of record %1").arg(index + 1) : QStringLiteral("the trace");
}
