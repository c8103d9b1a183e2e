#include "Commands.h"

#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "eventlog/TraceExport.h"
#include "platform/Messages.h"

namespace {
// One record's trace, read the way the graph reads the record it shows.
struct TRecordTrace {
    TEventList List;
    TDataSeries Series;
    TEvent *Record = nullptr;
    bool LoadFailed = false;
    QString FillFailure; // empty when the whole trace was read
};

// Loads FILE and fills the series with record recNo (1-based), the way the graph reads
// the record it shows. False when there is no record to serve (the reason written).
bool ReadRecord(TRecordTrace &t, const QString &file, qint64 recNo)
{
    t.Record = LoadRecord(t.List, file, recNo, t.LoadFailed);
    if (!t.Record)
        return false;
    TChannelSeries series{};
    series[size_t(t.Record->Channel() - 1)] = &t.Series;
    try {
        LoadRecordSeries(t.List, t.Record->Index(), series);
    } catch (const Exception &e) {
        t.FillFailure = e.Message();
    }
    return true;
}

int Status(const TRecordTrace &t)
{
    return t.LoadFailed || !t.FillFailure.isEmpty() ? 1 : 0;
}
} // namespace

namespace {
// FILE RECNO of trace and segments: false when there is no whole trace to write (status
// then holds the exit status, the reason written).
bool ReadWholeTrace(const char *verb, const QStringList &args, TRecordTrace &t, int &status)
{
    qint64 recNo = 0;
    status = 2;
    if (args.size() != 2) {
        UsageError(QStringLiteral("%1 takes FILE RECNO").arg(QLatin1String(verb)));
        return false;
    }
    if (!ParseRecordNo(args[1], recNo)) {
        UsageError(QStringLiteral("RECNO must be a record number, not '%1'").arg(args[1]));
        return false;
    }
    status = 1;
    if (!ReadRecord(t, args[0], recNo))
        return false;
    // A trace that could not be read whole is not written at all.
    if (!t.FillFailure.isEmpty()) {
        Err(t.FillFailure);
        return false;
    }
    return true;
}
} // namespace

namespace {
// trace and segments: FILE RECNO, then a line each of what lines writes.
int RunTraceLines(const char *verb, const QStringList &args, void (*lines)(const TRecordTrace &, TOutBuffer &))
{
    TRecordTrace t;
    int status = 0;
    if (!ReadWholeTrace(verb, args, t, status))
        return status;
    TOutBuffer out;
    lines(t, out);
    return Status(t);
}
} // namespace

int RunTrace(const QStringList &args)
{
    return RunTraceLines("trace", args, [](const TRecordTrace &t, TOutBuffer &out) {
        for (int i = 0; i < t.Series.NumPoints(); ++i) {
            out.AppendNumber(t.Series.Points()[i]);
            out.Append('\n');
        }
    });
}

int RunSegments(const QStringList &args)
{
    return RunTraceLines("segments", args, [](const TRecordTrace &t, TOutBuffer &out) {
        for (int i = t.Record->Index(); i >= 0; i = t.List.TraceNext(i)) {
            out.AppendNumber(i);
            out.Append('\t');
            out.AppendNumber(t.List.Event(i)->SampleCount());
            out.Append('\n');
        }
    });
}

int RunExport(const QStringList &args)
{
    if (args.size() != 4)
        return UsageError(QStringLiteral("export takes --ascii or --kvr, FILE, RECNO and OUT"));
    TTraceFormat format;
    if (args[0] == QLatin1String("--ascii"))
        format = TTraceFormat::Ascii;
    else if (args[0] == QLatin1String("--kvr"))
        format = TTraceFormat::Kvr;
    else
        return UsageError(QStringLiteral("export needs --ascii or --kvr, not '%1'").arg(args[0]));
    qint64 recNo = 0;
    if (!ParseRecordNo(args[2], recNo))
        return UsageError(QStringLiteral("RECNO must be a record number, not '%1'").arg(args[2]));
    if (OutIsTheLog(args[1], args[3]))
        return 1;
    TRecordTrace t;
    if (!ReadRecord(t, args[1], recNo))
        return 1;
    // Only a whole trace is exported: a cut-off one appended to OUT could not be told
    // apart from a complete one later.
    if (!t.FillFailure.isEmpty()) {
        Err(t.FillFailure);
        Err(QStringLiteral("Nothing was written to %1").arg(args[3]));
        return 1;
    }
    if (args[3] == QLatin1String("-")) {
        Out(TraceBytes(format, t.Series));
        return FinishOutput(Status(t));
    }
    try {
        WriteTrace(args[3], format, t.Series);
    } catch (const Exception &e) {
        Err(e.Message()); // the path and the system's reason
        return 1;
    }
    return Status(t);
}
