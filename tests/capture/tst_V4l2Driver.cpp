#include "FakeV4l2Device.h"

#include "capture/CaptureDriver.h"
#include "capture/CaptureSession.h"
#include "capture/V4l2Driver.h"
#include "capture/Videocap.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>
#include <linux/videodev2.h>

// The V4L2 driver against a fake camera behind its calls (this machine has none): the
// device list, streaming through mmap buffers read by the socket notifier, conversion to
// RGB24 by libv4l's converter, the format dialog's lists, and a device that goes away.
class tst_V4l2Driver : public QObject {
    Q_OBJECT

    static constexpr quint32 kCapture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;

    static QList<TFakeV4l2Device::Node> OneCamera()
    {
        return {{"/dev/video0", kCapture, "Fake USB Camera"},
                {"/dev/video1", V4L2_CAP_META_CAPTURE, "Fake USB Camera"}};
    }

    static QRgb Pixel(const TCaptureFrame &f, int x, int y)
    {
        const uchar *p = reinterpret_cast<const uchar *>(f.Rgb.constData()) + (qsizetype(y) * f.Width + x) * 3;
        return qRgb(p[0], p[1], p[2]);
    }

    static bool Near(QRgb a, QRgb b, int tolerance)
    {
        return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
               && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
    }

    static TV4l2DeviceInfo First()
    {
        const QList<TV4l2DeviceInfo> list = V4l2CaptureDevices();
        return list.isEmpty() ? TV4l2DeviceInfo() : list.first();
    }

private slots:
    void init() { qunsetenv("VARLUNE_TEST_CAMERA"); }

    void deviceList()
    {
        TFakeV4l2Device dev({{"/dev/video0", kCapture, "Front Camera"},
                             {"/dev/video1", V4L2_CAP_META_CAPTURE, "Front Camera"},
                             {"/dev/video2", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE, "Read-only Grabber"},
                             {"/dev/video3", V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING, "Output"},
                             {"/dev/video5", kCapture, "Rear Camera"}});
        const QList<TV4l2DeviceInfo> list = V4l2CaptureDevices();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].Path, QStringLiteral("/dev/video0"));
        QCOMPARE(list[0].Card, QStringLiteral("Front Camera"));
        QCOMPARE(list[0].Version, QStringLiteral("fakecam 6.1.0"));
        QCOMPARE(list[1].Path, QStringLiteral("/dev/video5"));
        QCOMPARE(dev.OpenDescriptors(), 0); // every probe closed its node

        // Driver 1 is the second camera, whatever its node number.
        TDriverDescription d;
        QVERIFY(CaptureDriverDescription(1, d));
        QCOMPARE(d.Name, QStringLiteral("Rear Camera"));
        QVERIFY(!CaptureDriverDescription(2, d));
        qputenv("VARLUNE_TEST_CAMERA", "1");
        QVERIFY(CaptureDriverDescription(2, d));
        QCOMPARE(d.Name, QStringLiteral("Varlune test pattern"));
    }

    void streamsTheNewestFrameConverted()
    {
        TFakeV4l2Device dev(OneCamera());
        TV4l2Driver drv(First());
        int frames = 0;
        drv.OnFrame = [&] { ++frames; };
        QString why;
        QVERIFY2(drv.Open(why), qPrintable(why));
        // The converter's choice for RGB24 at the device's size: YUYV, no decoding.
        QCOMPARE(dev.PixelFormat(), quint32(V4L2_PIX_FMT_YUYV));
        QCOMPARE(drv.FrameSize(), QSize(640, 480));
        QVERIFY(dev.Streaming());
        QCOMPARE(dev.Mapped(), 4);
        QVERIFY(drv.NewestFrame().IsNull());

        dev.Push(TFakeV4l2Device::Yuyv(640, 480, 100, 128, 128));
        QTRY_COMPARE(frames, 1);
        QCOMPARE(drv.NewestFrame().Width, 640);
        QVERIFY(Near(Pixel(drv.NewestFrame(), 10, 10), qRgb(100, 100, 100), 16));

        // Three frames waiting at once: one wake-up, the newest kept, every buffer back in the queue.
        dev.Push(TFakeV4l2Device::Yuyv(640, 480, 60, 128, 128));
        dev.Push(TFakeV4l2Device::Yuyv(640, 480, 120, 128, 128));
        dev.Push(TFakeV4l2Device::Yuyv(640, 480, 81, 90, 240)); // red
        QTRY_COMPARE(frames, 2);
        const QRgb red = Pixel(drv.NewestFrame(), 320, 240);
        QVERIFY2(qRed(red) > 200 && qGreen(red) < 60 && qBlue(red) < 60, qPrintable(QString::number(red, 16)));
        QCOMPARE(dev.Queued(), 4);
        QCOMPARE(drv.FrameCount(), quint64(2));

        drv.Close();
        QVERIFY(!drv.IsOpen());
        QCOMPARE(dev.Mapped(), 0);
        QCOMPARE(dev.OpenDescriptors(), 0);
        QVERIFY(drv.FrameSize().isEmpty());
    }

    void formatDialogLists()
    {
        TFakeV4l2Device dev(OneCamera());
        TV4l2Driver drv(First());
        QString why;
        QVERIFY(drv.Open(why));
        TCaptureCaps caps;
        QVERIFY(drv.Capabilities(caps));
        QVERIFY(caps.HasDlgVideoFormat);
        const QList<TPixelFormatOption> formats = drv.Formats();
        QCOMPARE(formats.size(), 2);
        QCOMPARE(formats[0].Code, quint32(V4L2_PIX_FMT_YUYV));
        QCOMPARE(formats[0].Name, QStringLiteral("YUYV 4:2:2 (YUYV)"));
        QCOMPARE(formats[0].Sizes.size(), 2);
        QCOMPARE(formats[0].Sizes[0].Intervals, (QList<TFrameInterval>{{1, 30}, {1, 15}}));
        QVERIFY(formats[0].Sizes[1].Intervals.isEmpty());
        QCOMPARE(formats[1].Name, QStringLiteral("Motion-JPEG (MJPG)"));
        QCOMPARE(QSize(formats[1].Sizes[0].Width, formats[1].Sizes[0].Height), QSize(1280, 720));
        QCOMPARE(drv.CurrentFormat(), (TFormatChoice{V4L2_PIX_FMT_YUYV, 640, 480, {1, 30}}));
    }

    void applyFormat_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("while streaming") << true;
        QTest::newRow("before opening") << false;
    }
    void applyFormat()
    {
        QFETCH(bool, open);
        TFakeV4l2Device dev(OneCamera());
        TV4l2Driver drv(First());
        QString why;
        if (open)
            QVERIFY(drv.Open(why));
        QVERIFY(drv.ApplyFormat({V4L2_PIX_FMT_YUYV, 640, 480, {1, 15}}, why));
        if (!open)
            QVERIFY(drv.Open(why));
        QCOMPARE(dev.Interval(), (TFrameInterval{1, 15}));
        QCOMPARE(drv.CurrentFormat().Interval, (TFrameInterval{1, 15}));

        QVERIFY(drv.ApplyFormat({V4L2_PIX_FMT_YUYV, 320, 240, {}}, why));
        QCOMPARE(drv.FrameSize(), QSize(320, 240));
        int frames = 0;
        drv.OnFrame = [&] { ++frames; };
        dev.Push(TFakeV4l2Device::Yuyv(320, 240, 50, 128, 128));
        QTRY_COMPARE(frames, 1);
        QCOMPARE(drv.NewestFrame().Width, 320);
    }

    // A device that refuses the new format keeps streaming the old one.
    void refusedFormatKeepsTheStream()
    {
        TFakeV4l2Device dev(OneCamera());
        TV4l2Driver drv(First());
        QString why;
        QVERIFY(drv.Open(why));
        dev.FailSetFormat = true;
        QVERIFY(!drv.ApplyFormat({V4L2_PIX_FMT_MJPEG, 1280, 720, {1, 30}}, why));
        QVERIFY2(why.contains(QLatin1String("setting the format")), qPrintable(why));
        QVERIFY(drv.IsOpen());
        QCOMPARE(dev.PixelFormat(), quint32(V4L2_PIX_FMT_YUYV));
        QCOMPARE(drv.FrameSize(), QSize(640, 480));
    }

    void compressedFramesDecoded()
    {
        if (!QImageWriter::supportedImageFormats().contains("jpeg"))
            QSKIP("no JPEG writer to make the fixture with");
        TFakeV4l2Device dev(OneCamera());
        TV4l2Driver drv(First());
        QString why;
        QVERIFY(drv.ApplyFormat({V4L2_PIX_FMT_MJPEG, 1280, 720, {1, 30}}, why));
        QVERIFY(drv.Open(why));
        QCOMPARE(dev.PixelFormat(), quint32(V4L2_PIX_FMT_MJPEG));
        int frames = 0;
        drv.OnFrame = [&] { ++frames; };

        QImage picture(1280, 720, QImage::Format_RGB32);
        picture.fill(qRgb(30, 160, 220));
        QByteArray jpeg;
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buf, "JPEG", 95));
        dev.Push(jpeg);
        QTRY_COMPARE(frames, 1);
        QVERIFY(Near(Pixel(drv.NewestFrame(), 640, 360), qRgb(30, 160, 220), 12));

        // A damaged frame is skipped; the last good picture stays.
        dev.Push(QByteArray("\xff\xd8\xff\xe0 cut short", 14));
        QTRY_COMPARE(frames, 2);
        QVERIFY(drv.IsOpen());
        QVERIFY(Near(Pixel(drv.NewestFrame(), 640, 360), qRgb(30, 160, 220), 12));
    }

    void unpluggedWhileStreaming_data()
    {
        QTest::addColumn<bool>("hangUp"); // else every call fails with ENODEV
        QTest::newRow("calls fail") << false;
        QTest::newRow("descriptor hangs up") << true;
    }
    void unpluggedWhileStreaming()
    {
        QFETCH(bool, hangUp);
        TFakeV4l2Device dev(OneCamera());
        TV4l2Driver drv(First());
        QString failure;
        drv.OnFailure = [&](const QString &why) {
            QVERIFY(!drv.IsOpen()); // closed before it says so
            failure = why;
        };
        QString why;
        QVERIFY(drv.Open(why));
        if (hangUp)
            dev.HangUp();
        else
            dev.Unplug();
        QTRY_VERIFY(!failure.isEmpty());
        QVERIFY2(failure.contains(QLatin1String("Fake USB Camera (/dev/video0)")), qPrintable(failure));
        if (!hangUp)
            QVERIFY2(failure.contains(QString::fromLocal8Bit(std::strerror(ENODEV))), qPrintable(failure));
        QCOMPARE(dev.Mapped(), 0);
        QCOMPARE(dev.OpenDescriptors(), 0);
    }

    // The capture control on the camera: preview, a saved frame, and the camera pulled out.
    void captureControlOnTheCamera()
    {
        TFakeV4l2Device dev(OneCamera());
        TVideoCap cap;
        cap.SetDriverName(QStringLiteral("Fake USB Camera"));
        QCOMPARE(cap.DriverIndex(), 0);
        QVERIFY(cap.HasVideoFormatDialog());
        QVERIFY(!cap.DriverOpen());
        cap.SetVideoPreview(true);
        QCOMPARE(QSize(cap.ImageWidth(), cap.ImageHeight()), QSize(640, 480));
        dev.Push(TFakeV4l2Device::Yuyv(640, 480, 180, 128, 128));
        QTRY_VERIFY(cap.CurrentFrame() && !cap.CurrentFrame()->IsNull());

        QTemporaryDir dir;
        cap.SetSingleImageFile(dir.filePath("shot.bmp"));
        QVERIFY(cap.SaveFrame());
        const QImage saved(cap.SingleImageFile());
        QCOMPARE(saved.size(), QSize(640, 480));
        QVERIFY(Near(saved.pixel(5, 5), qRgb(180, 180, 180), 16));

        QString reported;
        cap.OnStreamError = [&](QObject *, const QString &why) { reported = why; };
        dev.Unplug();
        QTRY_VERIFY(!reported.isEmpty());
        QVERIFY(!cap.DriverOpen());
        QVERIFY(!cap.SaveFrame());
        QCOMPARE(cap.DriverIndex(), 0);
    }

    // A camera pulled out while previewing: said once, tried again every 2 s while it is
    // missing, and streaming again with its preview once it is back; each loss counted.
    void sessionTriesTheLostCameraAgain()
    {
        TFakeV4l2Device dev(OneCamera());
        TCaptureSession session;
        session.SetDriverName(QStringLiteral("Fake USB Camera"));
        session.SetVideoPreview(true);
        QStringList said;
        connect(&session, &TCaptureSession::CameraLost, this, [&](const QString &m) { said << m; });
        connect(&session, &TCaptureSession::CameraBack, this, [&](const QString &m) { said << m; });
        for (int loss = 1; loss <= 2; ++loss) {
            dev.Unplug();
            QTRY_COMPARE_WITH_TIMEOUT(said.size(), 2 * loss - 1, 2000);
            QCOMPARE(said.last(), QStringLiteral("camera Fake USB Camera lost: /dev/video0: reading a frame: %1; "
                                                 "trying it again every 2 s")
                                      .arg(QString::fromLocal8Bit(std::strerror(ENODEV))));
            QVERIFY(session.Lost());
            QCOMPARE(session.Losses(), qint64(loss));
            QVERIFY(!session.DriverOpen());
            QVERIFY(!session.SaveFrame());
            QCOMPARE(dev.OpenDescriptors(), 0);
            // Still missing at the first tries: nothing is said, nothing held open.
            QTest::qWait(2300);
            QCOMPARE(said.size(), 2 * loss - 1);
            QCOMPARE(dev.OpenDescriptors(), 0);
            dev.Replug();
            QTRY_COMPARE_WITH_TIMEOUT(said.size(), 2 * loss, 3000);
            QCOMPARE(said.last(), QStringLiteral("camera Fake USB Camera is back"));
            QVERIFY(!session.Lost());
            QVERIFY(session.DriverOpen());
            QVERIFY(session.VideoPreview());
            QVERIFY(dev.Streaming());
            dev.Push(TFakeV4l2Device::Yuyv(640, 480, 90, 128, 128));
            QTRY_VERIFY(session.CurrentFrame() && !session.CurrentFrame()->IsNull());
        }
    }

    // A camera missing at the start is found by its description once it is plugged in.
    void missingAtStartFoundLater()
    {
        TFakeV4l2Device dev(OneCamera());
        dev.Unplug();
        TCaptureSession session;
        session.SetRetryInterval(100);
        session.SetDriverName(QStringLiteral("Fake USB Camera"));
        QCOMPARE(session.DriverIndex(), -1); // not listed while it does not answer
        QString back;
        connect(&session, &TCaptureSession::CameraBack, this, [&](const QString &m) { back = m; });
        session.KeepTrying(QStringLiteral("Fake USB Camera"), true);
        QTest::qWait(350);
        QVERIFY(back.isEmpty());
        QCOMPARE(dev.OpenDescriptors(), 0);
        dev.Replug();
        QTRY_COMPARE_WITH_TIMEOUT(back, QStringLiteral("camera Fake USB Camera is back"), 2000);
        QCOMPARE(session.DriverIndex(), 0);
        QVERIFY(session.VideoPreview());
        QCOMPARE(session.Losses(), 0);
    }

    // Letting the camera go while it is missing ends the tries.
    void previewOffEndsTheTries()
    {
        TFakeV4l2Device dev(OneCamera());
        TCaptureSession session;
        session.SetRetryInterval(50);
        session.SetDriverName(QStringLiteral("Fake USB Camera"));
        session.SetVideoPreview(true);
        dev.Unplug();
        QTRY_VERIFY_WITH_TIMEOUT(session.Lost(), 2000);
        session.SetVideoPreview(false);
        QVERIFY(!session.Lost());
        dev.Replug();
        QTest::qWait(200);
        QVERIFY(!session.DriverOpen());
        QCOMPARE(dev.OpenDescriptors(), 0);
    }
};

QTEST_MAIN(tst_V4l2Driver)
#include "tst_V4l2Driver.moc"
