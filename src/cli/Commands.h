#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstring>
#include <vector>

// One verb of varlune-cli. Run returns the exit status: 0 done, 1 failed, 2 usage.
struct TCliCommand {
    const char *Name;
    const char *Usage;   // arguments after the verb
    const char *Summary; // one line for --help
    int (*Run)(const QStringList &args);
};

const TCliCommand *CliCommands(int &count);

// argv[0], to find the drawing module beside the program.
void SetProgramName(const char *argv0);
// The folder of the running program, where its modules are built.
QString ProgramDir();
// Before a drawing verb starts its GUI: offscreen unless QT_QPA_PLATFORM says otherwise,
// and without Qt's notice of a missing runtime folder on every headless run.
void PrepareHeadlessGui();

// Standard output, every write checked. Bytes (what a log held, numbers) are written as
// they are; text goes through TextToOutputBytes. After the first failure nothing more is
// written and both return false; FinishOutput reports it.
bool Out(const char *data, qsizetype size);
inline bool Out(const QByteArray &bytes)
{
    return Out(bytes.constData(), bytes.size());
}
bool Out(const QString &text);
// Flushes standard output and checks it; false once anything written to it was lost.
bool FlushOut();
// Flushes standard output and checks it: status as given when everything was written,
// else "write error: standard output: <the system's reason>" on standard error and 1.
int FinishOutput(int status);

void Err(const QString &text); // one line to standard error, text as for Out
int UsageError(const QString &text);

// True, with the reason on standard error, when out is the log file (the same device and
// inode, whatever the names) or one of its side files (review, history, lock, settings),
// existing or not: writing there would append to them or replace them.
bool OutIsTheLog(const QString &file, const QString &out);

// Collects output in one buffer that is reused, handing it to Out in large pieces.
class TOutBuffer {
public:
    TOutBuffer();
    ~TOutBuffer() { Flush(); }
    void Append(const char *data, qsizetype size)
    {
        if (FUsed + size > Capacity) {
            Flush();
            if (size > Capacity) {
                Out(data, size);
                return;
            }
        }
        std::memcpy(FData.data() + FUsed, data, size_t(size));
        FUsed += size;
    }
    void Append(char c)
    {
        if (FUsed == Capacity)
            Flush();
        FData[FUsed++] = c;
    }
    void AppendNumber(qint64 value);
    // Room for size more bytes, to write into directly and then Commit.
    char *Reserve(qsizetype size) // size up to 4 KiB
    {
        if (FUsed + size > Capacity)
            Flush();
        return FData.data() + FUsed;
    }
    void Commit(qsizetype size) { FUsed += size; }
    bool Flush(); // false once standard output has failed

private:
    static constexpr qsizetype Capacity = 1 << 20;
    QByteArray FData;
    qsizetype FUsed = 0;
};

class TEventList;
// Loads as the viewer does; boxes shown during the load go to standard error as they
// come. Returns false when the load ended in a failure (its text in failure); the
// events read before it stay in the list.
bool LoadList(TEventList &list, const QString &file, QString &failure);
// A record number as typed (1-based, any size: one past the log's records is a missing
// record, not a usage error); false when it is no number.
bool ParseRecordNo(const QString &arg, qint64 &recNo);
// "no record N (the log has 1 to M)" on standard error.
void NoRecord(qint64 recNo, int count);
// Loads FILE as LoadList does and returns record recNo, or null when there is none. A
// load that fails after some events still serves a record it read, as the viewer keeps
// those events. Every message, the load failure first, goes to standard error.
class TEvent;
TEvent *LoadRecord(TEventList &list, const QString &file, qint64 recNo, bool &loadFailed);

class TReviewQueue;
// The queue verb's work up to its output: FILE and the filter from args, the log loaded
// into list (loaded: to its end, else failure says why), the queue built. -1 when done;
// otherwise the exit status, the message already given.
int BuildCliQueue(const QStringList &args, TEventList &list, TReviewQueue &queue, QString &file, QString &failure,
                  bool &loaded);
// Record numbers (indexes + 1), one a line, to standard output.
void WriteRecordNumbers(const std::vector<int> &indexes);
