#include "EventSelection.h"

#include "DataFile.h"
#include "EventList.h"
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

    TDataFile source;
    source.OpenFile(list.DataFile()->Filename());
    std::array<bool, 5> running{}; // per channel 1 to 4: a chosen trace is being written
    int runningCount = 0;
    int next = 0; // the next event of the list, matched to its start record by line number
    std::string compact;
    try {
        while (remaining > 0 || runningCount > 0) {
            const std::string_view line = source.ReadLineView();
            const int lineNo = source.LineNo();
            switch (line[0]) {
            case 'S': {
                while (next < list.Count() && list.Event(next)->LineNo() < lineNo)
                    ++next;
                // A start record the list skipped opens no event but still ends the traces
                // it meets: copied while a trace runs, so the copy reads back the same.
                if (next >= list.Count() || list.Event(next)->LineNo() != lineNo) {
                    if (runningCount > 0)
                        WriteLine(out, line);
                    break;
                }
                const int index = next++;
                if (!want[size_t(index)])
                    break;
                --remaining;
                WriteLine(out, line);
                const int ch = list.Event(index)->Channel();
                if (!running[size_t(ch)]) {
                    running[size_t(ch)] = true;
                    ++runningCount;
                }
                break;
            }
            case 'F': {
                // A finish record of no channel ended the list's load: it ends this too.
                const int ch = TDataFile::FinishChannel(line, lineNo) - '0';
                if (running[size_t(ch)]) {
                    WriteLine(out, line);
                    running[size_t(ch)] = false;
                    --runningCount;
                }
                break;
            }
            default: // 'D'
                if (runningCount == 0)
                    break;
                if (format == TSelectionFormat::AsRecorded) {
                    WriteLine(out, line);
                    break;
                }
                compact.assign("D ");
                for (int k = 1;; ++k) {
                    TDataPair pair;
                    try {
                        pair = TDataFile::GetDataPair(line, k);
                    } catch (const EEndOfLine &) {
                        break;
                    }
                    if (!running[size_t(pair.Channel)])
                        continue;
                    RecordFormat::AppendPair(compact, pair.Channel, pair.Value);
                }
                if (compact.size() > 2)
                    WriteLine(out, compact);
                break;
            }
        }
    } catch (const EFileReadError &) {
        // The end of the source: traces still running end there, as they did when it was read.
    } catch (const EEndOfFile &) {
    } catch (const EInvalidFileFormat &) {
        // The list's own load stopped at this line too; nothing after it belongs to an event.
    }
}
