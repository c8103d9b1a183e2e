#include "EventSelection.h"

#include "DataFile.h"
#include "EventList.h"
#include "LogPass.h"
#include "RecordFormat.h"

#include <QIODevice>
#include <array>
#include <vector>

namespace {
void Write(QIODevice &out, const char *data, qsizetype size)
{
    if (out.write(data, size) != size)
        throw Exception(QStringLiteral("Unable to write the events: ") + out.errorString());
}

void WriteLine(QIODevice &out, std::string_view line)
{
    Write(out, line.data(), qsizetype(line.size()));
    Write(out, "\r\n", 2);
}

// Marks every event whose trace group holds a chosen event.
std::vector<unsigned char> ChosenGroups(const TEventList &list, const std::function<bool(int)> &chosen)
{
    const int n = list.Count();
    std::vector<int> head(size_t(n), -1);
    std::vector<unsigned char> groupChosen(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        if (head[size_t(i)] < 0)
            head[size_t(i)] = i;
        const int next = list.NextEventOnChannel(i);
        if (next > i)
            head[size_t(next)] = head[size_t(i)];
        if (chosen(i))
            groupChosen[size_t(head[size_t(i)])] = 1;
    }
    std::vector<unsigned char> want(size_t(n), 0);
    for (int i = 0; i < n; ++i)
        want[size_t(i)] = groupChosen[size_t(head[size_t(i)])];
    return want;
}
} // namespace

void WriteEventSelection(const TEventList &list, const std::function<bool(int)> &chosen, TSelectionFormat format,
                         QIODevice &out)
{
    const std::vector<unsigned char> want = ChosenGroups(list, chosen);
    int remaining = 0;
    for (unsigned char w : want)
        remaining += w;
    if (remaining == 0)
        return;

    // The source read as the list was loaded: past the bad lines it read past, and
    // passing over lines too long to be records, so every event it holds is found.
    TDataFile source;
    TLogPass pass(source);
    pass.SetReadPastBadLines(list.DataFile()->SkipBadLines());
    pass.SetData(TLogPass::TData::Lines);
    pass.SetCheckEnd(false);
    struct TCopy : TLogSink {
        const TEventList &List;
        const std::vector<unsigned char> &Want;
        TSelectionFormat Format;
        QIODevice &Out;
        const TDataFile &Source;
        int Remaining;
        std::array<bool, 5> Running{}; // per channel 1 to 4: a chosen trace is being written
        int RunningCount = 0;
        int NextEvent = 0; // the next event of the list, matched to its start record by line number
        std::string Compact;
        TCopy(const TEventList &list, const std::vector<unsigned char> &want, TSelectionFormat format, QIODevice &out,
              const TDataFile &source, int remaining)
            : List(list), Want(want), Format(format), Out(out), Source(source), Remaining(remaining)
        {
        }
        bool More() override { return Remaining > 0 || RunningCount > 0; }
        void Start(std::string_view line, const TEvent *, TStartFault) override
        {
            const qint64 lineNo = Source.LineNo();
            while (NextEvent < List.Count() && List.Event(NextEvent)->LineNo() < lineNo)
                ++NextEvent;
            // A start record the list skipped opens no event but still ends the traces it
            // meets: copied while a trace runs, so the copy reads back the same.
            if (NextEvent >= List.Count() || List.Event(NextEvent)->LineNo() != lineNo) {
                if (RunningCount > 0)
                    WriteLine(Out, line);
                return;
            }
            const int index = NextEvent++;
            if (!Want[size_t(index)])
                return;
            --Remaining;
            WriteLine(Out, line);
            const int ch = List.Event(index)->Channel();
            if (!Running[size_t(ch)]) {
                Running[size_t(ch)] = true;
                ++RunningCount;
            }
        }
        void Finish(std::string_view line, int ch) override
        {
            if (ch != 0 && Running[size_t(ch)]) {
                WriteLine(Out, line);
                Running[size_t(ch)] = false;
                --RunningCount;
            }
        }
        void Data(std::string_view line) override
        {
            if (RunningCount == 0)
                return;
            if (Format == TSelectionFormat::AsRecorded) {
                WriteLine(Out, line);
                return;
            }
            Compact.assign("D ");
            for (int k = 1;; ++k) {
                TDataPair pair;
                try {
                    pair = TDataFile::GetDataPair(line, k);
                } catch (const EEndOfLine &) {
                    break;
                }
                if (Running[size_t(pair.Channel)])
                    RecordFormat::AppendPair(Compact, pair.Channel, pair.Value);
            }
            if (Compact.size() > 2)
                WriteLine(Out, Compact);
        }
        void Skipped(const QString &, qint64) override {}
    } copy(list, want, format, out, source, remaining);
    try {
        pass.Run(list.DataFile()->Filename(), copy);
    } catch (const EFileReadError &) {
        // The end of the source: traces still running end there, as they did when it was read.
    } catch (const EInvalidFileFormat &) {
        // The list's own load stopped at this line too; nothing after it belongs to an event.
    }
}
