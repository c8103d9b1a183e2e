#include "DataFile.h"

#include "ReadAhead.h"
#include "RecordFormat.h"
#include "platform/FileName.h"
#include "platform/MessagePump.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

TDataFile::TDataFile(QObject *owner)
    : QObject(owner), FBuffer(new char[BufferSize + BufferRoom]()), FData(FBuffer.get())
{
}

TDataFile::~TDataFile()
{
    Close();
}

namespace {
bool gStreamsAllowed = false;

QString CannotOpen(int error)
{
    switch (error) {
    case EISDIR:
        return QStringLiteral(" is a directory");
    case ENODEV:
        return QStringLiteral(" is not a regular file");
    case EACCES:
        return QStringLiteral(" cannot be read: permission denied");
    default:
        return QStringLiteral(" not found");
    }
}
} // namespace

void TDataFile::SetStreamsAllowed(bool allowed)
{
    gStreamsAllowed = allowed;
}

void TDataFile::OpenFile(const QString &name)
{
    SetFilename(name);
    Open();
}

void TDataFile::Open()
{
    Close();
    auto file = std::make_unique<QFile>();
    // Opened by the name's bytes, without a lock: other programs may go on reading and
    // appending.
    if (!OpenLogForReading(*file, FFilename, gStreamsAllowed))
        throw EFileNotFound(QStringLiteral("File ") + FileNameText(FFilename) + CannotOpen(errno));
    FFile = std::move(file);
    FSeekPending = false;
    FIsStream = FFile->isSequential();
    FFileSize = FIsStream ? 0 : FFile->size();
    FBufPos = FBufIndex = FBufLen = 0;
    FLineNo = 0;
    FEndOffset = -1;
}

void TDataFile::Close()
{
    FAhead.reset();
    FData = FBuffer.get();
    FBlock = nullptr;
    FFile.reset();
    FBufPos = FBufIndex = FBufLen = 0;
}

void TDataFile::SetFilePos(qint64 pos)
{
    if (!FFile)
        return;
    if (pos >= FBufPos && pos <= FBufPos + FBufLen) {
        FBufIndex = pos - FBufPos;
        return;
    }
    StopReadAhead();
    // A pipe cannot go back to a trace: say so rather than read nothing and look done.
    if (pos < 0 || FFile->isSequential() || !FFile->seek(pos))
        throw Exception(QStringLiteral("Unable to move to offset %1 in %2").arg(pos).arg(FileNameText(FFilename)));
    FSeekPending = false;
    FBufPos = pos;
    FBufIndex = FBufLen = 0;
}

namespace {
// The lines the pass reads were written by other cores: they are asked for a few
// records before they are needed (a start record spans two cache lines at most).
constexpr size_t AheadPrefetch = 8;
inline void PrefetchRecord(const char *p)
{
    __builtin_prefetch(p);
    __builtin_prefetch(p + 40);
}

qint64 gAheadMinSize = TDataFile::ReadAheadMinSize;
qint64 gAheadBlock = TDataFile::ReadAheadBlock;
int gAheadThreads = 0;
} // namespace

void TDataFile::SetReadAheadLimits(qint64 minSize, qint64 blockSize, int threads)
{
    gAheadMinSize = minSize;
    // Offsets in a block are 32-bit.
    gAheadBlock = std::clamp<qint64>(blockSize, 1, qint64(1) << 30);
    gAheadThreads = threads;
}

void TDataFile::StartReadAhead(bool fold, int year, qint64 maxBlock)
{
    StopReadAhead();
    // A pass that resumes near the end (a log read again after an append) has little
    // left to read: not worth the threads.
    if (!FFile || FIsStream || FFileSize - FilePos() < gAheadMinSize || FFile->handle() < 0)
        return;
    int threads = gAheadThreads;
    if (threads <= 0) {
        // Folding samples is the heavy part, worth more hands; passing over lines is about
        // as fast as the pass itself with two.
        const int cores = int(std::thread::hardware_concurrency());
        threads = std::clamp(cores - 1, 1, fold ? 6 : 3);
    }
    // Everything buffered is given up and read again from the logical position.
    const qint64 pos = FilePos();
    FBufPos = pos;
    FBufIndex = FBufLen = 0;
    const qint64 block = maxBlock > 0 ? std::min(gAheadBlock, maxBlock) : gAheadBlock;
    FAhead = std::make_unique<TReadAhead>(FFile->handle(), pos, block, threads, fold, year);
    FAheadLast = false;
}

void TDataFile::StopReadAhead() noexcept
{
    if (!FAhead)
        return;
    const qint64 pos = FilePos();
    FAhead.reset();
    FData = FBuffer.get();
    FBlock = nullptr;
    FBufPos = pos;
    FBufIndex = FBufLen = 0;
    // The blocks were read at their own offsets: the next read moves the file's position
    // to where the reading goes on.
    FSeekPending = true;
}

const TEvent *TDataFile::ReadAheadStart(TStartFault &fault) const
{
    if (FStartRead < 0 || !FBlock)
        return nullptr;
    const auto &start = static_cast<const TReadAhead::TBlock *>(FBlock)->Starts[size_t(FStartRead)];
    fault = start.Fault;
    return &start.Event;
}

bool TDataFile::FillAhead()
{
    if (FAheadLast) {
        StopReadAhead();
        return false;
    }
    const TReadAhead::TBlock &b = FAhead->Next();
    if (b.Pos != FBufPos) { // cannot happen: read on as usual rather than trust it
        StopReadAhead();
        return false;
    }
    if (b.Error != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(b.Error));
        StopReadAhead();
        throw EFileReadError(QStringLiteral("Unable to read %1: %2").arg(FileNameText(FFilename), why));
    }
    if (b.Len == 0) {
        StopReadAhead();
        return false;
    }
    FData = b.Data.get();
    FBlock = &b;
    FRunAt = 0;
    FRecordAt = -1;
    FStartRead = -1;
    FBufLen = b.Len;
    // After a short block the file is read on as usual: it may have grown since.
    FAheadLast = b.Len < FAhead->BlockSize();
    return true;
}

bool TDataFile::TakeRun(size_t &run)
{
    const auto *block = static_cast<const TReadAhead::TBlock *>(FBlock);
    if (!block)
        return false;
    const auto &runs = block->Runs;
    while (FRunAt < runs.size() && runs[FRunAt].From < FBufIndex)
        ++FRunAt;
    if (FRunAt >= runs.size() || runs[FRunAt].From != FBufIndex)
        return false;
    run = FRunAt++;
    const TReadAhead::TRun &r = runs[run];
    if (FRunAt + AheadPrefetch < runs.size()) {
        const TReadAhead::TRun &later = runs[FRunAt + AheadPrefetch];
        PrefetchRecord(FData + later.To);
        if (later.Start >= 0)
            PrefetchRecord(reinterpret_cast<const char *>(&block->Starts[size_t(later.Start)]));
        if (!block->Stats.empty()) {
            const char *stats = reinterpret_cast<const char *>(&block->Stats[4 * (FRunAt + AheadPrefetch)]);
            PrefetchRecord(stats);
            __builtin_prefetch(stats + sizeof(RecordFormat::TSampleStats[4]) - 1);
        }
    }
    FBufIndex = r.To;
    FRecordAt = r.To;
    FRecordAfter = r.After;
    FRecordStart = r.Start;
    FLineNo += r.Lines;
    return true;
}

qint64 TDataFile::SkipDataLines()
{
    PumpNow();
    if (size_t run; TakeRun(run))
        return static_cast<const TReadAhead::TBlock *>(FBlock)->Runs[run].Lines;
    qint64 lines = 0;
    FBufIndex = SkipDataRun(FData, FBufIndex, FBufLen, lines);
    FLineNo += lines;
    return lines;
}

qint64 TDataFile::FoldDataLines(RecordFormat::TSampleStats stats[4])
{
    PumpNow();
    if (FAhead && FAhead->Folds()) {
        if (size_t run; TakeRun(run)) {
            const auto *block = static_cast<const TReadAhead::TBlock *>(FBlock);
            const RecordFormat::TSampleStats *s = &block->Stats[4 * run];
            for (int c = 0; c < 4; ++c)
                stats[c].Merge(s[c]);
            return block->Runs[run].Lines;
        }
    }
    qint64 lines = 0;
    FBufIndex = FoldDataRun(FData, FBufIndex, FBufLen, lines, stats);
    FLineNo += lines;
    return lines;
}

bool TDataFile::Fill()
{
    if (!FFile)
        throw EFileReadError(QStringLiteral("Unable to read character: no log file is open"));
    FBufPos += FBufLen;
    FBufIndex = 0;
    FBufLen = 0;
    if (FAhead && FillAhead())
        return true;
    if (FSeekPending) {
        if (!FFile->seek(FBufPos))
            throw EFileReadError(
                QStringLiteral("Unable to read %1: %2").arg(FileNameText(FFilename), FFile->errorString()));
        FSeekPending = false;
    }
    const qint64 n = FFile->read(FBuffer.get(), BufferSize);
    if (n < 0)
        throw EFileReadError(
            QStringLiteral("Unable to read %1: %2").arg(FileNameText(FFilename), FFile->errorString()));
    if (n == 0) {
        FEndOffset = FBufPos;
        return false;
    }
    FBufLen = n;
    return true;
}

void TDataFile::ThrowEnd()
{
    throw EEndOfFile(QStringLiteral("Unable to read character"));
}

bool TDataFile::SkipRestOfLine()
{
    // A regular file ends; a pipe or a device (/dev/zero) may never give a line end, so
    // there a line is passed over only as far as the longest line reaches.
    const bool limited = FIsStream;
    qint64 left = MaxLineLength + 2;
    for (;;) {
        if (limited && left <= 0)
            throw EInvalidFileFormat(QStringLiteral("Invalid file format: no line end within %1 characters in line "
                                                    "%2 of %3; the reading stops there")
                                         .arg(MaxLineLength)
                                         .arg(FLineNo)
                                         .arg(FileNameText(FFilename)));
        if (FBufIndex >= FBufLen && !Fill())
            return false;
        const char *start = FData + FBufIndex;
        qint64 avail = FBufLen - FBufIndex;
        if (limited && avail > left)
            avail = left;
        const char *cr = static_cast<const char *>(std::memchr(start, '\r', size_t(avail)));
        if (!cr) {
            FBufIndex += avail;
            left -= avail;
            continue;
        }
        FBufIndex += cr - start + 1;
        left -= cr - start + 2;
        // As in a line: the byte after a carriage return is not looked at again.
        char ch2;
        if (!GetChar(ch2))
            return false;
        if (ch2 == '\n' || ch2 == '\0')
            return true;
    }
}

bool TDataFile::SkipAfter(char ch)
{
    if (ch == '\r') {
        char ch2;
        if (!GetChar(ch2))
            return false;
        if (ch2 == '\n' || ch2 == '\0')
            return true;
    }
    return SkipRestOfLine();
}

// When skipping, a bad line that the end of the file cuts short is passed over all the
// same: the next read finds the end.
void TDataFile::ThrowColumn1(char ch)
{
    const QString message = QStringLiteral("Invalid file format: ") + BytesToText(&ch, 1)
                            + QStringLiteral(" found in col 1 in line ") + QString::number(FLineNo);
    if (FSkipBadLines) {
        SkipAfter(ch);
        throw EBadLine(message);
    }
    throw EInvalidFileFormat(message);
}

void TDataFile::ThrowColumn2(char ch)
{
    const QString message =
        QStringLiteral("Invalid file format: non-space char found in col 2 in line ") + QString::number(FLineNo);
    if (FSkipBadLines) {
        SkipAfter(ch);
        throw EBadLine(message);
    }
    throw EInvalidFileFormat(message);
}

void TDataFile::ThrowTooLong()
{
    const QString message = QStringLiteral("Invalid file format: line longer than %1 characters in line %2")
                                .arg(MaxLineLength)
                                .arg(FLineNo);
    if (FSkipBadLines) {
        SkipRestOfLine();
        throw EBadLine(message);
    }
    throw ELineTooLong(message);
}

char TDataFile::ReadCharSlow()
{
    if (FBufIndex >= FBufLen && !Fill())
        ThrowEnd();
    return FData[FBufIndex++];
}

QByteArray TDataFile::ReadLine()
{
    const std::string_view v = ReadLineView();
    return QByteArray(v.data(), qsizetype(v.size()));
}

std::string_view TDataFile::ReadLineView()
{
    std::string_view line;
    if (!NextLine(line))
        ThrowEnd();
    return line;
}

bool TDataFile::NextLine(std::string_view &line)
{
    ++FLineNo;
    PumpNow();

    // A start or finish record whose end the read-ahead found already.
    if (FBufIndex == FRecordAt && FRecordAfter > FRecordAt && FBlock) {
        const qint64 n = FRecordAfter - FRecordAt - 2;
        line = std::string_view(FData + FBufIndex, size_t(n));
        FBufIndex = FRecordAfter;
        FStartRead = FRecordStart;
        return true;
    }
    FStartRead = -1;
    // Most lines lie whole in the buffer with CR LF after them: hand out a view of the
    // buffer itself. Anything else (a line across a refill, a lone CR, an overlong line)
    // takes the general path from the same place.
    const qint64 avail = FBufLen - FBufIndex;
    if (avail >= 4) {
        const char *start = FData + FBufIndex;
        if (start[0] != 'S' && start[0] != 'D' && start[0] != 'F') {
            ++FBufIndex;
            ThrowColumn1(start[0]);
        }
        if (start[1] != ' ') {
            FBufIndex += 2;
            ThrowColumn2(start[1]);
        }
        // Columns 3 up to one past the longest line, where a CR may still end it.
        const qint64 limit = avail < MaxLineLength + 1 ? avail : MaxLineLength + 1;
        const char *cr = static_cast<const char *>(std::memchr(start + 2, '\r', size_t(limit - 2)));
        if (cr && cr + 1 < start + avail && (cr[1] == '\n' || cr[1] == '\0')) {
            const qint64 n = cr - start;
            FBufIndex += n + 2;
            line = std::string_view(start, size_t(n));
            return true;
        }
    }
    return ReadLineSlow(line);
}

bool TDataFile::ReadLineSlow(std::string_view &line)
{
    char c1, c2;
    if (!GetChar(c1))
        return false;
    if (c1 != 'S' && c1 != 'D' && c1 != 'F')
        ThrowColumn1(c1);
    if (!GetChar(c2))
        return false;
    if (c2 != ' ')
        ThrowColumn2(c2);
    FLine[0] = c1;
    FLine[1] = c2;
    qint64 len = 2;

    for (;;) {
        if (FBufIndex >= FBufLen && !Fill())
            return false;
        const char *start = FData + FBufIndex;
        const qint64 avail = FBufLen - FBufIndex;
        const qint64 room = MaxLineLength - len; // columns still free before the line end
        // A carriage return may stand one past the room: it ends a full line.
        const qint64 limit = avail < room + 1 ? avail : room + 1;
        const char *cr = static_cast<const char *>(std::memchr(start, '\r', size_t(limit)));
        if (!cr) {
            if (limit > room) {
                FBufIndex += room + 1;
                ThrowTooLong();
            }
            std::memcpy(FLine + len, start, size_t(limit));
            len += limit;
            FBufIndex += limit;
            continue;
        }
        const qint64 n = cr - start;
        std::memcpy(FLine + len, start, size_t(n));
        len += n;
        FBufIndex += n + 1;
        char ch2;
        if (!GetChar(ch2))
            return false;
        if (ch2 == '\n' || ch2 == '\0') {
            line = std::string_view(FLine, size_t(len));
            return true;
        }
        // A carriage return without LF or NUL is text, and so is the byte after it.
        if (len + 2 > MaxLineLength)
            ThrowTooLong();
        FLine[len++] = '\r';
        FLine[len++] = ch2;
    }
}

void TDataFile::CheckReadWhole() const
{
    if (FEndOffset < FFileSize)
        throw EFileChanged(QStringLiteral("%1 changed while it was read: it ended after %2 bytes, it had %3 when it "
                                          "was opened")
                               .arg(FileNameText(FFilename))
                               .arg(FEndOffset)
                               .arg(FFileSize));
}

char TDataFile::FinishChannel(std::string_view line, qint64 lineNo)
{
    const int c = RecordFormat::FinishChannel(line);
    if (c == 0) {
        const int ch = RecordFormat::Column(line, RecordFormat::FinishChannelColumn);
        const char b = char(ch);
        throw EInvalidFileFormat(QStringLiteral("Invalid channel number ") + (ch >= 0 ? BytesToText(&b, 1) : QString())
                                 + QStringLiteral(" in line ") + QString::number(lineNo));
    }
    return char('0' + c);
}

TDataPair TDataFile::GetDataPair(std::string_view line, int k)
{
    const qsizetype p = 2 * qsizetype(k) + 1; // 1-based column of the pair's first character
    if (k < 1 || qsizetype(line.size()) < p)
        throw EEndOfLine(QStringLiteral("End of line reached"));
    const unsigned char ch1 = static_cast<unsigned char>(line[size_t(p - 1)]);
    const unsigned char ch2 = qsizetype(line.size()) > p ? static_cast<unsigned char>(line[size_t(p)]) : 0;
    TDataPair pair;
    pair.Channel = int(RecordFormat::PairChannelBits(ch1)) + 1;
    pair.Value = RecordFormat::PairValue(ch1, ch2);
    return pair;
}
