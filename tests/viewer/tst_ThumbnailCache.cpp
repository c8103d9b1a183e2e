#include "TestSupport.h"

#include "viewer/ThumbnailCache.h"

#include <QImage>
#include <QTest>

namespace {
QString Picture(TestFiles &files, const QString &name, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = files.Path(name);
    image.save(path, "BMP");
    return path;
}

// Requests path and waits for its answer.
QString Load(TThumbnailCache &cache, const QString &path)
{
    const QString key = TThumbnailCache::KeyFor(QFileInfo(path));
    cache.Request(key, path);
    if (!QTest::qWaitFor([&] { return cache.Has(key); }, 5000))
        qWarning("thumbnail did not arrive");
    return key;
}
} // namespace

class tst_ThumbnailCache : public QObject {
    Q_OBJECT
private slots:
    void scaledIntoBox_data();
    void scaledIntoBox();
    void boundedInBytesLeastRecentFirst();
    void unreadableFileAnsweredOnce();
    void rewrittenFileGetsNewKey();
    void askedAgainAfterForget();

private:
    TestFiles files;
};

void tst_ThumbnailCache::scaledIntoBox_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("thumbnail");
    QTest::newRow("camera 640x480") << QSize(640, 480) << QSize(160, 120);
    QTest::newRow("tall") << QSize(100, 400) << QSize(30, 120);
    QTest::newRow("wide") << QSize(800, 100) << QSize(160, 20);
    QTest::newRow("small stays") << QSize(80, 60) << QSize(80, 60);
}

void tst_ThumbnailCache::scaledIntoBox()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, thumbnail);
    TThumbnailCache cache(QSize(160, 120));
    const QString key = Load(cache, Picture(files, QStringLiteral("p.bmp"), picture, QColor(10, 200, 30)));
    const QImage t = cache.Find(key);
    QCOMPARE(t.size(), thumbnail);
    QCOMPARE(t.pixel(t.width() / 2, t.height() / 2), qRgb(10, 200, 30));
}

void tst_ThumbnailCache::boundedInBytesLeastRecentFirst()
{
    // Room for three 160x120 thumbnails of 4 bytes a pixel.
    const qint64 one = 160 * 120 * 4 + 256;
    TThumbnailCache cache(QSize(160, 120), 3 * one);
    QStringList keys;
    for (int i = 0; i < 3; ++i)
        keys << Load(cache, Picture(files, QStringLiteral("b%1.bmp").arg(i), QSize(640, 480), QColor(i * 50, 0, 0)));
    QCOMPARE(cache.Count(), 3);
    QVERIFY(!cache.Find(keys[0]).isNull()); // now the most recent
    keys << Load(cache, Picture(files, QStringLiteral("b3.bmp"), QSize(640, 480), Qt::blue));
    QCOMPARE(cache.Count(), 3);
    QVERIFY(cache.Bytes() <= cache.MaxBytes());
    QVERIFY(cache.Has(keys[0]));
    QVERIFY(!cache.Has(keys[1]));
    QVERIFY(cache.Has(keys[2]));
    QVERIFY(cache.Has(keys[3]));
    for (int i = 4; i < 12; ++i)
        Load(cache, Picture(files, QStringLiteral("b%1.bmp").arg(i), QSize(640, 480), Qt::green));
    QCOMPARE(cache.Count(), 3);
    QVERIFY(cache.Bytes() <= cache.MaxBytes());
}

void tst_ThumbnailCache::unreadableFileAnsweredOnce()
{
    TThumbnailCache cache;
    int arrived = 0;
    cache.OnLoaded = [&](const QString &) { ++arrived; };
    const QString path = files.Write(QStringLiteral("broken.bmp"), "BM not really");
    const QString key = Load(cache, path);
    QVERIFY(cache.Has(key));
    QVERIFY(cache.Find(key).isNull());
    cache.Request(key, path); // known: not read again
    QCOMPARE(cache.PendingCount(), 0);
    QCOMPARE(arrived, 1);
}

void tst_ThumbnailCache::rewrittenFileGetsNewKey()
{
    TThumbnailCache cache;
    const QString path = Picture(files, QStringLiteral("r.bmp"), QSize(64, 48), Qt::red);
    const QString before = Load(cache, path);
    Picture(files, QStringLiteral("r.bmp"), QSize(64, 40), Qt::yellow);
    const QString after = TThumbnailCache::KeyFor(QFileInfo(path));
    QVERIFY(after != before);
    Load(cache, path);
    QCOMPARE(cache.Find(after).pixel(5, 5), qRgb(255, 255, 0));
}

void tst_ThumbnailCache::askedAgainAfterForget()
{
    // Stepping on drops what was asked for the record left; stepping back asks again,
    // and the picture must still come although its first request was dropped.
    TThumbnailCache cache;
    QStringList keys, paths;
    for (int i = 0; i < 20; ++i) {
        paths << Picture(files, QStringLiteral("f%1.bmp").arg(i), QSize(640, 480), QColor(0, 0, i * 10));
        keys << TThumbnailCache::KeyFor(QFileInfo(paths.last()));
        cache.Request(keys.last(), paths.last());
    }
    cache.Forget();
    for (int i = 0; i < 20; ++i)
        cache.Request(keys[i], paths[i]);
    QTRY_VERIFY(cache.PendingCount() == 0);
    for (const QString &k : keys)
        QVERIFY(!cache.Find(k).isNull());
}

QTEST_MAIN(tst_ThumbnailCache)
#include "tst_ThumbnailCache.moc"
