#include "CatalogSuggest.h"
#include "Commands.h"
#include "ModuleHost.h"

#include "eventlog/EventCounts.h"
#include "eventlog/EventList.h"
#include "review/ReviewQueue.h"
#include "platform/Exception.h"
#include "suggest/ShapedLog.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {
void WarnAll(const QStringList &warnings)
{
    for (const QString &w : warnings)
        Err(w);
}

// Reads file's records, shapes and verdicts; false (said on standard error) when nothing
// can be used. A load that stops early keeps the records read, with its failure said.
bool ReadLog(const QString &file, TShapedLog &log, bool keepEvents = false)
{
    log.Read(file, keepEvents);
    if (!log.Opened) {
        Err(log.Failure);
        return false;
    }
    if (!log.ReviewRead) {
        Err(log.Warnings.last());
        return false;
    }
    WarnAll(log.Warnings);
    if (!log.Loaded)
        Err(log.Failure);
    return true;
}

// The model of --model M, else one learned from log's verdicts. False, said, on failure.
bool ModelFor(const TShapedLog &log, const QString &modelPath, TVerdictModel &model)
{
    try {
        if (!modelPath.isEmpty())
            model.Load(modelPath);
        else
            model.Train(log.TrainingRows());
    } catch (const Exception &e) {
        Err(QStringLiteral("varlune-cli: ") + e.Message());
        return false;
    }
    return true;
}

// The suggestion of every record of log, from the model of --model M or one learned from
// log's verdicts. False, said, on failure.
bool SuggestAll(const TShapedLog &log, const QString &modelPath, std::vector<TSuggestion> &s)
{
    TVerdictModel model;
    if (!ModelFor(log, modelPath, model))
        return false;
    try {
        s.resize(log.Shapes.size());
        model.Predict(log.Shapes.data(), s.size(), s.data());
    } catch (const Exception &e) {
        Err(QStringLiteral("varlune-cli: ") + e.Message());
        return false;
    }
    return true;
}

// "0.973"
void AppendConfidence(TOutBuffer &out, float confidence)
{
    const int m = int(std::lround(double(confidence) * 1000));
    char text[6] = {char('0' + m / 1000), '.', char('0' + m / 100 % 10), char('0' + m / 10 % 10), char('0' + m % 10)};
    out.Append(text, 5);
}

void AppendText(TOutBuffer &out, const char *text)
{
    out.Append(text, qsizetype(std::strlen(text)));
}

// Takes "--name VALUE" out of args into value; false (a usage error said) when it has none.
bool TakeOption(QStringList &args, const char *name, QString &value, int &status)
{
    const int at = int(args.indexOf(QLatin1String(name)));
    if (at < 0)
        return true;
    if (at + 1 >= args.size()) {
        status = UsageError(QStringLiteral("%1 needs a value").arg(QLatin1String(name)));
        return false;
    }
    value = args.takeAt(at + 1);
    args.removeAt(at);
    return true;
}

int Report(const std::vector<TTrainingRow> &rows, const std::vector<TVerdict> &counter)
{
    TVerdictModel::TReport r;
    try {
        r = TVerdictModel::CrossValidate(rows);
    } catch (const Exception &e) {
        Err(QStringLiteral("varlune-cli: ") + e.Message());
        return 1;
    }
    int byKind[3] = {}, counterAgrees = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        ++byKind[TVerdictModel::ClassOf(rows[i].Verdict)];
        counterAgrees += counter[i] == rows[i].Verdict;
    }
    QString t;
    t += QStringLiteral("verdicts: %1 (up %2, down %3, not-fish %4)\n").arg(r.Verdicts).arg(byKind[0]).arg(byKind[1]).arg(byKind[2]);
    t += QStringLiteral("agreement: %1 % (%2 of %3, 5-fold cross-validation)\n")
             .arg(100.0 * r.Agreement(), 0, 'f', 1)
             .arg(r.Agreed)
             .arg(r.Verdicts);
    t += QStringLiteral("counter's own calls: %1 % (%2 of %3)\n")
             .arg(rows.empty() ? 0.0 : 100.0 * counterAgrees / double(rows.size()), 0, 'f', 1)
             .arg(counterAgrees)
             .arg(rows.size());
    t += QStringLiteral("verdict,suggested up,suggested down,suggested not-fish\n");
    static const char *const names[] = {"up", "down", "not-fish"};
    for (int v = 0; v < 3; ++v)
        t += QStringLiteral("%1,%2,%3,%4\n")
                 .arg(QLatin1String(names[v]))
                 .arg(r.Confusion[size_t(v)][0])
                 .arg(r.Confusion[size_t(v)][1])
                 .arg(r.Confusion[size_t(v)][2]);
    Out(t);
    return FinishOutput(0);
}

// Learns from rows and writes the model to out; false, said, on failure.
bool SaveModel(const std::vector<TTrainingRow> &rows, const QString &out)
{
    try {
        TVerdictModel model;
        model.Train(rows);
        model.Save(out);
    } catch (const Exception &e) {
        Err(QStringLiteral("varlune-cli: ") + e.Message());
        return false;
    }
    return true;
}

TVerdict CounterVerdict(const TTraceShape &s)
{
    const int c = s.Value[TTraceShape::Counter];
    return c == 0 ? TVerdict::Up : c == 1 ? TVerdict::Down : TVerdict::NotFish;
}

int Suggest(QStringList args)
{
    static const QString usage =
        QStringLiteral("suggest takes FILE [--model M] or --report FILE|--catalog DB [--station NAME]");
    int status = 0;
    QString modelPath, db, station;
    if (!TakeOption(args, "--model", modelPath, status) || !TakeOption(args, "--catalog", db, status)
        || !TakeOption(args, "--station", station, status))
        return status;
    const bool report = args.removeAll(QLatin1String("--report")) > 0;
    if (!db.isNull() || !station.isNull()) {
        if (!report || db.isNull() || !args.isEmpty() || !modelPath.isNull())
            return UsageError(usage);
        std::vector<TTrainingRow> rows;
        const bool ok = CatalogTrainingRows(db, station, rows);
        if (!ok && rows.empty())
            return 1;
        std::vector<TVerdict> counter;
        for (const TTrainingRow &r : rows)
            counter.push_back(CounterVerdict(r.Shape));
        const int s = Report(rows, counter);
        return ok ? s : 1;
    }
    if (args.size() != 1 || args[0].startsWith(QLatin1String("--")) || (report && !modelPath.isEmpty()))
        return UsageError(usage);
    TShapedLog log;
    if (!ReadLog(args[0], log))
        return 1;
    if (report) {
        const std::vector<TTrainingRow> rows = log.TrainingRows();
        std::vector<TVerdict> counter;
        for (const TTrainingRow &r : rows)
            counter.push_back(CounterVerdict(r.Shape));
        const int s = Report(rows, counter);
        return log.Loaded ? s : 1;
    }
    std::vector<TSuggestion> s;
    if (!SuggestAll(log, modelPath, s))
        return 1;
    {
        TOutBuffer out;
        AppendText(out, "record,line,suggestion,confidence,counter,verdict\n");
        for (int i = 0; i < log.Count(); ++i) {
            out.AppendNumber(i + 1);
            out.Append(',');
            out.AppendNumber(log.Lines[size_t(i)]);
            out.Append(',');
            AppendText(out, VerdictText(s[size_t(i)].Verdict).toLatin1().constData());
            out.Append(',');
            AppendConfidence(out, s[size_t(i)].Confidence);
            out.Append(',');
            AppendText(out, CounterCallText(log.Shapes[size_t(i)]));
            out.Append(',');
            if (log.Verdicts[size_t(i)] != TVerdict::None)
                AppendText(out, VerdictText(log.Verdicts[size_t(i)]).toLatin1().constData());
            out.Append('\n');
        }
    }
    return FinishOutput(log.Loaded && log.Warnings.isEmpty() ? 0 : 1);
}

int Train(QStringList args)
{
    static const QString usage =
        QStringLiteral("train takes OUT.json FILE... or OUT.json --catalog DB [--station NAME]");
    int status = 0;
    QString db, station;
    if (!TakeOption(args, "--catalog", db, status) || !TakeOption(args, "--station", station, status))
        return status;
    if (!db.isNull() || !station.isNull()) {
        if (db.isNull() || args.size() != 1 || args[0].startsWith(QLatin1String("--")))
            return UsageError(usage);
        std::vector<TTrainingRow> rows;
        const bool ok = CatalogTrainingRows(db, station, rows);
        if (!ok && rows.empty())
            return 1;
        return SaveModel(rows, args[0]) && ok ? 0 : 1;
    }
    if (args.size() < 2)
        return UsageError(usage);
    for (const QString &a : args)
        if (a.startsWith(QLatin1String("--")))
            return UsageError(usage);
    const QString out = args.takeFirst();
    std::vector<TTrainingRow> rows;
    bool ok = true;
    for (const QString &file : args) {
        if (OutIsTheLog(file, out))
            return 1;
        TShapedLog log;
        if (!ReadLog(file, log))
            return 1;
        ok = ok && log.Loaded;
        const std::vector<TTrainingRow> more = log.TrainingRows();
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return SaveModel(rows, out) && ok ? 0 : 1;
}

int Counts(QStringList args)
{
    static const QString usage =
        QStringLiteral("counts takes FILE [--by day|hour] --suggested [--min-confidence P] [--model M]");
    int status = 0;
    QString modelPath, by, minText;
    if (!TakeOption(args, "--model", modelPath, status) || !TakeOption(args, "--by", by, status) ||
        !TakeOption(args, "--min-confidence", minText, status))
        return status;
    args.removeAll(QLatin1String("--suggested"));
    if (args.contains(QLatin1String("--verified")))
        return UsageError(QStringLiteral("counts takes --verified or --suggested, not both"));
    if (args.size() != 1 || args[0].startsWith(QLatin1String("--")))
        return UsageError(usage);
    TCountPeriod period = TCountPeriod::Day;
    if (by == QLatin1String("hour"))
        period = TCountPeriod::Hour;
    else if (!by.isEmpty() && by != QLatin1String("day"))
        return UsageError(QStringLiteral("--by takes day or hour, not '%1'").arg(by));
    double minConfidence = 0.9;
    if (!minText.isEmpty()) {
        bool number = false;
        minConfidence = minText.toDouble(&number);
        if (!number || !(minConfidence >= 0 && minConfidence <= 1))
            return UsageError(QStringLiteral("--min-confidence takes a number from 0 to 1, not '%1'").arg(minText));
    }
    TShapedLog log;
    if (!ReadLog(args[0], log, true))
        return 1;
    std::vector<TSuggestion> s;
    if (!SuggestAll(log, modelPath, s))
        return 1;
    TEventCounts counts(period);
    for (int i = 0; i < log.Count(); ++i) {
        TVerdict v = log.Verdicts[size_t(i)];
        if (v == TVerdict::None || v == TVerdict::Unsure)
            v = double(s[size_t(i)].Confidence) >= minConfidence - 1e-9 ? s[size_t(i)].Verdict : TVerdict::None;
        counts.Add(log.Events[size_t(i)], v);
    }
    counts.Finish();
    counts.WriteCsv([](const QByteArray &b) { Out(b); });
    return FinishOutput(log.Loaded && log.Warnings.isEmpty() ? 0 : 1);
}

int Queue(QStringList args)
{
    int status = 0;
    QString modelPath;
    if (!TakeOption(args, "--model", modelPath, status))
        return status;
    TEventList list;
    TReviewQueue queue;
    QString file, failure;
    bool loaded = false;
    status = BuildCliQueue(args, list, queue, file, failure, loaded);
    if (status >= 0)
        return status;
    TShapedLog log;
    if (!ReadLog(file, log))
        return 1;
    std::vector<TSuggestion> s;
    if (!SuggestAll(log, modelPath, s))
        return 1;
    std::vector<int> order = queue.Records();
    std::stable_sort(order.begin(), order.end(), [&s](int a, int b) {
        const float ca = size_t(a) < s.size() ? s[size_t(a)].Confidence : 0;
        const float cb = size_t(b) < s.size() ? s[size_t(b)].Confidence : 0;
        return ca < cb;
    });
    WriteRecordNumbers(order);
    if (!loaded) {
        Err(failure);
        return FinishOutput(1);
    }
    return FinishOutput(0);
}
} // namespace

extern "C" Q_DECL_EXPORT int VarluneCliSuggest(const char *verb, const QStringList *args, const TModuleHost *host)
{
    if (!ModuleHostFits(host, "suggestion"))
        return 1;
    if (!std::strcmp(verb, "suggest"))
        return Suggest(*args);
    if (!std::strcmp(verb, "train"))
        return Train(*args);
    if (!std::strcmp(verb, "counts"))
        return Counts(*args);
    if (!std::strcmp(verb, "queue"))
        return Queue(*args);
    if (!std::strcmp(verb, "catalog-suggest"))
        return CatalogSuggest(*args);
    return UsageError(QStringLiteral("unknown verb '%1'").arg(QString::fromLatin1(verb)));
}
