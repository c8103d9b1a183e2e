#include "TraceReader.h"

#include "DataFile.h"
#include "EventList.h"
#include "RecordFormat.h"
#include "TraceWalker.h"
#include "platform/FileName.h"

TTraceReader::TTraceReader(TEventList &list) : FFile(*list.DataFile()), FList(&list) {}

TTraceReader::TTraceReader(TDataFile &file, TEventList *list) : FFile(file), FList(list) {}

namespace {
void CheckChannel(int channel)
{
    if (channel < 1 || channel > 4)
        throw Exception(QStringLiteral("Channel %1 is not a channel from 1 to 4").arg(channel));
}
} // namespace

// The load read up to LoadedSize: a trace that meets the end of the file before that
// offset reads a file that was cut short (or replaced) since, and would pass a part of
// the trace off as all of it.
void TTraceReader::CheckEnd(int index) const
{
    const qint64 loaded = FList ? FList->LoadedSize() : 0;
    if (FFile.EndOffset() < loaded)
        throw EFileChanged(TTraceWalker::ShortFileMessage(FileNameText(FFile.Filename()), FFile.EndOffset(), loaded,
                                                          TTraceWalker::TraceName(index)));
}

// A trace read moves the read position: one started by a handler while the file is
// being read (the message pump runs inside ReadLine) would pull it from under the read.
void TTraceReader::Begin()
{
    if (FFile.FReadingTrace || (FList && FList->IsLoading()))
        throw Exception(QStringLiteral("The log file is being read already; try again when that has finished"));
    FFile.FReadingTrace = true;
}

namespace {
struct TTraceReadGuard {
    bool &Flag;
    ~TTraceReadGuard() { Flag = false; }
};

// Column 25 of a start record that is no digit: a trace read cannot tell its channel and
// fails with the conversion's message.
[[noreturn]] void ThrowStartChannel(std::string_view line)
{
    StrToInt(line.size() >= RecordFormat::StartChannelColumn
                 ? BytesToText(line.data() + RecordFormat::StartChannelColumn - 1, 1)
                 : QString());
    throw EConvertError(QStringLiteral("'' is not a valid integer value"));
}
} // namespace

void TTraceReader::FillSeries(int channel, TEvent *event, TSampleSink addPoint)
{
    CheckChannel(channel);
    TEventList *list = FList;
    if (!list)
        throw Exception(QStringLiteral("The log file is not held by an event list"));
    if (!event || event->Index() < 0 || event->Index() >= list->Count() || list->Event(event->Index()) != event)
        throw Exception(QStringLiteral("The event is not one of the loaded log's events"));
    Begin();
    TTraceReadGuard guard{FFile.FReadingTrace};

    // The current segment is counted in a local and stored when the segment changes or
    // the fill ends, by any way (the destructor), so the sink's indirect call does not
    // force a store to the event per sample.
    struct TFill {
        TDataFile &File;
        TEventList &List;
        TSampleSink &AddPoint;
        unsigned Want;
        TEvent *Current;
        int Count = 0;
        ~TFill() { Current->SetSampleCount(Count); }
        void Data(std::string_view line)
        {
            RecordFormat::ForEachSample(line, Want, [this](int value) {
                AddPoint(value);
                ++Count;
            });
        }
        int EventAt() const
        {
            const int next = List.NextEventOnChannel(Current->Index());
            return next >= 0 && List.Event(next)->FilePos() == File.FilePos() ? next : -1;
        }
        int Next(int i) const { return List.NextEventOnChannel(i); }
        static bool Opens(int, int) { return false; }
        void Continue(int, int to, int)
        {
            Current->SetSampleCount(Count);
            Current = List.Event(to);
            Count = 0;
        }
        static void End(int, int) {}
        [[noreturn]] static void BadStart(std::string_view line) { ThrowStartChannel(line); }
        static void BadFinish(std::string_view) {}
    } fill{FFile, *list, addPoint, unsigned(channel - 1), event};

    FFile.SetFilePos(event->FilePos());
    TTraceWalker walker;
    walker.SetOpen(channel, event->Index());
    std::string_view line;
    while (walker.AnyOpen()) {
        if (!TTraceWalker::NextLine(FFile, line)) {
            CheckEnd(event->Index());
            return;
        }
        walker.Line(line, fill);
    }
}

int TTraceReader::CountSamples(int channel, qint64 offset)
{
    CheckChannel(channel);
    Begin();
    TTraceReadGuard guard{FFile.FReadingTrace};

    struct TCount {
        TDataFile &File;
        unsigned Want;
        int Count = 0;
        void Data(std::string_view line) { Count += RecordFormat::CountSamples(line, Want); }
        static int EventAt() { return -1; }
        static int Next(int) { return -1; }
        static bool Opens(int, int) { return false; }
        static void Continue(int, int, int) {}
        static void End(int, int) {}
        static void BadStart(std::string_view) {}
        void BadFinish(std::string_view line) const
        {
            if (!File.SkipBadLines())
                TDataFile::FinishChannel(line, File.LineNo());
        }
    } count{FFile, unsigned(channel - 1)};

    FFile.SetFilePos(offset);
    TTraceWalker walker;
    walker.SetOpen(channel, 0);
    std::string_view line;
    while (walker.AnyOpen()) {
        if (!TTraceWalker::NextLine(FFile, line)) {
            CheckEnd(-1);
            break;
        }
        walker.Line(line, count);
    }
    return count.Count;
}
