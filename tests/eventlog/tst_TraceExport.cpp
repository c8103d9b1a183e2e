#include "TestSupport.h"
#include "eventlog/DataSeries.h"
#include "eventlog/TraceExport.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

Q_DECLARE_METATYPE(TTraceFormat)

namespace {
void FillWith(TDataSeries &s, const QList<int> &values)
{
    s.SetStartTimes(0, 0);
    for (int v : values)
        s.SetNewDataPoint(v);
}

} // namespace

class tst_TraceExport : public QObject {
    Q_OBJECT
private slots:
    void bytes_data();
    void bytes();
    void createsThenAppends_data();
    void createsThenAppends();
    void unwritableFolder();
    void diskFull();

private:
    TestFiles FFiles;
};

void tst_TraceExport::bytes_data()
{
    QTest::addColumn<TTraceFormat>("format");
    QTest::addColumn<QList<int>>("samples");
    QTest::addColumn<QByteArray>("expected");
    const QList<int> five{0, 1, 17, -1, -128};
    QTest::newRow("ascii five") << TTraceFormat::Ascii << five << QByteArray("0\r\n16\r\n272\r\n-16\r\n-2048\r\n");
    QTest::newRow("kvr five") << TTraceFormat::Kvr << five
                              << QByteArray::fromHex("40 40 40 41 41 41 3F 4F 38 40 0D 0A");
    QTest::newRow("ascii three") << TTraceFormat::Ascii << QList<int>{0, 1, -1} << QByteArray("0\r\n16\r\n-16\r\n");
    QTest::newRow("kvr three") << TTraceFormat::Kvr << QList<int>{0, 1, -1}
                               << QByteArray::fromHex("40 40 40 41 3F 4F 0D 0A");
    QTest::newRow("ascii extremes") << TTraceFormat::Ascii << QList<int>{127, -127} << QByteArray("2032\r\n-2032\r\n");
    QTest::newRow("kvr extremes") << TTraceFormat::Kvr << QList<int>{127, -127, -16} << QByteArray("GO8A?@\r\n");
    QTest::newRow("ascii empty") << TTraceFormat::Ascii << QList<int>{} << QByteArray();
    QTest::newRow("kvr empty") << TTraceFormat::Kvr << QList<int>{} << QByteArray("\r\n");
}

void tst_TraceExport::bytes()
{
    QFETCH(TTraceFormat, format);
    QFETCH(QList<int>, samples);
    QFETCH(QByteArray, expected);
    TDataSeries s;
    FillWith(s, samples);
    QCOMPARE(TraceBytes(format, s), expected);
    const QString path = FFiles.Path(QString::fromLatin1(QTest::currentDataTag()) + ".dat");
    WriteTrace(path, format, s);
    QCOMPARE(ReadAll(path), expected);
}

void tst_TraceExport::createsThenAppends_data()
{
    QTest::addColumn<TTraceFormat>("format");
    QTest::addColumn<QByteArray>("once");
    QTest::newRow("ascii") << TTraceFormat::Ascii << QByteArray("0\r\n16\r\n-16\r\n");
    QTest::newRow("kvr") << TTraceFormat::Kvr << QByteArray("@@@A?O\r\n");
}

void tst_TraceExport::createsThenAppends()
{
    QFETCH(TTraceFormat, format);
    QFETCH(QByteArray, once);
    TDataSeries s;
    FillWith(s, {0, 1, -1});
    const QString fresh = FFiles.Path(QStringLiteral("fresh-%1.dat").arg(QTest::currentDataTag()));
    WriteTrace(fresh, format, s);
    WriteTrace(fresh, format, s);
    QCOMPARE(ReadAll(fresh), once + once);

    const QString existing = FFiles.Write(QStringLiteral("old-%1.dat").arg(QTest::currentDataTag()), "kept\r\n");
    WriteTrace(existing, format, s);
    QCOMPARE(ReadAll(existing), "kept\r\n" + once);
}

void tst_TraceExport::unwritableFolder()
{
    TDataSeries s;
    FillWith(s, {1, 2});
    const QString path = FFiles.Path(QStringLiteral("no-such-folder/trace.dat"));
    try {
        WriteTrace(path, TTraceFormat::Ascii, s);
        QFAIL("no ETraceExportError");
    } catch (const ETraceExportError &e) {
        QVERIFY2(e.Message().startsWith(QStringLiteral("Cannot open ") + path), qPrintable(e.Message()));
    }
    QVERIFY(!QFileInfo::exists(path));
}

void tst_TraceExport::diskFull()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    TDataSeries s;
    FillWith(s, {1, 2, 3});
    try {
        WriteTrace(QStringLiteral("/dev/full"), TTraceFormat::Kvr, s);
        QFAIL("a write to a full device was reported as done");
    } catch (const ETraceExportError &e) {
        QVERIFY2(e.Message().startsWith(QStringLiteral("Cannot write the trace to /dev/full")),
                 qPrintable(e.Message()));
    }
}

QTEST_GUILESS_MAIN(tst_TraceExport)
#include "tst_TraceExport.moc"
