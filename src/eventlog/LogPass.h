#pragma once

#include "RecordFormat.h"

#include <QString>
#include <QtGlobal>
#include <string_view>

class TDataFile;
class TEvent;
enum class TStartFault : std::uint8_t;

// Where a pass over a log begins: the start of a line, with the lines and the events
// before it.
struct TLogResume {
    qint64 Offset = 0;
    qint64 Line = 0;
    qint64 Record = 0;
};

// What a pass hands on, line by line, in file order. Line numbers and offsets are the
// reader's (Reader().LineNo(), Reader().FilePos()) at the time of the call.
class TLogSink {
public:
    virtual ~TLogSink() = default;
    // A start record: event is what it makes (its line number and offset set), or null
    // when it makes none, with fault saying why.
    virtual void Start(std::string_view line, const TEvent *event, TStartFault fault) = 0;
    // A finish record of channel 1 to 4.
    virtual void Finish(std::string_view line, int channel) = 0;
    // A data record the pass did not take in bulk (with TLogPass::TData::Lines, every one).
    virtual void Data(std::string_view line) = 0;
    // A line passed over (a bad line read past, a line too long to be a record), with the
    // message it is reported with.
    virtual void Skipped(const QString &message, qint64 lineNo) = 0;
    // The file ended inside line lineNo, which has no line end.
    virtual void Unended(qint64 lineNo) { (void)lineNo; }
    // False ends the pass before the next line.
    virtual bool More() { return true; }
};

// The one loop over a log's records: it opens the reader at a resume point, takes the
// data records in bulk or one by one, applies the bad-line policy, makes the start
// records into events (the read-ahead's where it made them), and at the end checks that
// the file was read whole. Every reader of records whole (the list's load, the catalog's
// reader, repair, the features scan, the selection save) feeds a sink from it.
class TLogPass {
public:
    // How data records reach the sink: passed over in bulk, folded in bulk into the four
    // figures given (one per channel), or each to Data.
    enum class TData { Skip, Fold, Lines };

    explicit TLogPass(TDataFile &reader) : FReader(reader) {}

    // Off by default: a line with a wrong column 1 or 2, or a finish record of no channel,
    // ends the pass (its error is thrown). On: it is passed over and reported to Skipped.
    // A line too long to be a record is passed over either way.
    void SetReadPastBadLines(bool on) { FReadPast = on; }
    void SetData(TData data, RecordFormat::TSampleStats *fold = nullptr)
    {
        FData = data;
        FFold = fold;
    }
    // With Skip or Fold: the blocks ahead are read (and scanned) on worker threads, in
    // blocks of at most maxBlock bytes when above 0.
    void SetReadAhead(bool on, qint64 maxBlock = 0)
    {
        FReadAhead = on;
        FMaxBlock = maxBlock;
    }
    // On by default: the end of the file is checked against its size at opening.
    void SetCheckEnd(bool on) { FCheckEnd = on; }

    TDataFile &Reader() const { return FReader; }
    // The current year the start records' two-digit years are read with.
    int Year() const { return FYear; }
    // The end of the last complete line the pass took, and the lines up to it.
    qint64 DoneAt() const { return FDoneAt; }
    qint64 DoneLines() const { return FDoneLines; }
    // The start of the line the sink was last given.
    qint64 LineStart() const { return FLineStart; }

    // Opens file at from and reads to its end, or until the sink has no more use for
    // lines. Throws the error of a line that ends the pass, and EFileChanged when the file
    // ended short of its size at opening. The reader stays open where the pass stopped.
    void Run(const QString &file, TLogSink &sink, const TLogResume &from = {});
    // The two halves of Run: the opening, and the pass from the reader's position.
    void Open(const QString &file, const TLogResume &from = {});
    void Continue(TLogSink &sink);

    // The message of a start record that makes no event.
    static QString BadStartText(TStartFault fault, std::string_view line, qint64 lineNo);
    static const char *BadStartPrefix(TStartFault fault);

private:
    // The next line; lines passed over are reported on the way. before: where the
    // attempt that gave the result began.
    bool NextLine(TLogSink &sink, std::string_view &line, qint64 &before);
    void Done();

    TDataFile &FReader;
    bool FReadPast = false, FReadAhead = false, FCheckEnd = true;
    qint64 FMaxBlock = 0;
    TData FData = TData::Skip;
    RecordFormat::TSampleStats *FFold = nullptr;
    int FYear = 0;
    qint64 FDoneAt = 0, FDoneLines = 0, FLineStart = 0;
};
