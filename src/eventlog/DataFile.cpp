#include "DataFile.h"

#include "platform/MessagePump.h"

#include <cstring>

TDataFile::TDataFile(QObject *owner) : QObject(owner), FBuffer(new char[BufferSize]) {}

TDataFile::~TDataFile() { Close(); }

void TDataFile::OpenFile(const QString &name)
{
    SetFilename(name);
    Open();
}

void TDataFile::Open()
{
    Close();
    auto file = std::make_unique<QFile>(FFilename);
    // QFile takes no lock: other programs may go on reading and appending.
    if (FFilename.isEmpty() || !file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EFileNotFound(QStringLiteral("File ") + FFilename + QStringLiteral(" not found"));
    FFile = std::move(file);
    FFileSize = FFile->size();
    FBufPos = FBufIndex = FBufLen = 0;
    FLineNo = 0;
}

void TDataFile::Close()
{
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
    FBufIndex = FBufLen = 0;
    FBufPos = pos;
    if (pos < 0 || !FFile->seek(pos)) {
        // Nothing can be read from here; the next read fails as at the end of the file.
        FBufPos = pos;
        FFile->seek(FFile->size());
        FBufLen = 0;
        FBufIndex = 0;
        FBufPos = FFile->pos();
    }
}

bool TDataFile::Fill()
{
    if (!FFile)
        return false;
    FBufPos += FBufLen;
    FBufIndex = 0;
    FBufLen = 0;
    const qint64 n = FFile->read(FBuffer.get(), BufferSize);
    if (n <= 0)
        return false;
    FBufLen = n;
    return true;
}

void TDataFile::ThrowReadError() { throw EFileReadError(QStringLiteral("Unable to read character")); }

void TDataFile::ThrowColumn1(char ch)
{
    throw EInvalidFileFormat(QStringLiteral("Invalid file format: ") + BytesToText(&ch, 1)
                             + QStringLiteral(" found in col 1 in line ") + QString::number(FLineNo));
}

void TDataFile::ThrowColumn2()
{
    throw EInvalidFileFormat(QStringLiteral("Invalid file format: non-space char found in col 2 in line ")
                             + QString::number(FLineNo));
}

void TDataFile::ThrowTooLong()
{
    throw EInvalidFileFormat(QStringLiteral("Invalid file format: line longer than %1 characters in line %2")
                                 .arg(MaxLineLength)
                                 .arg(FLineNo));
}

char TDataFile::ReadCharSlow()
{
    if (FBufIndex >= FBufLen && !Fill())
        ThrowReadError();
    return FBuffer[FBufIndex++];
}

QByteArray TDataFile::ReadLine()
{
    const std::string_view v = ReadLineView();
    return QByteArray(v.data(), qsizetype(v.size()));
}

std::string_view TDataFile::ReadLineView()
{
    ++FLineNo;
    MessagePump::Tick();

    // Most lines lie whole in the buffer with CR LF after them: hand out a view of the
    // buffer itself. Anything else (a line across a refill, a lone CR, an overlong line)
    // takes the general path from the same place.
    const qint64 avail = FBufLen - FBufIndex;
    if (avail >= 4) {
        const char *start = FBuffer.get() + FBufIndex;
        if (start[0] != 'S' && start[0] != 'D' && start[0] != 'F') {
            ++FBufIndex;
            ThrowColumn1(start[0]);
        }
        if (start[1] != ' ') {
            FBufIndex += 2;
            ThrowColumn2();
        }
        // Columns 3 up to one past the longest line, where a CR may still end it.
        const qint64 limit = avail < MaxLineLength + 1 ? avail : MaxLineLength + 1;
        const char *cr = static_cast<const char *>(std::memchr(start + 2, '\r', size_t(limit - 2)));
        if (cr && cr + 1 < start + avail && (cr[1] == '\n' || cr[1] == '\0')) {
            const qint64 n = cr - start;
            FBufIndex += n + 2;
            return std::string_view(start, size_t(n));
        }
    }
    return ReadLineSlow();
}

std::string_view TDataFile::ReadLineSlow()
{
    const char c1 = ReadChar();
    if (c1 != 'S' && c1 != 'D' && c1 != 'F')
        ThrowColumn1(c1);
    const char c2 = ReadChar();
    if (c2 != ' ')
        ThrowColumn2();
    FLine[0] = c1;
    FLine[1] = c2;
    qint64 len = 2;

    for (;;) {
        if (FBufIndex >= FBufLen && !Fill())
            ThrowReadError();
        const char *start = FBuffer.get() + FBufIndex;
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
        const char ch2 = ReadChar();
        if (ch2 == '\n' || ch2 == '\0')
            return std::string_view(FLine, size_t(len));
        // A carriage return without LF or NUL is text, and so is the byte after it.
        if (len + 2 > MaxLineLength)
            ThrowTooLong();
        FLine[len++] = '\r';
        FLine[len++] = ch2;
    }
}

TDataPair TDataFile::GetDataPair(std::string_view line, int k)
{
    const qsizetype p = 2 * qsizetype(k) + 1; // 1-based column of the pair's first character
    if (k < 1 || qsizetype(line.size()) < p)
        throw EEndOfLine(QStringLiteral("End of line reached"));
    const unsigned char ch1 = static_cast<unsigned char>(line[size_t(p - 1)]);
    const unsigned char ch2 = qsizetype(line.size()) > p ? static_cast<unsigned char>(line[size_t(p)]) : 0;
    TDataPair pair;
    pair.Channel = ((ch1 & 0x30) >> 4) + 1;
    pair.Value = static_cast<signed char>(((ch1 & 0x0F) << 4) | (ch2 & 0x0F));
    return pair;
}
