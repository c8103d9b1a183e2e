// A review session in the main window, offscreen: 500 queued fish with a set of 20 camera
// pictures each (640 x 480 test-pattern bitmaps, as the logger stores them). For every
// fish one verdict key is pressed; the time runs from the key until the next fish's trace
// and its framed picture, large in the picture pane, are painted. Prints the median and
// 95th percentile against the goals (50 ms, 100 ms) and the keys pressed per fish. The
// first Given fish have verdicts already, so that suggestions are learned; the first half of
// the others is called with U, the second half with Enter, which takes the suggestion.
//
//   bench_review_session [--log FILE [--store DIR] [--fish N]]
// runs on a log of your own instead (FILE is linked into a scratch folder, so its review
// files are written there, not beside it): N verdicts with U (default 200), with the
// pictures of DIR when given.
#include "dialogs/LogSelect.h"
#include "pictures/PictureFolderName.h"
#include "pictures/PictureSettings.h"
#include "platform/Application.h"
#include "platform/DateTime.h"
#include "suggest/SuggestionSession.h"
#include "viewer/EventGraph.h"
#include "viewer/GraphImage.h"
#include "viewer/Main.h"
#include "viewer/PictureStrip.h"
#include "viewer/ReviewWorkspace.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {
constexpr int Fish = 500;
constexpr int Pictures = 20;
constexpr int Given = 40;

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Colour bars with a moving block and the picture's number, as the test camera draws them.
QImage TestPattern(int i)
{
    QImage image(640, 480, QImage::Format_RGB888);
    const QRgb bars[] = {qRgb(230, 230, 0), qRgb(0, 230, 230), qRgb(0, 200, 0), qRgb(230, 0, 230),
                         qRgb(230, 0, 0),   qRgb(0, 0, 230),   qRgb(20, 20, 20)};
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            image.setPixel(x, y, bars[x * 7 / 640]);
    for (int y = 40; y < 100; ++y)
        for (int x = 20 + i * 25; x < 80 + i * 25; ++x)
            image.setPixel(x, y, qRgb(255, 140, 0));
    return image;
}

// Fish 30 s apart, each with a short trace; a set 2 s after each, hard links to 20
// distinct bitmaps.
bool MakeFixture(const QString &dir, QString &log, QString &store)
{
    log = dir + QStringLiteral("/season.lg2");
    store = dir + QStringLiteral("/store");
    QDir().mkpath(store + QStringLiteral("/originals"));
    QStringList originals;
    for (int i = 0; i < Pictures; ++i) {
        originals << QStringLiteral("%1/originals/Image%2.bmp").arg(store).arg(i, 2, 10, QLatin1Char('0'));
        if (!TestPattern(i).save(originals.last(), "BMP"))
            return false;
    }
    // Data lines of channel 1's samples, as the generator of bench_pictures writes them.
    QByteArray data;
    for (int i = 0; i < 20; ++i)
        data += QByteArray(i ? "\r\n" : "") + "D @@A@B@C@D@";
    QByteArray text;
    TDateParts p;
    p.Year = 2026, p.Month = 6, p.Day = 1, p.Hour = 6;
    const TDateTime first = EncodeDateTime(p);
    for (int r = 0; r < Fish; ++r) {
        const TDateTime when = first + r * 30.0 / 86400.0;
        text += "S " + FormatDateTime(when).toLatin1() + " 123 1 U 045\r\n" + data + "\r\nF 1\r\n";
        const QString set = store + QLatin1Char('/') + FormatPictureFolderName(when + 2.0 / 86400.0);
        if (!QDir().mkpath(set))
            return false;
        for (int i = 0; i < Pictures; ++i)
            if (::link(
                    QFile::encodeName(originals[i]).constData(),
                    QFile::encodeName(set + QStringLiteral("/Image%1.bmp").arg(i, 2, 10, QLatin1Char('0'))).constData())
                != 0)
                return false;
    }
    QFile f(log);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    QByteArray review = "record,line,verdict,note,species,reviewer,time\r\n";
    for (int r = 0; r < Given; ++r)
        review += QByteArray::number(r + 1) + ',' + QByteArray::number(r * 22 + 1) + (r % 2 ? ",not-fish" : ",up") +
                  ",,,bench,2027-01-01T00:00:00+00:00\r\n";
    QFile rf(log + QStringLiteral(".review.csv"));
    return rf.open(QIODevice::WriteOnly) && rf.write(review) == review.size();
}

void Key(QWidget *w, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("VARLUNE_REVIEWER", "bench");
    QString log, store, given;
    int fish = 200;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool valued = i + 1 < args.size();
        if (args[i] == QLatin1String("--log") && valued)
            given = args[++i];
        else if (args[i] == QLatin1String("--store") && valued)
            store = args[++i];
        else if (args[i] == QLatin1String("--fish") && valued)
            fish = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "usage: bench_review_session [--log FILE [--store DIR] [--fish N]]\n");
            return 2;
        }
    }
    if (!given.isEmpty()) {
        log = dir.path() + QStringLiteral("/given.lg2");
        if (!QFileInfo(given).isFile() || !QFile::link(QFileInfo(given).absoluteFilePath(), log)) {
            std::fprintf(stderr, "bench_review_session: cannot use %s\n", qPrintable(given));
            return 1;
        }
    } else if (!dir.isValid() || !MakeFixture(dir.path(), log, store)) {
        std::fprintf(stderr, "bench_review_session: could not write the fixture\n");
        return 1;
    }
    if (!store.isEmpty()) {
        TPictureSettings settings;
        settings.Store = store;
        settings.Save(log);
    }
    const bool pictures = !store.isEmpty();

    TfMain w;
    // Graph 1's Select Log File dialog is confirmed as soon as it shows.
    QTimer confirm;
    confirm.setInterval(10);
    QObject::connect(&confirm, &QTimer::timeout, [&confirm] {
        if (QWidget *d = QApplication::activeModalWidget())
            if (auto *ok = d->findChild<QPushButton *>(QStringLiteral("bbtnOK")); ok && ok->isEnabled()) {
                confirm.stop();
                ok->click();
            }
    });
    confirm.start();
    // Any other box (there should be none) is answered, so the run never waits for a user.
    QTimer boxes;
    boxes.setInterval(50);
    QObject::connect(&boxes, &QTimer::timeout, [] {
        if (QWidget *d = QApplication::activeModalWidget();
            d && !d->findChild<QPushButton *>(QStringLiteral("bbtnOK"))) {
            const auto *box = qobject_cast<QMessageBox *>(d);
            std::fprintf(stderr, "bench_review_session: closing the box \"%s\"\n",
                         qPrintable(box ? box->text() : d->windowTitle()));
            d->close();
        }
    });
    boxes.start();
    w.Start(log);
    w.resize(1280, 720);
    w.show();
    w.FindMenuItem(QStringLiteral("menuViewPicturePane"))->setChecked(true);
    QApplication::processEvents();
    TEventGraph *g = w.Graphs(1);
    TPicturePane *pane = w.PicturePane();
    Key(&w, Qt::Key_R, QStringLiteral("r")); // Review Mode: the queue of fish without a verdict
    QApplication::processEvents();

    std::vector<double> ms, enter;
    int keys = 0, reviewed = 0, late = 0; // late: the pane had not caught up after 5 s
    QElapsedTimer clock;
    const int steps = given.isEmpty() ? Fish - Given - 1 : fish;
    for (int n = 0; n < steps; ++n) {
        const bool suggested = given.isEmpty() && n >= steps / 2;
        if (suggested && n == steps / 2) {
            g->Suggestions()->WaitIdle();
            QApplication::processEvents();
            if (g->Suggestions()->Suggestion(g->RecordIndex()).Verdict == TVerdict::None) {
                std::fprintf(stderr, "bench_review_session: no suggestion was learned: %s\n",
                             qPrintable(g->Suggestions()->StatusText()));
                return 1;
            }
        }
        const int before = g->RecordIndex();
        clock.start();
        if (suggested)
            Key(&w, Qt::Key_Return, QStringLiteral("\r"));
        else
            Key(&w, Qt::Key_U, QStringLiteral("u"));
        ++keys;
        // Until the next fish and its framed picture are in the pane, then painted.
        QElapsedTimer limit;
        limit.start();
        while (pictures && (pane->Files() != g->PictureStrip()->Files() || pane->Image().isNull())
               && limit.elapsed() < 5000)
            QApplication::processEvents();
        if (limit.elapsed() >= 5000)
            ++late;
        g->GraphImage()->repaint();
        pane->repaint();
        (suggested ? enter : ms).push_back(clock.nsecsElapsed() / 1e6);
        if (given.isEmpty() ? g->RecordIndex() != before + 1 : g->RecordIndex() <= before) {
            std::fprintf(stderr, "bench_review_session: the key did not step to the next fish\n");
            return 1;
        }
        ++reviewed;
    }
    const double median = Percentile(ms, 0.5), p95 = Percentile(ms, 0.95);
    if (pictures)
        std::printf("verdict key to next trace and large picture painted (%zu fish, %d pictures a set)\n", ms.size(),
                    Pictures);
    else
        std::printf("verdict key to next trace painted (%zu fish, no pictures)\n", ms.size());
    std::printf("  median %7.2f ms (goal <= 50)   p95 %7.2f ms (goal <= 100)   max %7.2f ms\n", median, p95,
                Percentile(ms, 1.0));
    if (!enter.empty())
        std::printf("Enter, the suggestion taken, to next trace and large picture painted (%zu fish)\n", enter.size());
    if (!enter.empty())
        std::printf("  median %7.2f ms (goal <= 50)   p95 %7.2f ms (goal <= 100)   max %7.2f ms\n",
                Percentile(enter, 0.5), Percentile(enter, 0.95), Percentile(enter, 1.0));
    std::printf("  keys per fish %.2f (goal 1); steps whose picture had not come after 5 s: %d\n",
                reviewed ? double(keys) / reviewed : 0.0, late);
    std::printf("  %s\n", w.ReviewStatusLabel() ? qPrintable(w.ReviewStatusLabel()->text()) : "");
    return 0;
}
