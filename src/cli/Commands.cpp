#include "Commands.h"

#include "review/ReviewFile.h"
#include "review/ReviewQueue.h"
#include "review/ReviewStore.h"
#include "platform/FileName.h"
#include "platform/Messages.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

int RunEvents(const QStringList &args);
int RunInfo(const QStringList &args);
int RunTrace(const QStringList &args);
int RunSegments(const QStringList &args);
int RunExport(const QStringList &args);
int RunRender(const QStringList &args);
int RunPrint(const QStringList &args);
int RunBatchPrint(const QStringList &args);
int RunPictures(const QStringList &args);
int RunCounts(const QStringList &args);
int RunSizes(const QStringList &args);
int RunPlot(const QStringList &args);
int RunFeatures(const QStringList &args);
int RunVerdict(const QStringList &args);
int RunQueue(const QStringList &args);
int RunLogger(const QStringList &args);
int RunCameras(const QStringList &args);
int RunSnapshot(const QStringList &args);
int RunRepair(const QStringList &args);
int RunCatalog(const QStringList &args);
int RunSuggest(const QStringList &args);
int RunTrain(const QStringList &args);

namespace {
const TCliCommand kCommands[] = {
    {"events", "FILE", "list every event: index, line, file position, finished, next on channel, caption", RunEvents},
    {"info", "FILE", "first and last start time and the counts of fish, events and dummies", RunInfo},
    {"trace", "FILE RECNO", "the samples the graph shows for record RECNO (from 1), one value per line", RunTrace},
    {"segments", "FILE RECNO", "after reading record RECNO's trace: each event of its chain, a tab, its sample count",
     RunSegments},
    {"export", "--ascii|--kvr FILE RECNO OUT",
     "append record RECNO's trace to OUT as the graph's Save as ASCII or Save for KVR", RunExport},
    {"render", "FILE RECNO OUT.png [--size WxH] [--fit]",
     "the picture a graph whose scroll box is W by H pixels (400x300) shows for record RECNO, without a cursor: "
     "4 s per box width, or with --fit the whole trace in the box",
     RunRender},
    {"print", "FILE RECNO OUT.pdf [--fit]",
     "the landscape page that printing one graph showing record RECNO gives, as a PDF: the first 4 s of the trace "
     "across the page, or with --fit the whole trace",
     RunPrint},
    {"batch-print", "FILE OUT.pdf [--format \"1x1 Landscape\"|\"3x7 Portrait\"] --records LIST [--fit]",
     "the pages Multi Print gives for the records of LIST (1-22,30,41 or all or fish), in the format (1x1 "
     "Landscape): the first 4 s of each trace across its cell, or with --fit each whole trace",
     RunBatchPrint},
    {"pictures", "FILE RECNO [--store DIR] [--within S] [--offset S]",
     "the picture set of record RECNO: its folder, then each file in name order; options not given come from "
     "FILE.review.ini, the store else from grph.cfg (within 10 s, offset 0)",
     RunPictures},
    {"counts", "FILE [--by day|hour] [--verified | --suggested [--min-confidence P] [--model M]]",
     "CSV of fish up, down and net, events and dummies per day (or hour) and channel; --verified applies the review; "
     "--suggested also takes the suggestion where there is no verdict and it is at least P sure (default 0.9)",
     RunCounts},
    {"sizes", "FILE [--bounds 40,70,100] [--by day|season] [--verified] [--of signal|peak]",
     "CSV of fish up, down and net per day (or the season), channel and size class of the counter's signal size "
     "(or the trace's peak); bounds from size.bounds in FILE.review.ini, else 40,70,100",
     RunSizes},
    {"plot",
     "KIND (FILE | --catalog DB [--station NAME]) OUT.png|.svg|.pdf [--from T] [--to T] [--channel N[,N]] "
     "[--verified] [--size WxH] [--csv OUT.csv]",
     "draws a plot of the log or catalog: KIND daily (fish up and down per day, net and the cumulative net run), "
     "diel (fish by hour of day), signal-date, signal-hour (signal size by date and time of day, a colour per "
     "call), signal-hist (signal sizes of fish per channel) or conductivity (over time); --csv writes its figures",
     RunPlot},
    {"features", "FILE",
     "CSV of each record's trace: samples, duration, largest, smallest and peak values, then the start record's "
     "conductivity and signal size and the fish it may be a ghost of",
     RunFeatures},
    {"verdict", "FILE RECNO up|down|not-fish|unsure|clear [--note TEXT] [--species NAME]",
     "sets or clears the reviewed call of record RECNO in FILE.review.csv", RunVerdict},
    {"queue",
     "FILE [--channel N[,N...]] [--direction up|down] [--kind fish|event|dummy] [--from \"YYYY-MM-DD HH:MM:SS\"] "
     "[--to \"YYYY-MM-DD HH:MM:SS\"] [--unreviewed] [--disagree] [--ghosts] [--signal LO-HI] "
     "[--order file|uncertain [--model M]]",
     "the record numbers a review queue of FILE takes, one a line, in file order: every record unless filtered by "
     "channel, direction of fish, kind, start time (both ends included), no verdict yet, a verdict that "
     "disagrees with the counter, possible ghosts or a range of signal sizes",
     RunQueue},
    {"log",
     "[--device PATH | --port N] [--out FILE] [--config FILE] [--min-free MB] [--http ADDRESS:PORT] "
     "[--station NAME]",
     "log the counter's serial stream as the logger window does, with the settings of grph.cfg, until SIGINT, "
     "SIGTERM or SIGHUP; recent events on standard output, then the counts; --http (or grph.cfg's http line) "
     "serves /metrics, /status.json and a status page on that address",
     RunLogger},
    {"cameras", "", "one line per capture driver: its index, a tab and its description", RunCameras},
    {"snapshot", "[--camera INDEX|DESCRIPTION] OUT.bmp",
     "connects the camera (driver 0 unless told), waits up to 5 s for a picture and saves it as a 24-bit bitmap",
     RunSnapshot},
    {"repair", "FILE OUT",
     "copy FILE to OUT without the lines the viewer cannot read, each dropped line listed on standard error",
     RunRepair},
    {"suggest", "FILE [--model M] | --report FILE | --report --catalog DB [--station NAME]",
     "CSV of a suggested verdict for every record (record,line,suggestion,confidence,counter,verdict), learned from "
     "FILE's verdicts or taken from model M; --report: the 5-fold cross-validated agreement and confusion table",
     RunSuggest},
    {"train", "OUT.json FILE... | OUT.json --catalog DB [--station NAME]",
     "learns a model of suggested verdicts from the verdicts of the logs and writes it in "
     "XGBoost's JSON",
     RunTrain},
    {"catalog",
     "add DB FILE... [--station NAME] | counts DB [--by day|hour] [--verified | --suggested [--min-confidence P]] "
     "[--station NAME] | events DB "
     "[--station S] [--channel N] [--direction up|down] [--kind fish|event|dummy] [--from T] [--to T] "
     "[--unreviewed] | logs DB | sizes DB [--station NAME] [--bounds LIST] [--by day|season] [--verified] "
     "[--of signal|peak] | settings DB [--station NAME KEY=VALUE...] | suggest DB [--station NAME]",
     "the season catalog in DB (a SQLite file, made when missing, or a postgresql:// URI): add logs with their "
     "events and verdicts, CSV of counts per station, of events (times as YYYY-MM-DD HH:MM:SS), of the logs or "
     "of size classes; a station's settings (size.bounds); suggested verdicts learned per station from its "
     "verdicts, stored and shown by events",
     RunCatalog},
};
} // namespace

const TCliCommand *CliCommands(int &count)
{
    count = int(sizeof(kCommands) / sizeof(kCommands[0]));
    return kCommands;
}

namespace {
int gOutError = 0; // errno of the first failed write to standard output

bool OutFailure()
{
    if (!gOutError)
        gOutError = errno ? errno : EIO;
    return false;
}

} // namespace

bool FlushOut()
{
    if (gOutError)
        return false;
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return OutFailure();
    return true;
}

bool Out(const char *data, qsizetype size)
{
    if (gOutError)
        return false;
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size_t(size), stdout) != size_t(size))
        return OutFailure();
    return true;
}

bool Out(const QString &text)
{
    return Out(TextToOutputBytes(text));
}

int FinishOutput(int status)
{
    std::fflush(stderr);
    if (FlushOut())
        return status;
    Err(QStringLiteral("write error: standard output: ") + QString::fromLocal8Bit(std::strerror(gOutError)));
    return 1;
}

void Err(const QString &text)
{
    FlushOut(); // what was written before the message comes before it
    QByteArray b = TextToOutputBytes(text);
    b += '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

int UsageError(const QString &text)
{
    Err(QStringLiteral("varlune-cli: ") + text);
    Err(QStringLiteral("Try 'varlune-cli --help'."));
    return 2;
}

bool OutIsTheLog(const QString &file, const QString &out)
{
    // One file by its device and inode: also a hard link, a symbolic link or /proc/self/fd.
    if (SameFile(file, out)) {
        Err(QStringLiteral("varlune-cli: OUT must not be FILE: ") + FileNameText(out));
        return true;
    }
    // The side files hold the verdicts and their history: also when they do not exist yet,
    // a copy written there would be taken for them.
    const QFileInfo outInfo(out), logInfo(file);
    for (const QString &side : {TReviewFile::PathFor(file), TReviewStore::HistoryPathFor(file),
                                TReviewStore::LockPathFor(file), TReviewQueue::FileFor(file),
                                TReviewQueue::RecordsFileFor(file)}) {
        const bool sameName = outInfo.fileName() == QFileInfo(side).fileName()
                              && SameFile(outInfo.absolutePath(), logInfo.absolutePath());
        if (sameName || SameFile(side, out)) {
            Err(QStringLiteral("varlune-cli: OUT must not be a side file of FILE (its review, history, lock or "
                               "settings): ")
                + FileNameText(out));
            return true;
        }
    }
    return false;
}

TOutBuffer::TOutBuffer() : FData(Capacity, Qt::Uninitialized) {}

void TOutBuffer::AppendNumber(qint64 value)
{
    char digits[24];
    char *end = digits + sizeof digits;
    char *p = end;
    // Unsigned, so the most negative value has a magnitude too.
    quint64 v = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0)
        *--p = '-';
    Append(p, end - p);
}

bool TOutBuffer::Flush()
{
    const bool ok = Out(FData.constData(), FUsed);
    FUsed = 0;
    return ok;
}
