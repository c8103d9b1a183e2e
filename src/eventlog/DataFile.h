#pragma once

#include "platform/Exception.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>

class TEvent;

class EFileNotFound : public Exception { using Exception::Exception; };
// Also the normal end of the file.
class EFileReadError : public Exception { using Exception::Exception; };
class EEndOfFile : public Exception { using Exception::Exception; };
class EInvalidFileFormat : public Exception { using Exception::Exception; };
class EEndOfLine : public Exception { using Exception::Exception; };

struct TDataPair {
    int Channel = 0; // 1 to 4
    int Value = 0;   // -128 to 127
};

// The only reader of event log files. Reads through a block buffer but reports and
// seeks to the logical offset of the next unread byte, so FilePos is always exact.
class TDataFile : public QObject {
public:
    static constexpr int MaxLineLength = 255;

    explicit TDataFile(QObject *owner = nullptr);
    ~TDataFile() override;

    const QString &Filename() const { return FFilename; }
    void SetFilename(const QString &name) { FFilename = name; }
    qint64 FileSize() const { return FFileSize; } // bytes, measured at opening
    int LineNo() const { return FLineNo; }        // lines read since opening
    bool IsOpen() const { return FFile != nullptr; }

    qint64 FilePos() const { return FBufPos + FBufIndex; } // offset of the next unread byte
    void SetFilePos(qint64 pos);

    void OpenFile(const QString &name);
    void Open();
    void Close();

    char ReadChar()
    {
        if (FBufIndex < FBufLen)
            return FBuffer[FBufIndex++];
        return ReadCharSlow();
    }
    QByteArray ReadLine();
    // The same as ReadLine without a copy: valid until the next read or seek.
    std::string_view ReadLineView();

    // Pair k (from 1) of a data record line; EEndOfLine when the line has no pair k.
    static TDataPair GetDataPair(std::string_view line, int k);
    static TDataPair GetDataPair(const QByteArray &line, int k)
    {
        return GetDataPair(std::string_view(line.constData(), size_t(line.size())), k);
    }

private:
    bool Fill(); // false at the end of the file or on a read error
    char ReadCharSlow();
    std::string_view ReadLineSlow();
    [[noreturn]] void ThrowReadError();
    [[noreturn]] void ThrowColumn1(char ch);
    [[noreturn]] void ThrowColumn2();
    [[noreturn]] void ThrowTooLong();

    QString FFilename;
    std::unique_ptr<QFile> FFile;
    qint64 FFileSize = 0;
    int FLineNo = 0;

    static constexpr qint64 BufferSize = 256 * 1024;
    std::unique_ptr<char[]> FBuffer;
    qint64 FBufPos = 0;   // file offset of FBuffer[0]
    qint64 FBufIndex = 0; // next unread byte in FBuffer
    qint64 FBufLen = 0;   // valid bytes in FBuffer
    char FLine[MaxLineLength + 2];
};
