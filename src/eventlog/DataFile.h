#pragma once

#include "platform/Exception.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

class TEvent;
class TEventList;

// A callable that takes one sample, passed by reference without copying or allocating:
// it is called once per sample, so it must be cheaper than std::function. It refers to
// the callable it was made from, which must outlive the call that receives it.
class TSampleSink {
public:
    template <typename F, typename = std::enable_if_t<
                              !std::is_same_v<std::decay_t<F>, TSampleSink> && std::is_invocable_v<F &, int>>>
    TSampleSink(F &&f) // NOLINT: implicit, so a lambda can be passed directly
        : FObject(const_cast<void *>(static_cast<const void *>(std::addressof(f)))),
          FCall([](void *o, int v) { (*static_cast<std::remove_reference_t<F> *>(o))(v); })
    {
    }
    void operator()(int value) const { FCall(FObject, value); }

private:
    void *FObject;
    void (*FCall)(void *, int);
};

class EFileNotFound : public Exception {
    using Exception::Exception;
};
// Also the normal end of the file.
class EFileReadError : public Exception {
    using Exception::Exception;
};
class EEndOfFile : public Exception {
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

    // Off by default. When set, a line with a wrong column 1 or 2 is passed over whole and
    // reported as EBadLine, like an overlong line always is.
    bool SkipBadLines() const { return FSkipBadLines; }
    void SetSkipBadLines(bool skip) { FSkipBadLines = skip; }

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
    // Reads up to and including the next line end (EFileReadError at the end of the file).
    void SkipRestOfLine();
    // The same as ReadLine without a copy: valid until the next read or seek.
    std::string_view ReadLineView();

    // The channel digit ('1' to '4') in column 3 of a finish record read as line lineNo;
    // EInvalidFileFormat "Invalid channel number ..." for any other character.
    static char FinishChannel(std::string_view finishRecord, int lineNo);

    // Pair k (from 1) of a data record line; EEndOfLine when the line has no pair k.
    static TDataPair GetDataPair(std::string_view line, int k);
    static TDataPair GetDataPair(const QByteArray &line, int k)
    {
        return GetDataPair(std::string_view(line.constData(), size_t(line.size())), k);
    }

    // Passes every sample of channel (1 to 4) of event's trace to addPoint in file order,
    // following the owning event list's continuations, and sets SampleCount of every
    // event of the chain. The data file must belong to (be a child of) the list that
    // holds event. A start record that the load skipped opens no event and does not
    // break the trace. Leaves FilePos and LineNo where the trace ended.
    void FillSeries(int channel, TEvent *event, TSampleSink addPoint);
    // Samples of channel from offset to the end of that one segment (the next start
    // record of the channel that is an event of the owning list, the next finish record
    // of the channel, or the end of the file).
    int CountSamples(int channel, qint64 offset);
    // A fill or count is running (a handler run by the message pump must not reload).
    bool IsReadingTrace() const { return FReadingTrace; }

private:
    TEventList *OwnerList() const;
    void BeginTraceRead();
    bool Fill(); // false at the end of the file or on a read error
    char ReadCharSlow();
    std::string_view ReadLineSlow();
    [[noreturn]] void ThrowReadError();
    [[noreturn]] void ThrowColumn1(char ch);
    [[noreturn]] void ThrowColumn2(char ch);
    [[noreturn]] void ThrowTooLong();
    // After the bad character ch of the line being read, moves to the next line.
    void SkipAfter(char ch);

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
    bool FReadingTrace = false; // a fill or count is running
    bool FSkipBadLines = false;
};
