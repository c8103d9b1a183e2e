// Repaint of a graph showing a long trace: time per full repaint of the visible part
// of a 1920x400 box, and the peak memory it needs against a 100-sample trace.
#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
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
            const int v = int(110 * std::sin(k / 7.0)) & 0xFF;
            log += char(0x40 | (v >> 4));
            log += char(0x40 | (v & 0x0F));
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
};

Result Measure(int samples, const QString &dir)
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
    box.resize(1920, 400);
    for (int n = 1; n <= 4; ++n)
        image->SetSeries(n, &series[size_t(n - 1)]);
    box.show();
    list.LoadFromFile(path);
    TEvent *e = list.Event(0);
    TDataSeries &s = series[0];
    s.SetStartTimes(e->StartTime(), e->StartTime());
    s.SetEvent(e);
    s.SetIsSelected(true);
    list.DataFile()->FillSeries(1, e, [&s](int v) { s.SetNewDataPoint(v); });
    const long before = PeakKiB();
    image->Redraw();
    image->SetCursor(50, s.DataPoint(50));
    QCoreApplication::processEvents();

    // Scroll to the middle of the trace, then repaint the visible part over and over.
    QScrollBar *bar = box.horizontalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    const QRect visible(bar->value(), 0, box.viewport()->width(), box.viewport()->height());
    constexpr int rounds = 200;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        image->repaint(visible);
    const double ms = double(t.nsecsElapsed()) / 1e6 / rounds;
    t.restart();
    qint64 sink = 0;
    for (int i = 0; i < rounds; ++i)
        sink += image->Picture(visible).pixel(10, 10);
    const double msPicture = double(t.nsecsElapsed()) / 1e6 / rounds;
    return {ms, msPicture + double(sink & 0), PeakKiB() - before};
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
    const bool ok = large.MsPerRepaint < 16.0 && large.MsPerPicture < 16.0;
    std::printf("  %s: under 16 ms per repaint\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
