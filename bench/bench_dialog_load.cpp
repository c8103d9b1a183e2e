// Loads a large log through the Select Log File dialog, as the graph does, and measures
// the load time and the longest pause of the event loop while it runs. The baseline is
// the same load into an event list with no dialog attached.
//
//   bench_dialog_load [--log FILE] [--events N] [--runs N] [--show] [--info]
//
// Without --log a log of N events (300,000) is written to a temporary folder. --show
// leaves the dialog open after the last run, --info then shows the File Information
// dialog of the chosen event (for looking at them).

#include "dialogs/EventListModel.h"
#include "dialogs/LogSelect.h"
#include "eventlog/EventList.h"
#include "eventlog/infoFile.h"
#include "platform/Application.h"
#include "platform/FileDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Start, data and finish records of n events over the four channels, about 400 bytes each.
bool WriteLog(const QString &path, int n)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray buf;
    const QByteArray data = "D " + QByteArray(120, 'A') + "\r\n";
    for (int i = 0; i < n; ++i) {
        const int s = i * 7;
        const int day = 1 + s / 86400 % 28, month = 1 + s / (86400 * 28) % 12;
        const char ch = char('1' + i % 4);
        const char dir = i % 9 == 0 ? 'E' : (i % 2 ? 'U' : 'D');
        buf += QStringLiteral("S %1/%2/26 %3:%4:%5 123 %6 %7 045%8\r\n")
                   .arg(day, 2, 10, QLatin1Char('0'))
                   .arg(month, 2, 10, QLatin1Char('0'))
                   .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
                   .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(s % 60, 2, 10, QLatin1Char('0'))
                   .arg(QLatin1Char(ch))
                   .arg(QLatin1Char(dir))
                   .arg(i % 13 == 5 ? QStringLiteral("*") : QString())
                   .toLatin1();
        buf += data;
        buf += data;
        buf += QByteArray("F ") + ch + "\r\n";
        if (buf.size() > (1 << 20)) {
            if (f.write(buf) != buf.size())
                return false;
            buf.clear();
        }
    }
    return f.write(buf) == buf.size();
}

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
} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    QString log;
    int events = 300000, runs = 3;
    bool show = false, info = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--log") && i + 1 < args.size())
            log = args[++i];
        else if (args[i] == QLatin1String("--events") && i + 1 < args.size())
            events = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--show"))
            show = true;
        else if (args[i] == QLatin1String("--info"))
            info = true;
        else if (args[i] == QLatin1String("--cli") && i + 1 < args.size())
            ++i; // scripts/bench passes every benchmark the command line's path; not used here
        else {
            std::fprintf(stderr, "usage: bench_dialog_load [--log FILE] [--events N] [--runs N] [--show] [--info]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    if (log.isEmpty()) {
        log = dir.filePath(QStringLiteral("bench.lg2"));
        if (!WriteLog(log, events)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(log));
            return 1;
        }
    }
    SetFileDialogResponder([&](const TFileDialogRequest &) { return std::optional<QString>(log); });

    TEventList list;
    TfrmLogSelect dlg;
    dlg.OnSelectFile = [&](QObject *) { list.LoadFromFile(dlg.Filename()); };
    dlg.show();
    QApplication::processEvents();

    std::vector<double> base, viaDialog, baseGap, dialogGap;
    Result last;
    for (int run = 0; run < runs + 1; ++run) {
        list.OnAddItem = nullptr;
        list.OnProgress = nullptr;
        const Result b = Measure([&] { list.LoadFromFile(log); });
        list.OnProgress = [&](QObject *s) { dlg.LogProgress(s); };
        list.OnAddItem = [&](QObject *s) { dlg.LogAddItem(s); };
        const Result d = Measure([&] { dlg.bbtnFileClick(); });
        last = d;
        last.rows = dlg.EventListModel()->rowCount();
        if (run == 0)
            continue; // warms the page cache
        base.push_back(b.ms);
        baseGap.push_back(b.maxGapMs);
        viaDialog.push_back(d.ms);
        dialogGap.push_back(d.maxGapMs);
    }
    const QFile f(log);
    std::printf("bench_dialog_load: %s, %.1f MiB, %d events, %d rows in the list, %d runs (median)\n", qPrintable(log),
                f.size() / 1048576.0, list.Count(), last.rows, runs);
    std::printf("  event list alone     %8.1f ms   longest event-loop pause %6.1f ms\n", Median(base), Median(baseGap));
    std::printf("  through the dialog   %8.1f ms   longest event-loop pause %6.1f ms (max of runs %.1f ms)\n",
                Median(viaDialog), Median(dialogGap), *std::max_element(dialogGap.begin(), dialogGap.end()));
    std::printf("  ratio dialog/alone   %8.2f\n", Median(viaDialog) / Median(base));
    if (last.rows != list.Count()) {
        std::fprintf(stderr, "the list shows %d rows of %d events\n", last.rows, list.Count());
        return 1;
    }
    if (show)
        dlg.SelectEvent();
    if (info) {
        TfInfoFile infoForm;
        infoForm.ShowInfo(&list, std::max(0, dlg.SelectedIndex()));
    }
    return 0;
}
