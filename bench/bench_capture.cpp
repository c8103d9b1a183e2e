// The camera path at 640 x 480 on the test pattern: how many frames a second the preview
// keeps up, the window thread's CPU time per frame (making the frame, painting it), its
// share of one core at the preview rate, and the time to save one frame as a bitmap and
// to store an event's ring of pictures.
#include "capture/CaptureFrame.h"
#include "capture/CaptureWindow.h"
#include "capture/FormatDialog.h"
#include "capture/TestPatternDriver.h"
#include "capture/Videocap.h"
#include "logger/CameraForm.h"
#include "logger/RkPictureLog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

TTestPatternDriver *Pattern(TVideoCap &cap)
{
    return static_cast<TTestPatternDriver *>(cap.Driver());
}

void ChooseVga(TVideoCap &cap)
{
    const TFormatDialogResponder previous = SetFormatDialogResponder(
        [](const QList<TPixelFormatOption> &, const TFormatChoice &current) -> std::optional<TFormatChoice> {
            TFormatChoice c = current;
            c.Width = 640;
            c.Height = 480;
            return c;
        });
    cap.ShowVideoFormatDialog();
    SetFormatDialogResponder(previous);
}
} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    double seconds = 3;
    double show = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::max(0.5, std::atof(argv[++i]));
        else if (!std::strcmp(argv[i], "--show") && i + 1 < argc)
            show = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--cli") && i + 1 < argc)
            ++i; // the runner passes every benchmark the command line's path
        else {
            std::printf("usage: bench_capture [--runs N] [--seconds S] [--show S]\n"
                        "  --show S: only show the camera window with the live test pattern for S seconds\n");
            return 2;
        }
    }
    qputenv("VARLUNE_TEST_CAMERA", "1");
    QApplication app(argc, argv);

    if (show > 0) {
        // The camera window as the logger shows it while logging.
        TfrmCamera form;
        TVideoCap *cam = form.VideoCap1();
        cam->SetDriverName(QStringLiteral("Varlune test pattern"));
        cam->SetVideoPreview(true);
        form.SetClientWidth(cam->ImageWidth());
        form.SetClientHeight(cam->ImageHeight());
        form.show();
        QTimer::singleShot(int(show * 1000), &app, &QApplication::quit);
        return app.exec();
    }

    TVideoCap cap;
    cap.resize(640, 480);
    cap.SetDriverName(QStringLiteral("Varlune test pattern"));
    ChooseVga(cap);
    cap.SetVideoPreview(true);
    cap.show();
    QElapsedTimer exposing;
    exposing.start();
    while (!(cap.windowHandle() && cap.windowHandle()->isExposed()) && exposing.elapsed() < 5000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (cap.ImageWidth() != 640) {
        std::printf("the test pattern did not take 640 x 480\n");
        return 1;
    }

    // Frames as fast as the window thread makes and paints them.
    {
        std::vector<double> perFrame;
        for (int r = 0; r < runs; ++r) {
            const int frames = 300;
            const double t0 = ThreadCpuMs();
            for (int i = 0; i < frames; ++i) {
                Pattern(cap)->Tick();
                cap.findChild<TCaptureWindow *>()->repaint();
            }
            if (r == 0 && cap.grab().toImage().pixel(320, 200) == qRgb(0, 0, 0)) {
                std::printf("the preview painted nothing\n");
                return 1;
            }
            perFrame.push_back((ThreadCpuMs() - t0) / frames);
        }
        const double ms = Median(perFrame);
        std::printf("tight loop, 640x480: %.3f ms window-thread CPU per frame (make + paint), %.0f frames/s possible\n",
                    ms, 1000 / ms);
    }

    // The preview as it runs: frames from the driver's timer at 30 a second.
    {
        cap.SetPreviewRate(30);
        cap.SetDriverOpen(false);
        cap.SetVideoPreview(true);
        quint64 first = 0, last = 0;
        std::vector<double> load, fps;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer wall;
            QTimer stop;
            stop.setSingleShot(true);
            QObject::connect(&stop, &QTimer::timeout, &app, &QApplication::quit);
            app.processEvents();
            first = cap.CurrentFrame()->Number;
            const double t0 = ThreadCpuMs();
            wall.start();
            stop.start(int(seconds * 1000 / runs));
            app.exec();
            const double cpu = ThreadCpuMs() - t0;
            const double elapsed = double(wall.elapsed());
            last = cap.CurrentFrame()->Number;
            fps.push_back(double(last - first) * 1000 / elapsed);
            load.push_back(cpu / elapsed * 100);
        }
        std::printf("preview at 30 frames/s, 640x480: %.1f frames/s delivered, window thread %.2f %% of one core "
                    "(aim: under 10 %%)\n",
                    Median(fps), Median(load));
    }

    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-capture-XXXXXX"));
    // Saving one frame: a bitmap written beside the target and renamed over it.
    for (const QSize size : {QSize(320, 240), QSize(640, 480)}) {
        TVideoCap one;
        one.SetDriverName(QStringLiteral("Varlune test pattern"));
        if (size.width() == 640)
            ChooseVga(one);
        one.SetDriverOpen(true);
        Pattern(one)->Tick();
        one.SetSingleImageFile(dir.filePath(QStringLiteral("Image01.bmp")));
        std::vector<double> ms;
        for (int r = 0; r < std::max(20, runs * 10); ++r) {
            Pattern(one)->Tick();
            QElapsedTimer t;
            t.start();
            if (!one.SaveFrame()) {
                std::printf("save failed: %s\n", qPrintable(one.LastError()));
                return 1;
            }
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        // Baselines in the same run: encoding alone, and the same bytes written to a temporary
        // file and renamed without the flush to disk that the output helper does.
        std::vector<double> encode, unflushed;
        const QString scratch = dir.filePath(QStringLiteral("scratch.bmp"));
        const QString plain = dir.filePath(QStringLiteral("plain.bmp"));
        for (int r = 0; r < std::max(20, runs * 10); ++r) {
            QElapsedTimer t;
            t.start();
            const QByteArray bytes = EncodeBmp24(*one.CurrentFrame());
            encode.push_back(double(t.nsecsElapsed()) / 1e6);
            QFile f(scratch);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return 1;
            f.close();
            if (std::rename(QFile::encodeName(scratch).constData(), QFile::encodeName(plain).constData()) != 0)
                return 1;
            unflushed.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("save frame %dx%d: median %.2f ms, worst %.2f ms (aim: under 5 ms); encoding alone %.2f ms, "
                    "written and renamed without the flush to disk %.2f ms\n",
                    size.width(), size.height(), Median(ms), *std::max_element(ms.begin(), ms.end()), Median(encode),
                    Median(unflushed));
    }

    // One stored event: 20 pictures of 640 x 480 copied into a new folder, in one tick.
    {
        TVideoCap one;
        one.SetDriverName(QStringLiteral("Varlune test pattern"));
        ChooseVga(one);
        one.SetDriverOpen(true);
        TRkPictureLog log;
        log.SetVideoCap(one.Session());
        log.SetBufferDirectory(dir.filePath(QStringLiteral("buffer")));
        log.SetPictureDirectory(dir.filePath(QStringLiteral("store")));
        QDir().mkpath(log.BufferDirectory());
        log.SetEnabled(true);
        TDateTime clock = 40000;
        log.SetClock([&] { return clock; });
        for (int i = 0; i < 20; ++i) {
            Pattern(one)->Tick();
            log.TakePicture();
        }
        std::vector<double> ms;
        for (int r = 0; r < runs; ++r) {
            clock += 1.0 / 86400;
            log.MarkEvent();
            for (int i = 0; i < 10; ++i) {
                Pattern(one)->Tick();
                log.TakePicture();
            }
            Pattern(one)->Tick();
            QElapsedTimer t;
            t.start();
            log.TakePicture(); // the due tick: one picture and the 20 copies
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("tick that stores an event (1 save + 20 copies of 640x480): median %.1f ms\n", Median(ms));
    }
    return 0;
}
