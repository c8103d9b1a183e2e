#pragma once

#include "DataScan.h"
#include "platform/Exception.h"
#include "platform/MessagePump.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <string_view>

class TEvent;
enum class TStartFault : std::uint8_t;
class TReadAhead;
namespace RecordFormat {
struct TSampleStats;
}

class EFileNotFound : public Exception {
    using Exception::Exception;
};
// The system could not read the file; the message holds its reason.
class EFileReadError : public Exception {
    using Exception::Exception;
};
// ReadChar or ReadLine past the last complete line. Loops use NextLine, for which the
// end is a result.
class EEndOfFile : public Exception {
    using Exception::Exception;
};
// The file is shorter than the data it was opened or loaded with: it was cut or
// replaced under the reader.
class EFileChanged : public Exception {
    using Exception::Exception;
};
class EInvalidFileFormat : public Exception {
    using Exception::Exception;
};
class EEndOfLine : public Exception {
    using Exception::Exception;
};
// A malformed line that the reader passed over whole: the read position is at the start
// of the next line, so reading can go on.
class EBadLine : public EInvalidFileFormat {
    using EInvalidFileFormat::EInvalidFileFormat;
};
// A line longer than the format allows. The read position stays where the reader gave
// up; SkipRestOfLine moves past the line.
class ELineTooLong : public EInvalidFileFormat {
    using EInvalidFileFormat::EInvalidFileFormat;
};

struct TDataPair {
    int Channel = 0; // 1 to 4
    int Value = 0;   // -128 to 127
};

// The line reader of event log files: bytes, lines with their checks, line numbers and
// offsets, the data-line scan and the read-ahead. It knows no events: traces are read
// through it by TTraceReader. Reads through a block buffer but reports and seeks to the
// logical offset of the next unread byte, so FilePos is always exact.
class TDataFile : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxLineLength = int(DataScan::MaxLineLength);
    static constexpr qint64 BufferRoom = DataScan::BufferRoom;

    explicit TDataFile(QObject *owner = nullptr);
    ~TDataFile() override;

    const QString &Filename() const { return FFilename; }
    void SetFilename(const QString &name) { FFilename = name; }
    qint64 FileSize() const { return FFileSize; } // bytes, measured at opening
    qint64 LineNo() const { return FLineNo; }     // lines read since opening
    // Counts as if lineNo lines had been read already (puts LineNo back, so a trace read
    // again gives the line numbers it gave first).
    void SetLineNo(qint64 lineNo) { FLineNo = lineNo; }
    bool IsOpen() const { return FFile != nullptr; }

    // Off by default. When set, a line with a wrong column 1 or 2 is passed over whole and
    // reported as EBadLine, like an overlong line always is.
    bool SkipBadLines() const { return FSkipBadLines; }
    void SetSkipBadLines(bool skip) { FSkipBadLines = skip; }

    qint64 FilePos() const { return FBufPos + FBufIndex; } // offset of the next unread byte
    void SetFilePos(qint64 pos);

    void OpenFile(const QString &name);
    void Open();
    void Close();

    // EEndOfFile at the end of the file, EFileReadError with the reason when reading fails.
    char ReadChar()
    {
        if (FBufIndex < FBufLen)
            return FData[FBufIndex++];
        return ReadCharSlow();
    }
    // The next line without its end; EEndOfFile when no complete line is left.
    QByteArray ReadLine();
    // Reads up to and including the next line end; false when the file ends first. In a
    // pipe or a device, EInvalidFileFormat when no line end comes within the longest line.
    bool SkipRestOfLine();
    // The same as ReadLine without a copy: valid until the next read or seek.
    std::string_view ReadLineView();
    // The next line into line (valid until the next read or seek), or false at the end of
    // the file, which includes an unended last line. A read error is EFileReadError.
    bool NextLine(std::string_view &line);
    // Passes over the well-formed data records that come next in the buffer, calling
    // onLine(line) for each: lines of "D " and at most MaxLineLength characters, ended by
    // CR LF or CR NUL, with no other CR in them. Stops at the start of any other line (a
    // start or finish record, anything malformed, a line the buffer does not hold whole),
    // which NextLine then reads as usual, so every error is still found at its line.
    // LineNo counts the lines passed. Returns how many.
    template <typename F> qint64 ScanDataLines(F &&onLine);
    // ScanDataLines without a callback (with AVX2 where the machine has it).
    qint64 SkipDataLines();
    // ScanDataLines folding the samples of the lines passed into stats, one per channel
    // (RecordFormat::AddPairs).
    qint64 FoldDataLines(RecordFormat::TSampleStats stats[4]);

    // For one pass over a regular file from here to its end: the blocks after the current
    // one are read on worker threads, which pass over their well-formed data lines (and,
    // with fold, work out their samples' figures) ahead of the pass, so SkipDataLines and
    // FoldDataLines find the answer ready. Lines, line numbers, offsets, errors and the
    // end are the same as without. Does nothing for a pipe, a device or when less than the
    // smallest size is left to read. Any seek out of the block being read, a short read
    // (the end, for now) and Close end it.
    // year: the current year, for the start records' two-digit years. maxBlock: when
    // above 0, the most a block may hold (a pass that keeps much else in memory may ask
    // for smaller blocks than the usual ones).
    void StartReadAhead(bool fold, int year, qint64 maxBlock = 0);
    // The event the read-ahead made of the start record NextLine just gave, with its
    // fault (its line number is 0), or null when it made none.
    const TEvent *ReadAheadStart(TStartFault &fault) const;
    void StopReadAhead() noexcept;
    bool IsReadingAhead() const { return FAhead != nullptr; }
    // Passes with less than minSize bytes left are read as usual; blocks of blockSize
    // bytes at most on up to threads threads (0: as many as the machine has, up to a few).
    // Tests make them small to bring the block edges among a small file's lines.
    // Whether a log may be a pipe or a device (the command line's /dev/stdin); else only a
    // regular file is opened, so that a FIFO never blocks a window. Off by default.
    static void SetStreamsAllowed(bool allowed);
    static void SetReadAheadLimits(qint64 minSize, qint64 blockSize, int threads = 0);
    static constexpr qint64 ReadAheadMinSize = 4 * 1024 * 1024;
    static constexpr qint64 ReadAheadBlock = 512 * 1024;
    // Offset at which the last read met the end of the file; -1 before that.
    qint64 EndOffset() const { return FEndOffset; }
    // After a read to the end: EFileChanged when the file ended short of its size at
    // opening, so it was cut or replaced while it was read. Reading on past that size is
    // normal (the logger appends).
    void CheckReadWhole() const;

    // The channel digit ('1' to '4') in column 3 of a finish record read as line lineNo;
    // EInvalidFileFormat "Invalid channel number ..." for any other character.
    static char FinishChannel(std::string_view finishRecord, qint64 lineNo);

    // Pair k (from 1) of a data record line; EEndOfLine when the line has no pair k.
    static TDataPair GetDataPair(std::string_view line, int k);
    static TDataPair GetDataPair(const QByteArray &line, int k)
    {
        return GetDataPair(std::string_view(line.constData(), size_t(line.size())), k);
    }

    // A trace read (TTraceReader) is running: a handler run by the message pump must not
    // reload.
    bool IsReadingTrace() const { return FReadingTrace; }

    // A reader on a worker thread must not run the window thread's message pump.
    void SetPumpMessages(bool pump) { FPumpMessages = pump; }

private:
    friend class TTraceReader; // sets FReadingTrace
    // The pump's own countdown is per thread, which costs a lookup per call: it is asked
    // one call in sixteen.
    void PumpNow()
    {
        if (FPumpMessages && --FPumpCountdown <= 0) {
            FPumpCountdown = 16;
            MessagePump::Tick();
        }
    }
    bool Fill(); // false at the end of the file; EFileReadError on a read error
    char ReadCharSlow();
    bool ReadLineSlow(std::string_view &line);
    bool GetChar(char &c)
    {
        if (FBufIndex >= FBufLen && !Fill())
            return false;
        c = FData[FBufIndex++];
        return true;
    }
    [[noreturn]] void ThrowEnd();
    [[noreturn]] void ThrowColumn1(char ch);
    [[noreturn]] void ThrowColumn2(char ch);
    // After the bad character ch of the line being read, moves to the next line.
    bool SkipAfter(char ch);
    [[noreturn]] void ThrowTooLong();

    QString FFilename;
    std::unique_ptr<QFile> FFile;
    qint64 FFileSize = 0;
    qint64 FLineNo = 0;
    qint64 FEndOffset = -1;

    static constexpr qint64 BufferSize = 256 * 1024;
    std::unique_ptr<char[]> FBuffer;
    char *FData; // the bytes being read: FBuffer, or a block read ahead
    std::unique_ptr<TReadAhead> FAhead;
    const void *FBlock = nullptr; // the block read ahead that FData holds, or null
    size_t FRunAt = 0;            // its first data run not yet passed
    qint64 FRecordAt = -1;        // the record that run ended at, in FData
    qint64 FRecordAfter = -1;     // and the start of the line after it, or -1
    int FRecordStart = -1;        // and the event made of it (TReadAhead::TBlock::Starts)
    int FStartRead = -1;          // that event, when NextLine just read that record
    bool FAheadLast = false;      // that block came back short: read on without
    bool FSeekPending = false;    // the file's own position is not FBufPos + FBufLen
    bool FillAhead();
    // Passes the run read ahead from the read position, when there is one (its index in
    // the block's runs in run).
    bool TakeRun(size_t &run);
    qint64 FBufPos = 0;   // file offset of FData[0]
    qint64 FBufIndex = 0; // next unread byte in FData
    qint64 FBufLen = 0;   // valid bytes in FData
    char FLine[MaxLineLength + 2];
    bool FReadingTrace = false; // a fill or count is running
    bool FPumpMessages = true;
    int FPumpCountdown = 1;
    bool FIsStream = false; // a pipe or a device: no size, no seeking, maybe no end
    bool FSkipBadLines = false;
};

template <typename F> qint64 TDataFile::ScanDataLines(F &&onLine)
{
    PumpNow();
    qint64 lines = 0;
    FBufIndex = ScanDataRun(FData, FBufIndex, FBufLen, lines, onLine);
    FLineNo += lines;
    return lines;
}
