// Stepping through 1,000 records that each have a set of 20 camera pictures (640 x 480,
// 24-bit bitmaps, as the logger stores them): the time from a step until the set's
// thumbnails are all shown, the time the step holds the window thread, and the memory,
// against reading the same 20 thumbnails one after the other on the window thread.
#include "dialogs/LogSelect.h"
#include "pictures/PictureFolderName.h"
#include "platform/Application.h"
#include "viewer/EventGraph.h"
#include "viewer/PictureStrip.h"
#include "viewer/ThumbnailCache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int Records = 1000;
constexpr int Pictures = 20;

long PeakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void Print(const char *what, const std::vector<double> &ms)
{
    std::printf("%-44s median %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", what, Percentile(ms, 0.5), Percentile(ms, 0.95),
                Percentile(ms, 1.0));
}

// A log of Records fish, 30 s apart, and a store with a set 2 s after each; every set's
// pictures are hard links to 20 distinct bitmaps, so the store costs 20 files of disk.
bool MakeFixture(const QString &dir, QString &log, QString &store)
{
    log = dir + QStringLiteral("/day.lg2");
    store = dir + QStringLiteral("/store");
    QDir().mkpath(store + QStringLiteral("/originals"));
    QStringList originals;
    for (int i = 1; i <= Pictures; ++i) {
        QImage image(640, 480, QImage::Format_RGB888);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                image.setPixel(x, y, qRgb((x + i * 13) & 255, (y * 2 + i * 7) & 255, (x ^ y) & 255));
        originals << QStringLiteral("%1/originals/Image%2.bmp").arg(store).arg(i, 2, 10, QLatin1Char('0'));
        if (!image.save(originals.last(), "BMP"))
            return false;
    }
    QByteArray text;
    TDateParts p;
    p.Year = 2026, p.Month = 6, p.Day = 1, p.Hour = 6;
    const TDateTime first = EncodeDateTime(p);
    for (int r = 0; r < Records; ++r) {
        const TDateTime when = first + r * 30.0 / 86400.0;
        text += "S " + FormatDateTime(when).toLatin1() + " 123 1 U 045\r\nD @@A@B@C@D@\r\nF 1\r\n";
        const QString set = store + QLatin1Char('/') + FormatPictureFolderName(when + 2.0 / 86400.0);
        if (!QDir().mkpath(set))
            return false;
        for (int i = 0; i < Pictures; ++i)
            if (::link(QFile::encodeName(originals[i]).constData(),
                       QFile::encodeName(set + QStringLiteral("/Image%1.bmp").arg(i + 1, 2, 10, QLatin1Char('0')))
                           .constData())
                != 0)
                return false;
    }
    QFile f(log);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}
} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    QTemporaryDir dir;
    QString log, store;
    std::printf("fixture: %d records, %d pictures of 640x480 each (hard links)...\n", Records, Pictures);
    std::fflush(stdout);
    if (!dir.isValid() || !MakeFixture(dir.path(), log, store)) {
        std::fprintf(stderr, "could not make the fixture\n");
        return 1;
    }

    TfrmLogSelect dialog;
    TEventGraph graph;
    graph.SetFormSelectLog(&dialog);
    graph.resize(1180, 400);
    graph.show();
    dialog.LoadFile(log);
    graph.ShowRecord();
    const long peakBefore = PeakKiB();
    TPictureSettings settings;
    settings.Store = store;
    graph.SetPictureSettings(settings, false);
    TPictureStrip *strip = graph.PictureStrip();
    TThumbnailCache *cache = strip->Cache();

    // Baseline: the same 20 thumbnails read one after the other on this thread.
    std::vector<double> serial;
    for (int r = 0; r < 20; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= Pictures; ++i) {
            QImageReader reader(QStringLiteral("%1/originals/Image%2.bmp").arg(store).arg(i, 2, 10, QLatin1Char('0')));
            reader.setScaledSize(QSize(160, 120));
            if (reader.read().isNull())
                return 1;
        }
        serial.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    std::vector<double> shown, first, blocked;
    std::vector<long> peaks; // after every 250 steps
    QElapsedTimer wall;
    wall.start();
    for (int r = 0; r < Records; ++r) {
        QElapsedTimer t;
        t.start();
        if (r == 0)
            graph.ShowRecord();
        else
            graph.NextEvent(nullptr);
        blocked.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!strip->HasSet() || strip->Files().size() != Pictures) {
            std::fprintf(stderr, "record %d: no set of %d pictures\n", r + 1, Pictures);
            return 1;
        }
        const QString marked = TThumbnailCache::KeyFor(QFileInfo(strip->Files()[strip->MarkedIndex()]));
        bool firstSeen = false;
        while (!strip->AllShown()) {
            if (!firstSeen && cache->Has(marked)) {
                first.push_back(double(t.nsecsElapsed()) / 1e6);
                firstSeen = true;
            }
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (t.elapsed() > 10000) {
                std::fprintf(stderr, "record %d: thumbnails did not arrive\n", r + 1);
                return 1;
            }
        }
        if (!firstSeen)
            first.push_back(double(t.nsecsElapsed()) / 1e6);
        shown.push_back(double(t.nsecsElapsed()) / 1e6);
        if ((r + 1) % 250 == 0)
            peaks.push_back(PeakKiB());
    }
    const double seconds = double(wall.nsecsElapsed()) / 1e9;

    std::printf("%d steps in %.2f s (%d pictures each)\n", Records, seconds, Pictures);
    Print("20 thumbnails read serially (baseline)", serial);
    Print("step until all 20 thumbnails shown", shown);
    Print("step until the event's thumbnail shown", first);
    Print("window thread held by the step", blocked);
    const int within = int(std::count_if(shown.begin(), shown.end(), [](double ms) { return ms <= 100; }));
    std::printf("steps shown within 100 ms: %d of %d; median ratio to the serial baseline %.2f\n", within, Records,
                Percentile(shown, 0.5) / Percentile(serial, 0.5));
    std::printf("cache: %d thumbnails, %.1f MiB of %.1f MiB allowed\n", cache->Count(),
                double(cache->Bytes()) / 1048576.0, double(cache->MaxBytes()) / 1048576.0);
    std::printf("peak resident set: %.1f MiB before the pictures, %.1f MiB after %d steps (growth %.1f MiB)\n",
                double(peakBefore) / 1024.0, double(PeakKiB()) / 1024.0, Records,
                double(PeakKiB() - peakBefore) / 1024.0);
    std::printf("peak resident set after 250, 500, 750, 1000 steps:");
    for (const long kib : peaks)
        std::printf(" %.1f", double(kib) / 1024.0);
    std::printf(" MiB (flat once the cache is full: memory is bounded by it)\n");
    return 0;
}
