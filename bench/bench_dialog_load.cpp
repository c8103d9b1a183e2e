// Loads large logs through the Select Log File dialog, as the graph does, and measures
// the load time and the longest pause of the event loop while it runs. The baseline is
// the same load into an event list with no dialog attached, in the same run.
//
//   bench_dialog_load [--log FILE | --events N[,N...]] [--runs N] [--show] [--info]
//
// Without --log, logs of 300,000, 1,000,000 and 3,000,000 events are generated in a
// temporary folder, one at a time. Each size is held to a longest pause under 50 ms and
// a dialog load within 1.3 times the bare one; the verdict is printed with the figures.
// --show leaves the dialog open after the last run, --info then shows the File
// Information dialog of the chosen event (for looking at them).

#include "LogGenerator.h"
#include "dialogs/EventListModel.h"
#include "dialogs/LogSelect.h"
#include "eventlog/EventList.h"
#include "dialogs/infoFile.h"
#include "platform/Application.h"
#include "platform/FileDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace {
constexpr double MaxPauseMs = 50;
constexpr double MaxRatio = 1.3;

struct Result {
    double ms = 0;
    double maxGapMs = 0;
    int ticks = 0;
    int rows = 0;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The longest time between two ticks of a 5 ms timer while work() runs.
template <class F> Result Measure(F work)
{
    Result r;
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        r.maxGapMs = std::max(r.maxGapMs, (now - last) / 1e6);
        last = now;
        ++r.ticks;
    });
    QApplication::processEvents();
    ticker.start();
    clock.start();
    work();
    r.ms = clock.nsecsElapsed() / 1e6;
    r.maxGapMs = std::max(r.maxGapMs, (clock.nsecsElapsed() - last) / 1e6);
    ticker.stop();
    return r;
}

struct TSizeResult {
    qint64 Events = 0;
    double MiB = 0;
    int Rows = 0, ViewRows = 0;
    double BaseMs = 0, BaseGapMs = 0, DialogMs = 0, DialogGapMs = 0, WorstGapMs = 0;
    double Ratio = 0; // median of each run's dialog load over the bare load just before it
};

// Loads log runs + 1 times each way (the first warms the page cache) and keeps medians.
TSizeResult MeasureLog(const QString &log, int runs, TEventList &list, TfrmLogSelect &dlg)
{
    SetFileDialogResponder([log](const TFileDialogRequest &) { return std::optional<QString>(log); });
    std::vector<double> base, viaDialog, baseGap, dialogGap, ratios;
    TSizeResult r;
    for (int run = 0; run < runs + 1; ++run) {
        list.OnAddItem = nullptr;
        list.OnProgress = nullptr;
        const Result b = Measure([&] { list.LoadFromFile(log); });
        list.OnProgress = [&](QObject *s) { dlg.LogProgress(s); };
        list.OnAddItem = [&](QObject *s) { dlg.LogAddItem(s); };
        const Result d = Measure([&] { dlg.bbtnFileClick(); });
        r.Rows = dlg.EventListModel()->rowCount();
        r.ViewRows = dlg.EventListBox()->model()->rowCount();
        if (run == 0)
            continue;
        base.push_back(b.ms);
        baseGap.push_back(b.maxGapMs);
        viaDialog.push_back(d.ms);
        dialogGap.push_back(d.maxGapMs);
        ratios.push_back(d.ms / b.ms);
    }
    r.Events = list.Count();
    r.MiB = QFile(log).size() / 1048576.0;
    r.BaseMs = Median(base);
    r.BaseGapMs = Median(baseGap);
    r.DialogMs = Median(viaDialog);
    r.DialogGapMs = Median(dialogGap);
    r.WorstGapMs = *std::max_element(dialogGap.begin(), dialogGap.end());
    // Pairs measured back to back share the machine's load of the moment, so the ratio of
    // each pair varies less than the ratio of two medians on a busy machine.
    r.Ratio = Median(ratios);
    return r;
}

// Prints the figures of one log; true when it keeps both limits.
bool Report(const QString &name, const TSizeResult &r, int runs)
{
    const double ratio = r.Ratio;
    const bool ok = r.WorstGapMs < MaxPauseMs && ratio < MaxRatio;
    std::printf("bench_dialog_load: %s, %.1f MiB, %lld events, %d rows in the list, %d runs (median)\n",
                qPrintable(name), r.MiB, static_cast<long long>(r.Events), r.Rows, runs);
    std::printf("  event list alone     %8.1f ms   longest event-loop pause %6.1f ms\n", r.BaseMs, r.BaseGapMs);
    std::printf("  through the dialog   %8.1f ms   longest event-loop pause %6.1f ms (max of runs %.1f ms)\n",
                r.DialogMs, r.DialogGapMs, r.WorstGapMs);
    std::printf("  ratio dialog/alone   %8.2f   %s (pause under %.0f ms, ratio under %.1f)\n", ratio,
                ok ? "within limits" : "OVER LIMITS", MaxPauseMs, MaxRatio);
    std::fflush(stdout);
    return ok;
}
} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    QString log;
    std::vector<qint64> sizes{300000, 1000000, 3000000};
    int runs = 5;
    bool show = false, info = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--log") && i + 1 < args.size())
            log = args[++i];
        else if (args[i] == QLatin1String("--events") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &n : args[++i].split(QLatin1Char(',')))
                sizes.push_back(std::max<qint64>(1, n.toLongLong()));
        } else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--show"))
            show = true;
        else if (args[i] == QLatin1String("--info"))
            info = true;
        else if (args[i] == QLatin1String("--cli") && i + 1 < args.size())
            ++i; // scripts/bench passes every benchmark the command line's path; not used here
        else {
            std::fprintf(stderr, "usage: bench_dialog_load [--log FILE | --events N[,N...]] [--runs N] [--show] "
                                 "[--info]\n");
            return 2;
        }
    }

    TEventList list;
    TfrmLogSelect dlg;
    dlg.OnSelectFile = [&](QObject *) { list.LoadFromFile(dlg.Filename()); };
    dlg.show();
    QApplication::processEvents();

    bool allOk = true, rowsOk = true;
    auto measure = [&](const QString &path, const QString &name) {
        const TSizeResult r = MeasureLog(path, runs, list, dlg);
        allOk = Report(name, r, runs) && allOk;
        if (r.Rows != r.Events || r.ViewRows != r.Events) {
            std::fprintf(stderr, "the list shows %d rows of %lld events\n", r.ViewRows,
                         static_cast<long long>(r.Events));
            rowsOk = false;
        }
    };
    QTemporaryDir dir;
    if (!log.isEmpty()) {
        measure(log, log);
    } else {
        for (const qint64 n : sizes) {
            const QString path = dir.filePath(QStringLiteral("bench-%1.lg2").arg(n));
            TLogGenOptions o;
            o.Seed = 1;
            o.TargetEvents = n;
            o.RecordEvents = false;
            try {
                GenerateLogFile(o, path.toStdString());
            } catch (const std::exception &e) {
                std::fprintf(stderr, "%s\n", e.what());
                return 1;
            }
            measure(path, QStringLiteral("generated log of %1 events").arg(n));
            // Only the last log stays, for --show and --info.
            if (n != sizes.back())
                QFile::remove(path);
        }
    }
    std::printf("bench_dialog_load: %s\n", allOk ? "every log within limits" : "some log OVER LIMITS");
    if (show)
        dlg.SelectEvent();
    if (info) {
        TfInfoFile infoForm;
        infoForm.ShowInfo(&list, std::max(0, dlg.SelectedIndex()));
    }
    return rowsOk ? 0 : 1;
}
