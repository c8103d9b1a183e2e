// Repaint of a graph showing a long trace: time per full repaint of the visible part
// of a 1920x400 box, and the peak memory it needs against a 100-sample trace.
#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "eventlog/TraceReader.h"
#include "viewer/GraphImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace {
QByteArray Log(int samples)
{
    QByteArray log("S 25/01/05 14:03:27 123 1 U 045\r\n");
    for (int i = 0; i < samples; i += 40) {
        log += "D ";
        for (int k = i; k < std::min(samples, i + 40); ++k) {
            RecordFormat::AppendPair(log, 1, int(110 * std::sin(k / 7.0)));
        }
        log += "\r\n";
    }
    log += "F 1\r\n";
    return log;
}

long PeakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Result {
    double MsPerRepaint;
    double MsPerPicture; // the same part painted into an image by the same routine
    long PeakGrowthKiB;
    double MaxMsPerRepaint = 0;
    double PixelsPerSample = 0;
};

// zoom 0: the whole trace in the box; otherwise the shown scale (clamped as the viewer does).
Result Measure(int samples, const QString &dir, QSize boxSize = QSize(1920, 400), double zoom = 1.0)
{
    const QString path = dir + QStringLiteral("/bench%1.lg2").arg(samples);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(Log(samples));
    f.close();

    TEventList list;
    std::array<TDataSeries, 4> series;
    QScrollArea box;
    box.setFrameShape(QFrame::NoFrame);
    auto *image = new TGraphImage(&list);
    box.setWidget(image);
    box.resize(boxSize);
    for (int n = 1; n <= 4; ++n)
        image->SetSeries(n, &series[size_t(n - 1)]);
    box.show();
    list.LoadFromFile(path);
    TEvent *e = list.Event(0);
    TDataSeries &s = series[0];
    s.SetStartTimes(e->StartTime(), e->StartTime());
    s.SetEvent(e);
    s.SetIsSelected(true);
    TTraceReader(list).FillSeries(1, e, [&s](int v) { s.SetNewDataPoint(v); });
    const long before = PeakKiB();
    image->Redraw();
    if (zoom != 1.0) {
        image->SetZoom(zoom == 0 ? image->MinZoom() : zoom);
        image->Redraw();
    }
    image->SetCursor(50, s.DataPoint(50));
    QCoreApplication::processEvents();

    // Scroll to the middle of the trace, then repaint the visible part over and over.
    QScrollBar *bar = box.horizontalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    const QRect visible(bar->value(), 0, box.viewport()->width(), box.viewport()->height());
    constexpr int rounds = 200;
    QElapsedTimer t, one;
    double worst = 0;
    t.start();
    for (int i = 0; i < rounds; ++i) {
        one.start();
        image->repaint(visible);
        worst = std::max(worst, double(one.nsecsElapsed()) / 1e6);
    }
    const double ms = double(t.nsecsElapsed()) / 1e6 / rounds;
    t.restart();
    qint64 sink = 0;
    for (int i = 0; i < rounds; ++i)
        sink += image->Picture(visible).pixel(10, 10);
    const double msPicture = double(t.nsecsElapsed()) / 1e6 / rounds;
    return {ms, msPicture + double(sink & 0), PeakKiB() - before, worst, double(image->ScaleWidth()) / 100.0};
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Measure(100, dir.path()); // warm-up: fonts, caches and the first window
    const Result small = Measure(100, dir.path());
    const Result large = Measure(8000, dir.path());
    std::printf("bench_redraw: 1920x400 box, full repaint of the visible part\n");
    std::printf("  100-sample trace:  %.3f ms per repaint (%.3f ms into an image), peak memory +%ld KiB\n",
                small.MsPerRepaint, small.MsPerPicture, small.PeakGrowthKiB);
    std::printf("  8000-sample trace: %.3f ms per repaint (%.3f ms into an image), peak memory +%ld KiB"
                " (picture %d px wide; a bitmap of it would take %ld KiB)\n",
                large.MsPerRepaint, large.MsPerPicture, large.PeakGrowthKiB, 1920 * 80, 1920L * 80 * 384 * 4 / 1024);
    std::printf("  ratio 8000/100: %.2f (time)\n", large.MsPerRepaint / std::max(1e-9, small.MsPerRepaint));
    bool ok = large.MsPerRepaint < 16.0 && large.MsPerPicture < 16.0;

    // The time axis zoomed, from the whole trace in the box to 8 pixels a sample.
    std::printf("  8000-sample trace zoomed (mean and slowest of 200 repaints):\n");
    const struct {
        QSize Box;
        double Zoom;
    } levels[] = {{{1920, 400}, 0},  {{1920, 400}, 0.05}, {{1920, 400}, 0.25}, {{1920, 400}, 1.0}, {{532, 300}, 0},
                  {{532, 300}, 0.1}, {{532, 300}, 0.5},   {{532, 300}, 1.0},   {{532, 300}, 1.25}, {{532, 300}, 100.0}};
    for (const auto &l : levels) {
        const Result r = Measure(8000, dir.path(), l.Box, l.Zoom);
        const bool fast = r.MaxMsPerRepaint < 16.0 && r.MsPerPicture < 16.0;
        ok = ok && fast;
        std::printf("    %4dx%-3d box, %6.3f px per sample: %.3f ms mean, %.3f ms slowest, %.3f ms into an image %s\n",
                    l.Box.width(), l.Box.height(), r.PixelsPerSample, r.MsPerRepaint, r.MaxMsPerRepaint, r.MsPerPicture,
                    fast ? "" : "(over 16 ms)");
    }
    std::printf("  %s: under 16 ms per repaint\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
