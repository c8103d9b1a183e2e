// Multi Print of many events from a large log: the Log File Edit dialog with its hidden
// graph, as the main window's command builds them, prints ticked events "3x7 Portrait"
// into a PDF file. Figures: the time of the print job and the size of the file. The
// baseline is the load of the same log through the same dialog, in the same run.
//
//   bench_batch_print [--log FILE] [--events N] [--ticks N] [--runs N] [--keep]
//
// Without --log a log of N generated events (300,000) is written to a temporary folder.
// Ticks are spread evenly over the log, whole trace groups at a time, until at least
// --ticks events (1,000) are ticked. --keep leaves the PDF beside the log and says where.

#include "LogGenerator.h"
#include "dialogs/EventListModel.h"
#include "dialogs/LogPrint.h"
#include "platform/Printer.h"
#include "viewer/EventGraph.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QString log;
    int events = 300000, ticks = 1000, runs = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--log") && more)
            log = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--events") && more)
            events = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--ticks") && more)
            ticks = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && more)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
        else if (!std::strcmp(argv[i], "--cli") && more)
            ++i; // scripts/bench passes the command line program to every benchmark
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    dir.setAutoRemove(!keep);
    if (log.isEmpty()) {
        log = dir.filePath(QStringLiteral("generated.lg2"));
        TLogGenOptions o;
        o.Seed = 2026;
        o.TargetEvents = events;
        o.RecordEvents = false;
        try {
            GenerateLogFile(o, log.toStdString());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench_batch_print: %s\n", e.what());
            return 1;
        }
    }

    TfrmEdit edit(nullptr, Printer());
    edit.SetMode(emPrint);
    TEventGraph graph;
    graph.SetFormSelectLog(&edit);

    std::vector<double> loadMs, printMs;
    qint64 bytes = 0;
    int ticked = 0, rows = 0;
    const QString pdf = dir.filePath(QStringLiteral("batch.pdf"));
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        edit.LoadFile(log);
        loadMs.push_back(double(t.nsecsElapsed()) / 1e6);
        rows = edit.EventListModel()->Count();
        if (rows == 0) {
            std::fprintf(stderr, "bench_batch_print: no events in %s\n", qPrintable(log));
            return 1;
        }
        const int step = std::max(1, rows / ticks);
        for (int i = 0; i < rows && edit.TickedCount() < ticks; i += step)
            edit.TickGroup(i, true);
        ticked = edit.TickedCount();
        edit.SelectFormat(QStringLiteral("3x7 Portrait"));
        Printer().SetOutputFileName(pdf);
        t.restart();
        edit.bbtnPrintClick();
        printMs.push_back(double(t.nsecsElapsed()) / 1e6);
        Printer().SetOutputFileName(QString());
        bytes = QFileInfo(pdf).size();
    }
    const double load = Median(loadMs), print = Median(printMs);
    const int pages = (ticked + 20) / 21;
    std::printf("log: %d events, %.1f MiB\n", rows, double(QFileInfo(log).size()) / (1 << 20));
    std::printf("ticked: %d events, %d pages of 3x7 Portrait\n", ticked, pages);
    std::printf("baseline, load through the dialog: %.0f ms (median of %d)\n", load, runs);
    std::printf("print job: %.0f ms (median of %d), %.1f ms per event, %.2f x the load\n", print, runs,
                print / std::max(1, ticked), print / std::max(1.0, load));
    std::printf("PDF: %.2f MiB, %.1f KiB per page\n", double(bytes) / (1 << 20),
                double(bytes) / 1024 / std::max(1, pages));
    std::printf("aim: under 5 s and under 30 MB: %s\n", print < 5000 && bytes < 30 * 1000 * 1000 ? "met" : "NOT met");
    if (keep)
        std::printf("kept: %s\n", qPrintable(pdf));
    return 0;
}
