#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// varlune-cli cameras and snapshot. This machine has no camera: without the test pattern
// the list is empty; with it, the pattern is driver 0.
class tst_CaptureCli : public QObject {
    Q_OBJECT

    static void Pattern(bool listed)
    {
        if (listed)
            qputenv("VARLUNE_TEST_CAMERA", "1");
        else
            qunsetenv("VARLUNE_TEST_CAMERA");
    }

private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("VARLUNE_CLI")); }

    void cameras_data()
    {
        QTest::addColumn<bool>("pattern");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        // Nothing listed with status 0 would read as a success to a script.
        QTest::newRow("none") << false << QByteArray() << QByteArray("no camera found\n") << 1;
        QTest::newRow("test pattern") << true << QByteArray("0\tVarlune test pattern\n") << QByteArray() << 0;
    }
    void cameras()
    {
        QFETCH(bool, pattern);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        Pattern(pattern);
        const CliResult r = RunCli({"cameras"});
        QCOMPARE(r.Status, status);
        QCOMPARE(r.Out, out);
        QCOMPARE(r.Err, err);
    }

    void snapshot_data()
    {
        QTest::addColumn<bool>("pattern");
        QTest::addColumn<QStringList>("camera");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("default camera") << true << QStringList() << 0 << "";
        QTest::newRow("by index") << true << QStringList{"--camera", "0"} << 0 << "";
        QTest::newRow("by description") << true << QStringList{"--camera", "Varlune test pattern"} << 0 << "";
        QTest::newRow("no camera present") << false << QStringList() << 1 << "no camera is present";
        QTest::newRow("index past the last") << true << QStringList{"--camera", "1"} << 1 << "there is no camera 1";
        QTest::newRow("unknown description")
            << true << QStringList{"--camera", "USB Camera"} << 1 << "there is no camera named 'USB Camera'";
    }
    void snapshot()
    {
        QFETCH(bool, pattern);
        QFETCH(QStringList, camera);
        QFETCH(int, status);
        QFETCH(QString, message);
        Pattern(pattern);
        QTemporaryDir dir;
        const QString out = dir.filePath("shot.bmp");
        const CliResult r = RunCli(QStringList{"snapshot"} + camera + QStringList{out});
        QCOMPARE(r.Status, status);
        if (status == 0) {
            QCOMPARE(r.Err, QByteArray());
            const QImage img(out);
            QCOMPARE(img.size(), QSize(320, 240));
            QCOMPARE(img.depth(), 32); // loaded; the file itself is 24-bit
            QFile f(out);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray head = f.read(30);
            QCOMPARE(head.left(2), QByteArray("BM"));
            QCOMPARE(int(head[28]), 24);
        } else {
            QVERIFY2(r.Err.contains(message.toUtf8()), r.Err.constData());
            QVERIFY(!QFile::exists(out));
        }
    }

    void snapshotThatCannotBeWritten()
    {
        Pattern(true);
        QTemporaryDir dir;
        const CliResult r = RunCli({"snapshot", dir.filePath("missing/shot.bmp")});
        QCOMPARE(r.Status, 1);
        QVERIFY2(r.Err.contains("write error"), r.Err.constData());
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("snapshot without a file") << QStringList{"snapshot"};
        QTest::newRow("--camera without a value") << QStringList{"snapshot", "out.bmp", "--camera"};
        QTest::newRow("two files") << QStringList{"snapshot", "a.bmp", "b.bmp"};
        QTest::newRow("cameras with an argument") << QStringList{"cameras", "0"};
    }
    void usage()
    {
        QFETCH(QStringList, args);
        Pattern(true);
        const CliResult r = RunCli(args);
        QCOMPARE(r.Status, 2);
        QVERIFY(!r.Err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_CaptureCli)
#include "tst_CaptureCli.moc"
