#include "EventList.h"

#include "LogPass.h"
#include "RecordFormat.h"

#include "platform/FileName.h"
#include "platform/FormatSettings.h"
#include "platform/Messages.h"

#include <algorithm>
#include <charconv>
#include <cstring>

TEventList::TEventList(QObject *owner) : QObject(owner), FDataFile(new TDataFile(this)), FYear(CurrentYear()) {}

TEventList::~TEventList() = default;

QString TEventList::Caption(int i) const
{
    return Caption(i, DisplayFormat().DateSeparator, DisplayFormat().TimeSeparator);
}

QString TEventList::Caption(int i, QChar dateSep, QChar timeSep) const
{
    return Caption(*Event(i), dateSep, timeSep);
}

QString TEventList::Caption(const TEvent &e, QChar dateSep, QChar timeSep)
{
    char buf[CaptionMax];
    const bool ascii = dateSep.unicode() < 0x80 && timeSep.unicode() < 0x80;
    const int n = CaptionTo(buf, e, ascii ? char(dateSep.unicode()) : '/', ascii ? char(timeSep.unicode()) : ':');
    QString s = QString::fromLatin1(buf, n);
    if (!ascii) {
        s[2] = s[5] = dateSep;
        s[11] = s[14] = timeSep;
    }
    return s;
}

int TEventList::CaptionTo(char *out, const TEvent &e, char dateSep, char timeSep)
{
    char *p = out;
    FormatDateTimeTo(p, e.StartTime(), dateSep, timeSep);
    p += FormattedDateTimeLength;
    std::memcpy(p, " Ch ", 4);
    p += 4;
    *p++ = char('0' + e.Channel());
    *p++ = ' ';
    // The direction text, padded to four characters.
    const char *dir = DirectionName(e.Direction());
    const size_t dirLength = std::strlen(dir);
    std::memcpy(p, dir, dirLength);
    std::memset(p + dirLength, ' ', 4 - dirLength);
    p += 4;
    *p++ = ' ';
    const char *kind = e.Kind() == TEventKind::Fish ? "Fish" : e.Kind() == TEventKind::Event ? "Event" : "Dummy";
    const size_t len = std::strlen(kind);
    std::memcpy(p, kind, len);
    p += len;
    return int(p - out);
}

int TEventList::NextEventOnChannel(int i) const
{
    if (i < FBase || i >= Count())
        return -1;
    const TEvent &e = FEvents[size_t(i - FBase)];
    return e.Finished() ? -1 : e.FNextOnChannel;
}

void TEventList::ReleaseBefore(int index)
{
    while (FBase < index && !FEvents.empty()) {
        FEvents.pop_front();
        ++FBase;
    }
}

void TEventList::Clear()
{
    FEvents.clear();
    FBase = 0;
    FKindCount[0] = FKindCount[1] = FKindCount[2] = 0;
    for (int &n : FNewest)
        n = -1;
}

bool TEventList::TryLoadFromFile(const QString &name, QString &failure)
{
    try {
        LoadFromFile(name);
        return true;
    } catch (const Exception &e) {
        failure = e.Message();
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    return false;
}

void TEventList::LoadFromFile(const QString &name)
{
    SetFilename(name);
    Load();
}

void TEventList::Load()
{
    // A handler run by the message pump must not restart the load under its own feet.
    if (FLoading)
        throw Exception(QStringLiteral("A log is already being loaded"));
    // Clearing would free the events a running trace read is walking.
    if (FDataFile->IsReadingTrace())
        throw Exception(QStringLiteral("The log file is being read already; try again when that has finished"));
    FLoading = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{FLoading};

    Clear();
    ++FGeneration;
    FLoadedSize = 0;
    FSkipped.clear();
    FSkippedCount = 0;
    FSilenced = FQuiet;
    FYear = CurrentYear();
    // The load reads the file once from its start: the reading and the data records go to
    // other threads; nothing but a trace read seeks, and none runs during a load.
    const bool data = OnLine && OnLineTakesData;
    RecordFormat::TSampleStats *fold = data ? nullptr : FoldSamples;
    TLogPass pass(*FDataFile);
    pass.SetReadPastBadLines(FReadPastBadLines);
    pass.SetData(data ? TLogPass::TData::Lines : fold ? TLogPass::TData::Fold : TLogPass::TData::Skip, fold);
    pass.SetReadAhead(!data);
    // The list stores the events; OnLine sees every record line after the list acted on it.
    struct TStore : TLogSink {
        TEventList &List;
        explicit TStore(TEventList &list) : List(list) {}
        void Line(std::string_view line) const
        {
            if (List.OnLine)
                List.OnLine(line);
        }
        void Start(std::string_view line, const TEvent *event, TStartFault fault) override
        {
            List.AddEvent(line, event, fault);
            Line(line);
        }
        void Finish(std::string_view line, int channel) override
        {
            if (channel != 0) {
                List.DoProgress();
                List.FinishEvent(line);
            }
            Line(line);
        }
        void Data(std::string_view line) override { Line(line); }
        void Skipped(const QString &message, qint64 lineNo) override { List.ReportBadLine(message, lineNo); }
    } store(*this);
    pass.Open(FFilename);
    try {
        pass.Continue(store);
    } catch (const EFileChanged &) {
        FLoadedSize = FDataFile->EndOffset();
        FinishAllChannels();
        throw;
    } catch (...) {
        FLoadedSize = FDataFile->FilePos();
        FinishAllChannels();
        throw;
    }
    FLoadedSize = FDataFile->EndOffset();
    FinishAllChannels();
}

void TEventList::FinishAllChannels()
{
    for (const char ch : {'1', '2', '3', '4'}) {
        const char line[3] = {'F', ' ', ch};
        FinishEvent(std::string_view(line, 3));
    }
    DoProgress();
}

void TEventList::AddEvent(std::string_view line)
{
    TStartFault fault;
    const TEvent e(line, FDataFile->FilePos(), FDataFile->LineNo(), FYear, fault);
    AddEvent(line, fault == TStartFault::None ? &e : nullptr, fault);
}

void TEventList::AddEvent(std::string_view line, const TEvent *event, TStartFault fault)
{
    const int index = Count();
    if (!event) {
        CutTrace(line);
        ReportBadStart(TLogPass::BadStartPrefix(fault), line, FDataFile->LineNo());
        return;
    }
    FEvents.push_back(*event);
    TEvent &e = FEvents.back();
    e.SetIndex(index);
    ++FKindCount[int(e.Kind())];
    // A released event was final, so finished: linking it would change nothing.
    if (FNewest[e.Channel()] >= FBase)
        FEvents[size_t(FNewest[e.Channel()] - FBase)].FNextOnChannel = index;
    FNewest[e.Channel()] = index;
    Fire(OnAddItem, this);
}

void TEventList::CutTrace(std::string_view line)
{
    const int c = RecordFormat::StartChannel(line);
    if (c >= 1 && c <= 4 && FNewest[c] >= FBase)
        FEvents[size_t(FNewest[c] - FBase)].FCut = true;
}

void TEventList::FinishEvent(std::string_view line)
{
    const int c = RecordFormat::FinishChannel(line);
    if (c == 0)
        return;
    const int newest = FNewest[c];
    if (newest >= FBase)
        FEvents[size_t(newest - FBase)].Finish();
}

void TEventList::ReportBadStart(const char *prefix, std::string_view line, qint64 lineNo)
{
    // A plain-text writer (the command line's standard error) takes the message as bytes,
    // built without a string per line; the first lines are kept as for any bad line.
    if (const TPlainTextWriter writer = PlainTextWriter(); writer && !FSilenced) {
        ++FSkippedCount;
        if (FSkipped.size() < MaxKeptSkippedLines)
            FSkipped.append({lineNo, QLatin1String(prefix) + BytesToText(line.data(), qsizetype(line.size()))
                                         + QStringLiteral(" at line ") + QString::number(lineNo)});
        char text[512];
        const size_t n = std::strlen(prefix);
        const size_t len = std::min(line.size(), sizeof text - n - 40);
        std::memcpy(text, prefix, n);
        std::memcpy(text + n, line.data(), len);
        char *p = text + n + len;
        std::memcpy(p, " at line ", 9);
        p += 9;
        p = std::to_chars(p, text + sizeof text, lineNo).ptr;
        writer(std::string_view(text, size_t(p - text)));
        return;
    }
    ReportBadLine(QLatin1String(prefix) + BytesToText(line.data(), qsizetype(line.size())) + QStringLiteral(" at line ")
                      + QString::number(lineNo),
                  lineNo);
}

void TEventList::ReportBadLine(const QString &message, qint64 lineNo)
{
    ++FSkippedCount;
    if (FSkipped.size() < MaxKeptSkippedLines)
        FSkipped.append({lineNo, message});
    if (FSilenced)
        return;
    TMessageRequest box;
    box.Kind = TMsgDlgType::Plain;
    box.Text = message;
    box.Buttons = mbOK;
    box.CheckBoxText = SilenceText();
    bool silence = false;
    box.CheckBoxChecked = &silence;
    MessageDlg(box);
    FSilenced = silence;
}

void TEventList::DoProgress()
{
    Fire(OnProgress, this);
}
