#include "capture/CaptureSession.h"
#include "capture/TestPatternDriver.h"
#include "logger/RkPictureLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Files(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QStringList Folders(const QString &dir)
{
    return QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

TDateTime At(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return EncodeDateTime({year, month, day, hour, minute, second, ms});
}

// A picture log on the test pattern with its own folders and clock. Each Tick makes a
// new frame and takes a picture, as the logger's timer would, and remembers the bytes
// written, so a stored picture can be traced back to the tick that took it.
struct TPictureRig {
    QTemporaryDir Dir;
    TCaptureSession Cap;
    TRkPictureLog Log;
    TDateTime Clock = At(2003, 12, 15, 14, 30, 5);
    QList<QByteArray> Taken; // Taken[t - 1]: the picture of tick t

    TPictureRig()
    {
        qputenv("VARLUNE_TEST_CAMERA", "1");
        Cap.SetDriverName(QStringLiteral("Varlune test pattern"));
        Cap.SetDriverOpen(true);
        QDir(Dir.path()).mkdir("buffer");
        QDir(Dir.path()).mkdir("store");
        Log.SetBufferDirectory(Buffer());
        Log.SetPictureDirectory(Store());
        Log.SetVideoCap(&Cap);
        Log.SetEnabled(true);
        Log.SetClock([this] { return Clock; });
    }
    QString Buffer() const { return Dir.filePath("buffer"); }
    QString Store() const { return Dir.filePath("store"); }
    QString Folder(const QString &name) const { return Store() + "/" + name; }

    void Tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            static_cast<TTestPatternDriver *>(Cap.Driver())->Tick();
            Log.TakePicture();
            Taken.append(Read(Log.BufferDirectory() + TRkPictureLog::PictureName(Log.RingIndex())));
        }
    }
    // The stored picture j of a folder holds the picture of this tick (0: none).
    int TickOf(const QString &folder, int j) const
    {
        const QByteArray b = Read(folder + "/" + TRkPictureLog::PictureName(j));
        return b.isEmpty() ? 0 : int(Taken.lastIndexOf(b)) + 1;
    }
    int PendingSlots() const
    {
        int n = 0;
        for (int s = 1; s <= TRkPictureLog::SlotCount; ++s)
            n += Log.Event(s).Time > 0;
        return n;
    }
};
} // namespace

class tst_RkPictureLog : public QObject {
    Q_OBJECT

private slots:
    void createdWithItsDefaults()
    {
        TRkPictureLog log;
        const QString programDir = QCoreApplication::applicationDirPath() + "/";
        QCOMPARE(log.BufferDirectory(), programDir);
        QCOMPARE(log.PictureDirectory(), programDir);
        QCOMPARE(log.PictureCount(), 20);
        QCOMPARE(log.DateFormat(), QStringLiteral("yymmddhhnnss"));
        QVERIFY(!log.Enabled());
        QVERIFY(!log.VideoCap());
        QCOMPARE(log.RingIndex(), 0);
    }

    void directoriesEndInADelimiter_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        QTest::newRow("without") << "/data/pictures"
                                 << "/data/pictures/";
        QTest::newRow("with") << "/data/pictures/"
                              << "/data/pictures/";
        QTest::newRow("relative") << "pictures"
                                  << "pictures/";
    }
    void directoriesEndInADelimiter()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        TRkPictureLog log;
        log.SetBufferDirectory(value);
        log.SetPictureDirectory(value);
        QCOMPARE(log.BufferDirectory(), stored);
        QCOMPARE(log.PictureDirectory(), stored);
    }

    void pictureNames_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("1") << 1 << "Image01.bmp";
        QTest::newRow("9") << 9 << "Image09.bmp";
        QTest::newRow("10") << 10 << "Image10.bmp";
        QTest::newRow("20") << 20 << "Image20.bmp";
        QTest::newRow("100") << 100 << "Image100.bmp";
    }
    void pictureNames()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        QCOMPARE(TRkPictureLog::PictureName(number), name);
    }

    void eventTimeFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<TDateTime>("time");
        QTest::addColumn<QString>("text");
        const TDateTime t = At(2003, 12, 15, 14, 30, 5, 250);
        QTest::newRow("default") << "yymmddhhnnss" << t << "031215143005";
        QTest::newRow("long year and ms") << "yyyy-mm-dd hh.nn.ss.zzz" << t << "2003-12-15 14.30.05.250";
        QTest::newRow("single letters") << "d_m_yy h_n_s" << At(2004, 1, 5, 9, 3, 7) << "5_1_04 9_3_7";
        QTest::newRow("quoted text") << "'day' dd" << t << "day 15";
        QTest::newRow("upper case") << "YYMMDD" << t << "031215";
    }
    void eventTimeFormats()
    {
        QFETCH(QString, format);
        QFETCH(TDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(TRkPictureLog::FormatEventTime(time, format), text);
    }

    void ringNumberingAndWrap_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<int>("ring");
        QTest::newRow("first tick") << 1 << 1;
        QTest::newRow("ninth") << 9 << 9;
        QTest::newRow("tenth") << 10 << 10;
        QTest::newRow("twentieth") << 20 << 20;
        QTest::newRow("21st writes Image01 again") << 21 << 1;
        QTest::newRow("45th") << 45 << 5;
    }
    void ringNumberingAndWrap()
    {
        QFETCH(int, ticks);
        QFETCH(int, ring);
        TPictureRig rig;
        rig.Tick(ticks);
        QCOMPARE(rig.Log.RingIndex(), ring);
        QStringList expected;
        for (int n = 1; n <= qMin(ticks, 20); ++n)
            expected << TRkPictureLog::PictureName(n);
        QCOMPARE(Files(rig.Buffer()), expected);
        // The newest picture is the camera's frame of this tick, in the ring's file.
        QCOMPARE(Read(rig.Buffer() + "/" + TRkPictureLog::PictureName(ring)), rig.Taken.last());
        QVERIFY(!rig.Taken.last().isEmpty());
        if (ticks > 1)
            QVERIFY(rig.Taken[ticks - 1] != rig.Taken[ticks - 2]);
    }

    // Marked at ring position 7 with a full ring: stored on the 11th tick, oldest first.
    void storedOnThe11thTickOldestFirst()
    {
        TPictureRig rig;
        rig.Tick(27);
        QCOMPARE(rig.Log.RingIndex(), 7);
        rig.Log.MarkEvent();
        QCOMPARE(rig.Log.Event(1).Time, rig.Clock);
        rig.Tick(10);
        QCOMPARE(rig.PendingSlots(), 1);
        QCOMPARE(rig.Log.Event(1).Ticks, 10);
        QVERIFY(Folders(rig.Store()).isEmpty());

        rig.Tick();
        QCOMPARE(rig.Log.RingIndex(), 18);
        QCOMPARE(rig.PendingSlots(), 0);
        QCOMPARE(Folders(rig.Store()), QStringList{"031215143005"});
        const QString folder = rig.Folder("031215143005");
        QCOMPARE(Files(folder).size(), 20);
        // Image01 is buffer picture 19 (tick 19 of the 38), Image20 this very tick's:
        // 9 pictures before the event and 11 after it.
        for (int j = 1; j <= 20; ++j)
            QCOMPARE(rig.TickOf(folder, j), 18 + j);
    }

    void pictureCountFive()
    {
        TPictureRig rig;
        rig.Log.SetPictureCount(5);
        rig.Tick(6);
        rig.Log.MarkEvent();
        rig.Tick(2);
        QVERIFY(Folders(rig.Store()).isEmpty());
        rig.Tick();
        const QString folder = rig.Folder("031215143005");
        QCOMPARE(Files(folder).size(), 5);
        // Ticks 5 and 6 before the event, 7 to 9 after it.
        for (int j = 1; j <= 5; ++j)
            QCOMPARE(rig.TickOf(folder, j), 4 + j);
    }

    void twoEventsInOneSecondShareAFolder()
    {
        TPictureRig rig;
        rig.Tick(20);
        rig.Clock = At(2003, 12, 15, 14, 30, 5, 100);
        rig.Log.MarkEvent();
        rig.Tick();
        rig.Clock = At(2003, 12, 15, 14, 30, 5, 900);
        rig.Log.MarkEvent();
        rig.Tick(10);
        const QString folder = rig.Folder("031215143005");
        QCOMPARE(rig.TickOf(folder, 20), 31); // the first event's store
        rig.Tick();
        QCOMPARE(Folders(rig.Store()), QStringList{"031215143005"});
        // The later store replaced every file of the earlier one.
        for (int j = 1; j <= 20; ++j)
            QCOMPARE(rig.TickOf(folder, j), 12 + j);
        QCOMPARE(Files(folder).size(), 20);
    }

    void tenPendingAndTheEleventhDropped()
    {
        TPictureRig rig;
        rig.Tick(20);
        for (int i = 0; i < 11; ++i) {
            rig.Clock = At(2003, 12, 15, 14, 30, i);
            rig.Log.MarkEvent();
        }
        QCOMPARE(rig.PendingSlots(), 10);
        QCOMPARE(rig.Log.Event(10).Time, At(2003, 12, 15, 14, 30, 9));
        rig.Tick(11);
        QCOMPARE(rig.PendingSlots(), 0);
        QStringList expected;
        for (int i = 0; i < 10; ++i)
            expected << QStringLiteral("0312151430%1").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(Folders(rig.Store()), expected);
        // A freed slot is taken again, its count started afresh.
        rig.Log.MarkEvent();
        QCOMPARE(rig.PendingSlots(), 1);
        QCOMPARE(rig.Log.Event(1).Ticks, 0);
    }

    void disabledChangesNothing()
    {
        TPictureRig rig;
        rig.Log.SetEnabled(false);
        rig.Log.MarkEvent();
        rig.Tick(25);
        QCOMPARE(rig.Log.RingIndex(), 0);
        QCOMPARE(rig.PendingSlots(), 0);
        QVERIFY(Files(rig.Buffer()).isEmpty());

        // Pending events wait while disabled and go on when enabled again.
        rig.Log.SetEnabled(true);
        rig.Tick(3);
        rig.Log.MarkEvent();
        rig.Tick(4);
        rig.Log.SetEnabled(false);
        rig.Tick(20);
        rig.Log.StoreEventPictures(1);
        QCOMPARE(rig.Log.Event(1).Ticks, 4);
        QCOMPARE(rig.Log.RingIndex(), 7);
        QVERIFY(Folders(rig.Store()).isEmpty());
        rig.Log.SetEnabled(true);
        rig.Tick(7);
        QCOMPARE(Folders(rig.Store()), QStringList{"031215143005"});
    }

    void missingBufferPicturesSkipped_data()
    {
        QTest::addColumn<bool>("earlierRun");
        QTest::newRow("fresh buffer folder") << false;
        QTest::newRow("pictures left from an earlier run") << true;
    }
    void missingBufferPicturesSkipped()
    {
        QFETCH(bool, earlierRun);
        TPictureRig rig;
        if (earlierRun)
            for (int n : {19, 20}) {
                QFile f(rig.Buffer() + "/" + TRkPictureLog::PictureName(n));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("left from before " + QByteArray::number(n));
            }
        rig.Tick(7);
        rig.Log.MarkEvent();
        rig.Tick(11);
        const QString folder = rig.Folder("031215143005");
        QStringList expected;
        for (int j = earlierRun ? 1 : 3; j <= 20; ++j)
            expected << TRkPictureLog::PictureName(j);
        QCOMPARE(Files(folder), expected);
        if (earlierRun) {
            QCOMPARE(Read(folder + "/Image01.bmp"), QByteArray("left from before 19"));
            QCOMPARE(Read(folder + "/Image02.bmp"), QByteArray("left from before 20"));
        }
        for (int j = 3; j <= 20; ++j)
            QCOMPARE(rig.TickOf(folder, j), j - 2);
    }

    void folderThatCannotBeCreated()
    {
        TPictureRig rig;
        QFile blocker(rig.Dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        rig.Log.SetPictureDirectory(rig.Dir.filePath("blocker/store"));
        rig.Tick(3);
        rig.Log.MarkEvent();
        rig.Tick(11);
        QCOMPARE(rig.PendingSlots(), 0);
        QVERIFY(QFileInfo(rig.Dir.filePath("blocker")).isFile());
        QCOMPARE(rig.Log.RingIndex(), 14);
    }

    // A capture control that is not connected writes no picture; the ring and the events
    // still advance, and a store takes what the buffer folder holds.
    void cameraNotConnected()
    {
        TPictureRig rig;
        rig.Cap.SetDriverOpen(false);
        QFile f(rig.Buffer() + "/Image05.bmp");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old picture");
        f.close();
        rig.Log.MarkEvent();
        for (int i = 0; i < 11; ++i)
            rig.Log.TakePicture();
        QCOMPARE(rig.Log.RingIndex(), 11);
        QCOMPARE(Files(rig.Buffer()), QStringList{"Image05.bmp"});
        // Ring position 11: Image05 of the buffer is the 14th of the stored ring.
        QCOMPARE(Files(rig.Folder("031215143005")), QStringList{"Image14.bmp"});
    }

    // A camera lost while logging: the event pending then keeps the pictures taken so far,
    // the ring is emptied, and an event during the loss gets no folder of old pictures.
    void cameraLostEmptiesTheRing()
    {
        TPictureRig rig;
        rig.Tick(15);
        rig.Log.MarkEvent();
        rig.Tick(3);
        static_cast<TTestPatternDriver *>(rig.Cap.Driver())->Unplug();
        QVERIFY(rig.Cap.Lost());
        QCOMPARE(rig.Cap.Losses(), qint64(1));
        QCOMPARE(rig.PendingSlots(), 0);
        const QString first = rig.Folder("031215143005");
        QCOMPARE(Files(first).size(), 18);
        QCOMPARE(rig.TickOf(first, 20), 18); // the newest picture last
        QVERIFY(Files(rig.Buffer()).isEmpty());
        QCOMPARE(rig.Log.RingIndex(), 0);

        rig.Clock = At(2003, 12, 15, 14, 31, 0);
        rig.Log.MarkEvent();
        for (int i = 0; i < 11; ++i)
            rig.Log.TakePicture();
        QCOMPARE(rig.PendingSlots(), 0);
        QCOMPARE(Folders(rig.Store()), QStringList{"031215143005"});
        QVERIFY(Files(rig.Buffer()).isEmpty());
    }

    void noCaptureControlDoesNothing()
    {
        TPictureRig rig;
        rig.Log.SetVideoCap(nullptr);
        rig.Log.MarkEvent();
        for (int i = 0; i < 11; ++i)
            rig.Log.TakePicture();
        QCOMPARE(rig.Log.RingIndex(), 0);
        QCOMPARE(rig.Log.Event(1).Ticks, 0);
        QVERIFY(Files(rig.Buffer()).isEmpty());
    }
};

QTEST_MAIN(tst_RkPictureLog)
#include "tst_RkPictureLog.moc"
