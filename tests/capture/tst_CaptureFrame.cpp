#include "capture/CaptureFrame.h"
#include "capture/V4l2Driver.h"
#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

class tst_CaptureFrame : public QObject {
    Q_OBJECT

    // Every pixel different, so a row or channel put in the wrong place shows.
    static TCaptureFrame Fixture(int w, int h)
    {
        TCaptureFrame f;
        f.Width = w;
        f.Height = h;
        f.Rgb.resize(qsizetype(w) * h * 3);
        for (int i = 0; i < f.Rgb.size(); ++i)
            f.Rgb[i] = char((i * 37 + 11) & 0xff);
        return f;
    }

    static quint32 Le32(const QByteArray &b, int at)
    {
        return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
               | quint32(quint8(b[at + 3])) << 24;
    }

private slots:
    void bitmapHoldsEveryPixel_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        // Widths whose rows need 0, 3, 2 and 1 bytes of padding.
        QTest::newRow("4x3") << 4 << 3;
        QTest::newRow("1x2") << 1 << 2;
        QTest::newRow("2x5") << 2 << 5;
        QTest::newRow("3x1") << 3 << 1;
        QTest::newRow("320x240") << 320 << 240;
    }
    void bitmapHoldsEveryPixel()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        const TCaptureFrame f = Fixture(w, h);
        const QByteArray bmp = EncodeBmp24(f);
        const int row = (w * 3 + 3) / 4 * 4;
        QCOMPARE(bmp.size(), 54 + row * h);
        QCOMPARE(bmp.left(2), QByteArray("BM"));
        QCOMPARE(Le32(bmp, 2), quint32(bmp.size()));
        QCOMPARE(Le32(bmp, 10), 54u);
        QCOMPARE(int(quint8(bmp[28])), 24);

        QImage img;
        QVERIFY(img.loadFromData(bmp, "BMP"));
        QCOMPARE(img.size(), QSize(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const char *p = f.Rgb.constData() + (qsizetype(y) * w + x) * 3;
                QCOMPARE(img.pixel(x, y), qRgb(quint8(p[0]), quint8(p[1]), quint8(p[2])));
            }
    }

    void saveReplacesWholeFileAndLeavesNothingElse()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("pic.bmp");
        SaveBmp24(path, Fixture(8, 8));
        SaveBmp24(path, Fixture(4, 2));
        QCOMPARE(QImage(path).size(), QSize(4, 2));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"pic.bmp"});
    }

    void saveWithoutPictureFailsAndKeepsEarlierFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("pic.bmp");
        SaveBmp24(path, Fixture(4, 2));
        const QByteArray before = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY_THROWS_EXCEPTION(Exception, SaveBmp24(path, TCaptureFrame()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QVERIFY_THROWS_EXCEPTION(Exception, SaveBmp24(dir.filePath("missing/pic.bmp"), Fixture(2, 2)));
    }

    // Nodes that do not answer as V4L2 capture devices are not cameras.
    void deviceListSkipsWhatIsNoCamera()
    {
        QTemporaryDir dev;
        QFile plain(dev.filePath("video0"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("not a device");
        plain.close();
        QVERIFY(QDir(dev.path()).mkdir("video1"));
        QVERIFY(QFile::link("/dev/null", dev.filePath("video2")));
        QVERIFY(QFile::link(dev.filePath("nowhere"), dev.filePath("video3")));
        QVERIFY(V4l2CaptureDevices(dev.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_CaptureFrame)
#include "tst_CaptureFrame.moc"
