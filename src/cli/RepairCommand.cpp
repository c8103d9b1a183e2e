#include "Commands.h"

#include "eventlog/DataFile.h"
#include "eventlog/Event.h"
#include "eventlog/LogPass.h"
#include "platform/FileName.h"
#include "platform/Messages.h"
#include "platform/OutputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <functional>

namespace {
constexpr int ListedDrops = 1000;

// How FILE's lines end, for a copy that kept no record: a counter or a transfer that ended
// lines otherwise than CR LF makes the whole file one overlong line.
QString LineEnds(const QString &file)
{
    QFile f;
    if (!OpenLogForReading(f, file, false))
        return QString();
    qint64 crlf = 0, cr = 0, lf = 0, crcrlf = 0, pending = 0;
    QByteArray buf(1 << 16, Qt::Uninitialized);
    for (qint64 n; (n = f.read(buf.data(), buf.size())) > 0;)
        for (qint64 i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\r') {
                ++pending;
                continue;
            }
            if (c == '\n') {
                if (pending == 0)
                    ++lf;
                else if (pending == 1)
                    ++crlf;
                else {
                    ++crcrlf;
                    cr += pending - 2;
                }
            } else
                cr += pending;
            pending = 0;
        }
    cr += pending;
    return QStringLiteral("Line ends in %1: %2 CR LF, %3 CR alone, %4 LF alone, %5 CR CR LF (a log's lines end in "
                          "CR LF)")
        .arg(FileNameText(file))
        .arg(crlf)
        .arg(cr)
        .arg(lf)
        .arg(crcrlf);
}
} // namespace

// A copy of FILE without the lines the viewer cannot take: malformed lines, overlong
// lines, bad start and finish records, an unended last line. What it drops goes to
// standard error, one line each.
int RunRepair(const QStringList &args)
{
    if (args.size() != 2)
        return UsageError(QStringLiteral("repair takes FILE and OUT"));
    const QString file = args[0], target = args[1];
    if (OutIsTheLog(file, target))
        return 1;
    TDataFile in;
    // Every line one by one, bad lines read past: what the pass hands on is kept, what it
    // reports is dropped.
    TLogPass pass(in);
    pass.SetReadPastBadLines(true);
    pass.SetData(TLogPass::TData::Lines);
    try {
        pass.Open(file);
    } catch (const Exception &e) {
        Err(e.Message());
        return 1;
    }
    int dropped = 0;
    qint64 records = 0;
    // As a load's report: the first lines listed, the rest counted.
    auto drop = [&](qint64 lineNo, const QString &why) {
        if (++dropped <= ListedDrops)
            Err(QStringLiteral("line %1: ").arg(lineNo) + why);
    };
    try {
        WriteOutputFile(target, [&](QIODevice &out) {
            QByteArray chunk;
            auto flush = [&] {
                if (out.write(chunk) != chunk.size())
                    throw Exception(
                        QStringLiteral("Unable to write %1: %2").arg(FileNameText(target), out.errorString()));
                chunk.clear();
            };
            struct TCopy : TLogSink {
                const TDataFile &In;
                const std::function<void(qint64, const QString &)> Drop;
                const std::function<void(std::string_view)> Keep;
                TCopy(const TDataFile &in, std::function<void(qint64, const QString &)> drop,
                      std::function<void(std::string_view)> keep)
                    : In(in), Drop(std::move(drop)), Keep(std::move(keep))
                {
                }
                void Start(std::string_view line, const TEvent *event, TStartFault fault) override
                {
                    if (event)
                        Keep(line);
                    else
                        Drop(In.LineNo(), TLogPass::BadStartText(fault, line, In.LineNo()));
                }
                // A finish record of no channel was reported as a line passed over.
                void Finish(std::string_view line, int channel) override
                {
                    if (channel != 0)
                        Keep(line);
                }
                void Data(std::string_view line) override { Keep(line); }
                void Skipped(const QString &message, qint64 lineNo) override { Drop(lineNo, message); }
                void Unended(qint64 lineNo) override { Drop(lineNo, QStringLiteral("Last line has no line end")); }
            } copy(in, drop, [&](std::string_view line) {
                records += line[0] == 'S';
                chunk.append(line.data(), qsizetype(line.size()));
                chunk.append("\r\n", 2);
                if (chunk.size() >= (1 << 20))
                    flush();
            });
            // As the loader: ending short of the size at opening means the log was cut or
            // replaced while it was read, and the copy would lack its end.
            pass.Continue(copy);
            // Keeping the copy would lose every record that the file holds.
            if (records == 0 && dropped > 0)
                throw Exception(QStringLiteral("The copy would keep no record of %1 (%2 lines dropped)\n")
                                    .arg(FileNameText(file))
                                    .arg(dropped)
                                + LineEnds(file));
            flush();
        });
    } catch (const Exception &e) {
        Err(e.Message());
        Err(QStringLiteral("Nothing was written to %1").arg(FileNameText(target)));
        return 1;
    }
    if (dropped > ListedDrops)
        Err(QStringLiteral("%1 more dropped lines not listed").arg(dropped - ListedDrops));
    Err(QStringLiteral("%1 lines dropped").arg(dropped));
    return 0;
}
