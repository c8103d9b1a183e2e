#include "capture/CaptureWindow.h"
#include "capture/FormatDialog.h"
#include "capture/TestPatternDriver.h"
#include "capture/Videocap.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// The test pattern is the only driver here (this machine has no camera; with one
// attached it would come first and the pattern's index would move).
class tst_Videocap : public QObject {
    Q_OBJECT

    static int PatternIndex()
    {
        for (int i = 0; i <= 9; ++i) {
            QString name, version;
            if (TVideoCap::GetDriverDescription(i, name, version) && name == QLatin1String("Varlune test pattern"))
                return i;
        }
        return -1;
    }

    static TTestPatternDriver *Pattern(TVideoCap &cap) { return static_cast<TTestPatternDriver *>(cap.Driver()); }

    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QImage FrameImage(const TCaptureFrame &f)
    {
        return QImage(reinterpret_cast<const uchar *>(f.Rgb.constData()), f.Width, f.Height, f.Width * 3,
                      QImage::Format_RGB888)
            .convertToFormat(QImage::Format_RGB32);
    }

    int FIndex = -1;

private slots:
    void init()
    {
        qputenv("VARLUNE_TEST_CAMERA", "1");
        FIndex = PatternIndex();
        QVERIFY(FIndex >= 0);
    }

    void descriptions()
    {
        QString name, version;
        QVERIFY(TVideoCap::GetDriverDescription(FIndex, name, version));
        QCOMPARE(name, QStringLiteral("Varlune test pattern"));
        QVERIFY(!TVideoCap::GetDriverDescription(FIndex + 1, name, version));
        QVERIFY(!TVideoCap::GetDriverDescription(-1, name, version));
        QVERIFY(!TVideoCap::GetDriverDescription(10, name, version));
        qunsetenv("VARLUNE_TEST_CAMERA");
        QCOMPARE(PatternIndex(), -1);
    }

    void createdUnselectedAndBlack()
    {
        TVideoCap cap;
        QCOMPARE(cap.DriverIndex(), -1);
        QCOMPARE(cap.DriverName(), QString());
        QVERIFY(!cap.DriverOpen());
        QVERIFY(!cap.VideoPreview());
        QVERIFY(!cap.PreviewScaleToWindow());
        QCOMPARE(cap.PreviewRate(), quint16(30));
        QCOMPARE(cap.SingleImageFile(), QStringLiteral("Capture.bmp"));
        QCOMPARE(cap.size(), QSize(100, 100));
        QCOMPARE(cap.grab().toImage().pixel(50, 50), qRgb(0, 0, 0));
    }

    void selectByIndex_data()
    {
        QTest::addColumn<int>("offset"); // from the pattern's index; -100: -1 itself
        QTest::addColumn<bool>("selected");
        QTest::newRow("the pattern") << 0 << true;
        QTest::newRow("past the last driver") << 3 << false;
        QTest::newRow("none") << -100 << false;
    }
    void selectByIndex()
    {
        QFETCH(int, offset);
        QFETCH(bool, selected);
        TVideoCap cap;
        cap.SetDriverIndex(FIndex); // start from a selection, so dropping it shows
        cap.SetDriverIndex(offset == -100 ? -1 : FIndex + offset);
        QCOMPARE(cap.DriverIndex(), selected ? FIndex : -1);
        QCOMPARE(cap.DriverName(), selected ? QStringLiteral("Varlune test pattern") : QString());
        QVERIFY(!cap.DriverOpen());
    }

    void selectByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("selected");
        QTest::newRow("exact") << "Varlune test pattern" << true;
        QTest::newRow("case differs") << "varlune test pattern" << false;
        QTest::newRow("unknown") << "USB Camera" << false;
        QTest::newRow("empty") << "" << false;
    }
    void selectByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, selected);
        TVideoCap cap;
        cap.SetDriverIndex(FIndex);
        cap.SetDriverOpen(true);
        cap.SetDriverName(name);
        QCOMPARE(cap.DriverIndex(), selected ? FIndex : -1);
        QCOMPARE(cap.DriverName(), selected ? name : QString());
        // Choosing the same driver again keeps its connection; another one drops it.
        QCOMPARE(cap.DriverOpen(), selected);
    }

    void connectingWithoutDriverFails()
    {
        TVideoCap cap;
        try {
            cap.SetVideoPreview(true);
            QFAIL("no exception");
        } catch (const ENoDriverException &e) {
            QCOMPARE(e.Message(), QStringLiteral("No capture driver selected"));
        }
        QVERIFY_THROWS_EXCEPTION(ENoDriverException, cap.SetDriverOpen(true));
        QVERIFY(!cap.DriverOpen());
        QVERIFY(!cap.HasVideoFormatDialog());
        QVERIFY(!cap.ShowVideoFormatDialog());
    }

    // The selected device went away before it was connected.
    void connectingVanishedDriverFails()
    {
        TVideoCap cap;
        cap.SetDriverIndex(FIndex);
        qunsetenv("VARLUNE_TEST_CAMERA");
        try {
            cap.SetVideoPreview(true);
            QFAIL("no exception");
        } catch (const ENotConnectException &e) {
            QCOMPARE(e.Message(), QStringLiteral("Can not connect capture driver with capture window"));
        }
        QVERIFY(!cap.DriverOpen());
        QVERIFY(!cap.VideoPreview());
        QVERIFY(cap.findChild<TCaptureWindow *>() == nullptr);
        QVERIFY_THROWS_EXCEPTION(ENotConnectException, cap.HasVideoFormatDialog());
    }

    void imageSizeFollowsTheStatus()
    {
        TVideoCap cap;
        cap.SetDriverIndex(FIndex);
        QCOMPARE(cap.ImageWidth(), 0);
        QCOMPARE(cap.ImageHeight(), 0);
        cap.SetDriverOpen(true);
        QCOMPARE(cap.ImageWidth(), 320);
        QCOMPARE(cap.ImageHeight(), 240);
        cap.SetDriverOpen(false);
        QCOMPARE(cap.ImageWidth(), 320); // the last status stays
        cap.SetDriverIndex(-1);
        QCOMPARE(cap.ImageWidth(), 0);
        cap.SetDriverIndex(FIndex);
        QCOMPARE(cap.ImageHeight(), 0);
        cap.SetDriverOpen(true);
        QCOMPARE(cap.ImageHeight(), 240);
    }

    void previewShowsTheNewestFrame()
    {
        TVideoCap cap;
        cap.resize(400, 300);
        cap.SetDriverIndex(FIndex);
        cap.SetVideoPreview(true);
        QVERIFY(cap.DriverOpen());
        QVERIFY(cap.VideoPreview());
        Pattern(cap)->Tick();
        const QImage shown = cap.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage frame = FrameImage(*cap.CurrentFrame());
        QCOMPARE(shown.copy(0, 0, 320, 240), frame);
        QCOMPARE(shown.pixel(360, 280), qRgb(0, 0, 0)); // beside the picture: the black control

        cap.SetVideoPreview(false);
        QVERIFY(!cap.VideoPreview());
        QVERIFY(cap.DriverOpen());
        QCOMPARE(cap.grab().toImage().pixel(10, 10), qRgb(0, 0, 0));
    }

    void framesArriveFromTheEventLoop()
    {
        TVideoCap cap;
        cap.SetDriverIndex(FIndex);
        cap.SetPreviewRate(50);
        int frames = 0;
        cap.OnFrame = [&](QObject *sender) {
            QCOMPARE(sender, &cap);
            ++frames;
        };
        cap.SetVideoPreview(true);
        QTRY_VERIFY(frames >= 3);
        QVERIFY(cap.CurrentFrame()->Number >= 3);
    }

    void captureWindowSize_data()
    {
        QTest::addColumn<bool>("scale");
        QTest::addColumn<bool>("proportional");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("image size") << false << false << QSize(320, 240);
        QTest::newRow("scaled") << true << false << QSize(259, 228);
        QTest::newRow("scaled keeping the aspect") << true << true << QSize(259, 194);
    }
    void captureWindowSize()
    {
        QFETCH(bool, scale);
        QFETCH(bool, proportional);
        QFETCH(QSize, expected);
        TVideoCap cap;
        cap.resize(259, 228);
        cap.SetDriverIndex(FIndex);
        cap.SetPreviewScaleToWindow(scale);
        cap.SetPreviewScaleProportional(proportional);
        cap.SetVideoPreview(true);
        auto *wnd = cap.findChild<TCaptureWindow *>();
        QVERIFY(wnd);
        QCOMPARE(wnd->geometry(), QRect(QPoint(0, 0), expected));
        if (scale) {
            Pattern(cap)->Tick();
            // The whole picture is squeezed in: its last column reaches the window's right edge
            // (unscaled, that pixel would show column 257 of the picture, another colour).
            const QImage shown = cap.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage frame = FrameImage(*cap.CurrentFrame());
            QVERIFY(frame.pixel(319, 11) != frame.pixel(257, 11));
            QCOMPARE(shown.pixel(expected.width() - 2, 10), frame.pixel(319, 11));
            if (proportional)
                QCOMPARE(shown.pixel(10, 220), qRgb(0, 0, 0));
        }
    }

    void saveFrame()
    {
        QTemporaryDir dir;
        TVideoCap cap;
        cap.SetSingleImageFile(dir.filePath("shot.bmp"));
        QVERIFY(!cap.SaveFrame()); // no capture window
        cap.SetDriverIndex(FIndex);
        QVERIFY(!cap.SaveFrame());
        cap.SetDriverOpen(true);
        QVERIFY(!cap.SaveFrame()); // connected, no frame yet
        QVERIFY(!QFile::exists(cap.SingleImageFile()));

        Pattern(cap)->Tick();
        QVERIFY(cap.SaveFrame());
        const QImage first(cap.SingleImageFile());
        QCOMPARE(first.convertToFormat(QImage::Format_RGB32), FrameImage(*cap.CurrentFrame()));
        Pattern(cap)->Tick();
        QVERIFY(cap.SaveFrame());
        QVERIFY(QImage(cap.SingleImageFile()) != first); // a tick later, another picture
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"shot.bmp"});

        cap.SetSingleImageFile(dir.filePath("no/such/folder/shot.bmp"));
        QVERIFY(!cap.SaveFrame());
        cap.SetDriverOpen(false);
        cap.SetSingleImageFile(dir.filePath("after.bmp"));
        QVERIFY(!cap.SaveFrame());
        QVERIFY(!QFile::exists(cap.SingleImageFile()));
    }

    void hasFormatDialogConnectsOnlyForTheRequest()
    {
        TVideoCap cap;
        cap.SetDriverIndex(FIndex);
        QVERIFY(cap.HasVideoFormatDialog());
        QVERIFY(!cap.DriverOpen());
        cap.SetDriverOpen(true);
        QVERIFY(cap.HasVideoFormatDialog());
        QVERIFY(cap.DriverOpen());
    }

    void formatDialogChoosesTheSize_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("connected, OK") << true << true;
        QTest::newRow("connected, Cancel") << true << false;
        QTest::newRow("not connected, OK") << false << true;
    }
    void formatDialogChoosesTheSize()
    {
        QFETCH(bool, connected);
        QFETCH(bool, confirm);
        QList<TPixelFormatOption> offered;
        TFormatChoice shownAt;
        const TFormatDialogResponder previous =
            SetFormatDialogResponder([&](const QList<TPixelFormatOption> &formats,
                                         const TFormatChoice &current) -> std::optional<TFormatChoice> {
                offered = formats;
                shownAt = current;
                if (!confirm)
                    return std::nullopt;
                TFormatChoice c = current;
                c.Width = 640;
                c.Height = 480;
                return c;
            });
        TVideoCap cap;
        cap.SetDriverIndex(FIndex);
        cap.SetDriverOpen(connected);
        const bool shown = cap.ShowVideoFormatDialog();
        SetFormatDialogResponder(previous);

        QCOMPARE(shown, confirm);
        QCOMPARE(cap.DriverOpen(), connected);
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered[0].Sizes.size(), 2);
        QCOMPARE(QSize(offered[0].Sizes[0].Width, offered[0].Sizes[0].Height), QSize(320, 240));
        QCOMPARE(QSize(offered[0].Sizes[1].Width, offered[0].Sizes[1].Height), QSize(640, 480));
        QCOMPARE(QSize(shownAt.Width, shownAt.Height), QSize(320, 240));

        cap.SetVideoPreview(true);
        Pattern(cap)->Tick();
        const QSize expected = confirm ? QSize(640, 480) : QSize(320, 240);
        QCOMPARE(QSize(cap.ImageWidth(), cap.ImageHeight()), expected);
        QCOMPARE(QSize(cap.CurrentFrame()->Width, cap.CurrentFrame()->Height), expected);
        QCOMPARE(cap.findChild<TCaptureWindow *>()->size(), expected);
    }

    // A camera pulled out while connected ends the stream with its reason.
    void unpluggedWhileConnected()
    {
        TVideoCap cap;
        cap.SetDriverIndex(FIndex);
        QString reported;
        cap.OnStreamError = [&](QObject *sender, const QString &why) {
            QCOMPARE(sender, &cap);
            reported = why;
        };
        cap.SetVideoPreview(true);
        Pattern(cap)->Tick();
        Pattern(cap)->Unplug();
        QVERIFY(reported.contains(QLatin1String("removed")));
        QCOMPARE(cap.LastError(), reported);
        QVERIFY(!cap.DriverOpen());
        QVERIFY(!cap.VideoPreview());
        QCOMPARE(cap.DriverIndex(), FIndex);
        QVERIFY(!cap.SaveFrame());
        // The control says why where the picture was.
        cap.resize(300, 200);
        const QImage shown = cap.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int lit = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                lit += shown.pixel(x, y) != qRgb(0, 0, 0);
        QVERIFY(lit > 50);
        // Connecting again starts a new stream.
        cap.SetVideoPreview(true);
        QVERIFY(cap.VideoPreview());
        QVERIFY(cap.LastError().isEmpty());
    }
};

QTEST_MAIN(tst_Videocap)
#include "tst_Videocap.moc"
