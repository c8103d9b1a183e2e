#include "LogPass.h"

#include "DataFile.h"
#include "Event.h"
#include "platform/DateTime.h"

void TLogPass::Open(const QString &file, const TLogResume &from)
{
    FReader.SetSkipBadLines(FReadPast);
    FReader.OpenFile(file);
    if (from.Offset != 0 || from.Line != 0) {
        FReader.SetFilePos(from.Offset);
        FReader.SetLineNo(from.Line);
    }
}

void TLogPass::Run(const QString &file, TLogSink &sink, const TLogResume &from)
{
    Open(file, from);
    Continue(sink);
}

void TLogPass::Continue(TLogSink &sink)
{
    FYear = CurrentYear();
    FReader.SetSkipBadLines(FReadPast);
    FDoneAt = FReader.FilePos();
    FDoneLines = FReader.LineNo();
    // One pass from here to the end: the reading and the data records go to other threads.
    if (FReadAhead && FData != TData::Lines)
        FReader.StartReadAhead(FData == TData::Fold && FFold, FYear, FMaxBlock);
    struct TStopAhead {
        TDataFile &File;
        ~TStopAhead() { File.StopReadAhead(); }
    } stopAhead{FReader};
    // Data records are passed over a buffer at a time, and the reader stops at every
    // other line, so each error is still found at its line.
    auto onData = [&sink](std::string_view l) { sink.Data(l); };
    std::string_view line;
    for (;;) {
        if (!sink.More())
            return;
        switch (FData) {
        case TData::Lines:
            FReader.ScanDataLines(onData);
            break;
        case TData::Fold:
            FReader.FoldDataLines(FFold);
            break;
        case TData::Skip:
            FReader.SkipDataLines();
            break;
        }
        Done();
        qint64 &before = FLineStart;
        if (!NextLine(sink, line, before)) {
            // The reader never returns a last line without its line end.
            if (before < FReader.EndOffset())
                sink.Unended(FReader.LineNo());
            break;
        }
        switch (line[0]) {
        case 'S': {
            // Without an exception: a damaged log may hold millions of such lines.
            TStartFault fault = TStartFault::None;
            if (const TEvent *ahead = FReader.ReadAheadStart(fault)) {
                TEvent e = *ahead;
                e.FLineNo = FReader.LineNo(); // the read-ahead leaves it to the pass
                sink.Start(line, fault == TStartFault::None ? &e : nullptr, fault);
            } else {
                const TEvent e(line, FReader.FilePos(), FReader.LineNo(), FYear, fault);
                sink.Start(line, fault == TStartFault::None ? &e : nullptr, fault);
            }
            break;
        }
        case 'F': {
            const int c = RecordFormat::FinishChannel(line);
            if (c == 0) {
                if (!FReadPast)
                    TDataFile::FinishChannel(line, FReader.LineNo()); // throws
                try {
                    TDataFile::FinishChannel(line, FReader.LineNo());
                } catch (const EInvalidFileFormat &e) {
                    sink.Skipped(e.Message(), FReader.LineNo());
                }
            }
            sink.Finish(line, c);
            break;
        }
        default:
            sink.Data(line);
            break;
        }
        Done();
    }
    // Reading on past the size at opening is normal (the logger appends); ending short of
    // it means the file was cut or replaced while it was read.
    if (FCheckEnd)
        FReader.CheckReadWhole();
}

bool TLogPass::NextLine(TLogSink &sink, std::string_view &line, qint64 &before)
{
    for (;;) {
        before = FReader.FilePos();
        try {
            return FReader.NextLine(line);
        } catch (const EBadLine &e) {
            sink.Skipped(e.Message(), FReader.LineNo());
        } catch (const ELineTooLong &e) {
            // Too long to be a record: passed over like a bad start record.
            const QString message = e.Message();
            const qint64 lineNo = FReader.LineNo();
            const bool more = FReader.SkipRestOfLine();
            sink.Skipped(message, lineNo);
            if (!more)
                return false;
        }
        Done();
    }
}

void TLogPass::Done()
{
    FDoneAt = FReader.FilePos();
    FDoneLines = FReader.LineNo();
}

const char *TLogPass::BadStartPrefix(TStartFault fault)
{
    return fault == TStartFault::Date ? "Invalid date format in event " : "Invalid event start record ";
}

QString TLogPass::BadStartText(TStartFault fault, std::string_view line, qint64 lineNo)
{
    return QLatin1String(BadStartPrefix(fault)) + BytesToText(line.data(), qsizetype(line.size()))
           + QStringLiteral(" at line ") + QString::number(lineNo);
}
