#include "LabelledLog.h"
#include "LogRecords.h"
#include "PgServer.h"
#include "TestSupport.h"
#include "catalog/LogIndexer.h"
#include "eventlog/DataFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <functional>
#include <limits>
#include <map>

namespace {
// Event g of a season: its time, channel and trace depend on g alone, so logs that share
// a range of g hold the same events (overlapping downloads). Every ninth trace runs on
// into the next event on its channel.
int Channel(int g)
{
    return g % 9 == 5 ? Channel(g - 1) : 1 + (g * 7) % 4;
}

QList<QByteArray> Block(int g)
{
    const QDateTime t = QDateTime(QDate(2025, 5, 1), QTime(6, 0)).addSecs(qint64(g) * 37 * 60);
    const QByteArray when = t.toString(QStringLiteral("dd/MM/yy hh:mm:ss")).toLatin1();
    const int c = Channel(g);
    const char dir = "UUDE"[g % 4];
    QList<QByteArray> lines{StartRecord(when.constData(), c, dir, g % 11 == 0)};
    const int n = 3 + (g * 13) % 40;
    QByteArray d = "D ";
    for (int k = 0; k < n; ++k) {
        const unsigned char b = static_cast<unsigned char>((g * 31 + k * 17) % 256);
        RecordFormat::AppendPair(d, c, static_cast<signed char>(b));
        if (d.size() >= 100) {
            lines << d;
            d = "D ";
        }
    }
    if (d.size() > 2)
        lines << d;
    if (g % 9 != 4)
        lines << QByteArray("F ") + char('0' + c);
    return lines;
}

QByteArray Season(int first, int count)
{
    QList<QByteArray> lines;
    for (int g = first; g < first + count; ++g)
        lines << Block(g);
    return CrLf(lines);
}

using TCells = std::array<qint64, 5>; // up, down, net, events, dummies
// station -> period -> channel -> cells
using TCounts = std::map<QString, std::map<QString, std::map<QString, TCells>>>;

// Adds the rows of a log's own counts CSV to station's.
void AddLogCounts(TCounts &counts, const QString &station, const QByteArray &csv)
{
    const QList<QByteArray> lines = csv.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        if (f.size() != 7)
            continue;
        TCells &c = counts[station][QString::fromLatin1(f[0])][QString::fromLatin1(f[1])];
        for (int k = 0; k < 5; ++k)
            c[size_t(k)] += f[k + 2].toLongLong();
    }
}

// The catalog counts CSV that counts gives: per station, every period from the first to
// the last, every channel.
QByteArray CountsCsv(TCounts counts, bool byHour)
{
    QByteArray out = "period,station,channel,up,down,net,events,dummies\n";
    for (auto &[station, periods] : counts) {
        if (periods.empty())
            continue;
        const QString fmt = byHour ? QStringLiteral("yyyy-MM-dd HH:00") : QStringLiteral("yyyy-MM-dd");
        QDateTime t = QDateTime::fromString(periods.begin()->first, fmt);
        const QDateTime last = QDateTime::fromString(periods.rbegin()->first, fmt);
        for (; t <= last; t = byHour ? t.addSecs(3600) : t.addDays(1)) {
            const QString p = t.toString(fmt);
            for (int ch = 1; ch <= 4; ++ch) {
                const TCells c = periods[p][QString::number(ch)];
                out += p.toLatin1() + ',' + station.toUtf8() + ',' + QByteArray::number(ch);
                for (qint64 v : c)
                    out += ',' + QByteArray::number(v);
                out += '\n';
            }
        }
    }
    return out;
}

// The figures the catalog keeps of each record, as features gives them.
QList<QByteArray> FeatureRows(const QString &log)
{
    const CliResult r = RunCli({"features", log});
    QList<QByteArray> rows;
    const QList<QByteArray> lines = r.Out.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        if (f.size() < 16)
            continue;
        // record,start,channel,direction,kind,finished,samples,duration_s,peak_abs,
        // conductivity,signal_size,ghost_of
        rows << (QList<QByteArray>{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[11], f[13], f[14], f[15]}.join(
            ','));
    }
    return rows;
}

// The rows of log in the output of catalog events, in the form of FeatureRows.
QList<QByteArray> CatalogRowsOf(const QByteArray &events, const QString &log)
{
    std::map<qint64, QByteArray> byRecord;
    const QList<QByteArray> lines = events.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        if (f.size() != 19 || QString::fromUtf8(f[1]) != log)
            continue;
        byRecord[f[2].toLongLong()] =
            QList<QByteArray>{f[2], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[14], f[15], f[16]}.join(',');
    }
    QList<QByteArray> rows;
    for (const auto &[k, v] : byRecord)
        rows << v;
    return rows;
}

QList<QByteArray> CatalogRows(const QString &db, const QString &log)
{
    return CatalogRowsOf(RunCli({"catalog", "events", db}).Out, log);
}

// A connection of the test's own, named name, to the catalog db (a file or a URI); not
// yet opened.
QSqlDatabase Connection(const QString &db, const QString &name)
{
    if (!db.startsWith(QLatin1String("postgresql:"))) {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(db);
        return c;
    }
    const QUrl url(db);
    const QUrlQuery query(url);
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    c.setHostName(query.queryItemValue(QStringLiteral("host")));
    c.setUserName(query.queryItemValue(QStringLiteral("user")));
    c.setPassword(PgServer::Password());
    c.setDatabaseName(url.path().mid(1));
    return c;
}

// The first value of the first row of sql on the catalog db (a file or a URI): "done"
// without rows, null when it fails.
QVariant QueryOne(const QString &db, const QString &sql)
{
    QVariant value;
    const QString connection = QStringLiteral("query-one");
    {
        QSqlDatabase c = Connection(db, connection);
        if (c.open()) {
            QSqlQuery q(c);
            if (!q.exec(sql))
                qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            else if (q.next())
                value = q.value(0);
            else
                value = QStringLiteral("done");
        } else {
            qWarning("%s", qPrintable(c.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return value;
}

QByteArray WithStation(const QByteArray &countsCsv, const QString &station)
{
    TCounts c;
    AddLogCounts(c, station, countsCsv);
    return CountsCsv(c, countsCsv.contains(":00,"));
}

struct AddFigures {
    qint64 Records = -1, Read = -1, From = -1, Bytes = -1;
    bool Whole = false;
};
AddFigures Figures(const QByteArray &out)
{
    static const QRegularExpression re(QStringLiteral(
        "station .*, (\\d+) records; (\\d+) read from byte (\\d+) \\((\\d+) bytes\\)(, indexed whole)?"));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(out));
    AddFigures f;
    if (m.hasMatch()) {
        f.Records = m.captured(1).toLongLong();
        f.Read = m.captured(2).toLongLong();
        f.From = m.captured(3).toLongLong();
        f.Bytes = m.captured(4).toLongLong();
        f.Whole = !m.captured(5).isEmpty();
    }
    return f;
}

// The ways the reader of an add may read a log: line by line, and read ahead in blocks of
// a few lines, so that the block edges fall among the lines and records.
void ReadModes()
{
    QTest::addColumn<qint64>("block"); // 0: line by line
    QTest::addColumn<int>("threads");
}
const struct {
    const char *Name;
    qint64 Block;
    int Threads;
} kReadModes[] = {{"line by line", 0, 0},
                  {"64-byte blocks", 64, 1},
                  {"300-byte blocks on 2 threads", 300, 2},
                  {"4 KiB blocks on 3 threads", 4096, 3}};

// An event of the reader of an add in the columns of FeatureFigures.
QByteArray IndexRow(const TIndexedEvent &e)
{
    const TTraceFeatures &f = e.Features;
    const QDateTime start = QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addSecs(e.StartSeconds);
    const char *dir = e.Direction == 'U' ? "Up" : e.Direction == 'D' ? "Down" : e.Direction == 'E' ? "" : "Unkn";
    auto seconds = [](qint64 samples) {
        return QString::asprintf("%lld.%02lld", samples * 4 / 100, samples * 4 % 100).toLatin1();
    };
    QByteArray r = QByteArray::number(e.Record) + ',' + start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1()
                   + ',' + QByteArray::number(e.Channel) + ',' + dir + ',' + KindText(e.Kind).toLatin1() + ','
                   + (e.Finished ? '1' : '0');
    if (f.Failed)
        return r + ",,,";
    r += ',' + QByteArray::number(f.Samples) + ',' + seconds(f.Samples);
    if (f.Samples == 0)
        return r + ',';
    return r + ',' + QByteArray::number(f.PeakAbs) + ',' + QByteArray::number(f.Max) + ',' + QByteArray::number(f.Min)
           + ',' + seconds(f.PeakPos);
}

// FeatureRows, with the maximum, minimum and peak's time after them when there are samples.
QList<QByteArray> FeatureFigures(const QString &log)
{
    const CliResult r = RunCli({"features", log});
    QList<QByteArray> rows;
    const QList<QByteArray> lines = r.Out.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        if (f.size() < 13)
            continue;
        QList<QByteArray> keep{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[11]};
        if (!f[8].isEmpty())
            keep << f[8] << f[9] << f[12];
        rows << keep.join(',');
    }
    return rows;
}

// One pass of the reader of an add, line by line (block 0) or read ahead; the limits are
// put back afterwards. afterFirst runs when the first event has been handed on.
struct TIndexPass {
    bool Ok = false;
    QString Failure;
    QList<QByteArray> Rows;
    QList<QPair<qint64, qint64>> Where; // line and file position of each event
    qint64 BytesIndexed = 0, Lines = 0, Records = 0;
    TIndexResume Resume;
    QStringList Warnings;
};
TIndexPass IndexPass(const QString &log, const TIndexResume &from, qint64 block, int threads,
                     const std::function<void()> &afterFirst = {})
{
    struct TLimits {
        ~TLimits() { TDataFile::SetReadAheadLimits(TDataFile::ReadAheadMinSize, TDataFile::ReadAheadBlock); }
    } restore;
    if (block > 0)
        TDataFile::SetReadAheadLimits(0, block, threads);
    else
        TDataFile::SetReadAheadLimits(std::numeric_limits<qint64>::max(), TDataFile::ReadAheadBlock);
    TLogIndexer indexer;
    TIndexPass p;
    p.Ok = indexer.Run(
        log, from,
        [&](const TIndexedEvent &e) {
            p.Rows << IndexRow(e);
            p.Where << qMakePair(e.Line, e.FilePos);
            if (p.Rows.size() == 1 && afterFirst)
                afterFirst();
        },
        p.Failure);
    p.BytesIndexed = indexer.BytesIndexed();
    p.Lines = indexer.Lines();
    p.Records = indexer.Records();
    p.Resume = indexer.Resume();
    p.Warnings = indexer.Warnings();
    return p;
}

// The lines of a log by the reader's rules (CR LF or CR NUL ends a line; any other byte
// after a CR is text, with the CR), and the line number and end of each start record
// that no warning names.
qint64 ReaderLines(const QByteArray &log, const QStringList &warnings, QList<QPair<qint64, qint64>> &starts)
{
    qint64 lines = 0, from = 0;
    for (qint64 i = 0; i + 1 < log.size(); ++i) {
        if (log[i] != '\r')
            continue;
        if (log[i + 1] == '\n' || log[i + 1] == '\0') {
            const QString line = QString::fromLatin1(log.mid(from, i - from));
            ++lines;
            from = i + 2;
            if (line.startsWith(QLatin1String("S "))
                && std::none_of(warnings.begin(), warnings.end(), [&](const QString &w) { return w.contains(line); }))
                starts << qMakePair(lines, from);
        }
        ++i;
    }
    return lines;
}

// A log with the lines the viewer passes over or reads in its own way, and the warnings
// the reader gives for them.
QByteArray DamagedLog(QStringList &warnings)
{
    QByteArray log;
    qint64 lines = 0;
    auto add = [&](const QByteArray &bytes, qint64 n) {
        log += bytes;
        lines += n;
    };
    auto season = [&](int first, int count) { add(Season(first, count), Season(first, count).count('\n')); };
    season(0, 30);
    const QByteArray badDate = StartRecord("32/13/25 06:00:00", 1, 'U');
    add(badDate + "\r\n", 1);
    warnings << "Invalid date format in event " + QString::fromLatin1(badDate) + " at line " + QString::number(lines);
    season(30, 10);
    const QByteArray channel7 = StartRecord("01/06/25 06:00:00", '7', 'U');
    add(channel7 + "\r\n", 1);
    warnings << "Invalid event start record " + QString::fromLatin1(channel7) + " at line " + QString::number(lines);
    add("D " + QByteArray(300, 'A') + "\r\n", 1);
    warnings << QStringLiteral("Invalid file format: line longer than 255 characters in line %1").arg(lines);
    // Data lines ended by CR NUL, with a lone CR in them, and CR CR LF (the second CR is
    // text, so the finish record after it is part of the data line).
    add(StartRecord("01/06/25 06:10:00", 2, 'D')
            + QByteArrayLiteral("\r\nD AAQ1R2\r\0D AB\rCDBC\r\nD EF\r\r\nF 2\r\nD A4\r\nF 2\r\n"),
        6);
    season(40, 10);
    // No channel digit: it ends the open trace of every channel, which cannot be read on.
    add(StartRecord("01/06/25 07:00:00", 3, 'U') + "\r\nD b1c2\r\n", 2);
    const QByteArray noChannel = StartRecord("01/06/25 07:00:01", 'x', 'U');
    add(noChannel + "\r\nD b3\r\nF 3\r\n", 3);
    warnings << "Invalid event start record " + QString::fromLatin1(noChannel) + " at line "
                    + QString::number(lines - 2);
    season(50, 30);
    return log;
}
} // namespace

class tst_Catalog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void countsAreTheUnionOfTheLogs_data() { Backends(); }
    void countsAreTheUnionOfTheLogs();
    void overlappingDownloadCountedOnce_data() { Backends(); }
    void overlappingDownloadCountedOnce();
    void grownLogReadsOnlyNewBytes_data();
    void grownLogReadsOnlyNewBytes();
    void changedLogIndexedWhole_data();
    void changedLogIndexedWhole();
    void failedAddLeavesCatalog_data() { Backends(); }
    void failedAddLeavesCatalog();
    void concurrentAdds_data() { Backends(); }
    void concurrentAdds();
    void largeAddsAtOnce();
    void sideConnectionsRefused();
    void verdictsOfTheReview_data() { Backends(); }
    void verdictsOfTheReview();
    void viewsEqualCounts_data() { Backends(); }
    void viewsEqualCounts();
    void sizesOfStations_data() { Backends(); }
    void sizesOfStations();
    void eventFilters_data() { Backends(); }
    void eventFilters();
    void passwordNeverShown();
    void newerSchemaRefused();
    void suggestedPerStation_data() { Backends(); }
    void suggestedPerStation();
    void countsSuggested_data();
    void countsSuggested();
    void olderSchemaMigrated_data();
    void olderSchemaMigrated();
    void writeFailureInTheMiddle_data() { Backends(); }
    void writeFailureInTheMiddle();
    void damagedBlockReported();
    void badCatalogs_data();
    void badCatalogs();
    void readOnlyVerbsMakeNoCatalog_data();
    void readOnlyVerbsMakeNoCatalog();
    void readerReadsAsTheViewer_data();
    void readerReadsAsTheViewer();
    void readerResumesInsideATrace_data();
    void readerResumesInsideATrace();
    void readerFails_data();
    void readerFails();

private:
    void Backends();
    // A new empty catalog of the row's backend, or a skip.
    QString NewCatalog();
    // The log's folder is its station.
    QString Log(const QString &station, const QString &name, const QByteArray &bytes);

    TestFiles FFiles;
    PgServer FPg;
    QString FPgProblem;
    int FCatalogs = 0;
};

void tst_Catalog::initTestCase()
{
    QVERIFY2(QFileInfo::exists(qEnvironmentVariable("VARLUNE_CLI")), "VARLUNE_CLI names no program");
    FPgProblem = PgServer::Missing();
    if (FPgProblem.isEmpty() && !FPg.Start(FPgProblem))
        QFAIL(qPrintable(FPgProblem)); // the programs are there: a server that does not start is a fault
    qputenv("PGPASSWORD", PgServer::Password().toUtf8());
}

void tst_Catalog::cleanupTestCase()
{
    qunsetenv("PGPASSWORD");
}

void tst_Catalog::Backends()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgresql") << "postgresql";
}

QString tst_Catalog::NewCatalog()
{
    QFETCH(QString, backend);
    if (backend == QLatin1String("sqlite"))
        return FFiles.Path(QStringLiteral("catalog%1.db").arg(++FCatalogs));
    if (!FPgProblem.isEmpty())
        return QString();
    QString error;
    const QString uri = FPg.NewDatabase(error);
    if (uri.isEmpty())
        qWarning("%s", qPrintable(error));
    return uri;
}

#define NEW_CATALOG(db)                                                                                                \
    const QString db = NewCatalog();                                                                                   \
    if (db.isEmpty()) {                                                                                                \
        if (!FPgProblem.isEmpty())                                                                                     \
            QSKIP(qPrintable(FPgProblem));                                                                             \
        QFAIL("no catalog database");                                                                                  \
    }

QString tst_Catalog::Log(const QString &station, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(FFiles.Path(station));
    return QFileInfo(FFiles.Write(station + QLatin1Char('/') + name, bytes)).canonicalFilePath();
}

void tst_Catalog::countsAreTheUnionOfTheLogs()
{
    NEW_CATALOG(db);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString a = Log("Kelso-" + tag, "may1.lg2", Season(0, 80));
    const QString b = Log("Kelso-" + tag, "may9.lg2", Season(400, 50)); // days later: empty days between
    const QString c = Log("Ettrick-" + tag, "may.lg2", Season(90, 120));
    const CliResult add = RunCli({"catalog", "add", db, a, b, c});
    QCOMPARE(add.Status, 0);
    QVERIFY2(add.Err.isEmpty(), add.Err.constData());
    for (const char *by : {"day", "hour"}) {
        TCounts expected;
        AddLogCounts(expected, "Kelso-" + tag, RunCli({"counts", a, "--by", by}).Out);
        AddLogCounts(expected, "Kelso-" + tag, RunCli({"counts", b, "--by", by}).Out);
        AddLogCounts(expected, "Ettrick-" + tag, RunCli({"counts", c, "--by", by}).Out);
        const CliResult got = RunCli({"catalog", "counts", db, "--by", by});
        QCOMPARE(got.Status, 0);
        QCOMPARE(got.Out, CountsCsv(expected, QByteArray(by) == "hour"));
    }
    // One station alone, the option before the catalog.
    const CliResult one = RunCli({"catalog", "counts", "--station", "Ettrick-" + tag, db});
    QCOMPARE(one.Status, 0);
    QCOMPARE(one.Out, WithStation(RunCli({"counts", c}).Out, "Ettrick-" + tag));

    const CliResult logs = RunCli({"catalog", "logs", db});
    QCOMPARE(logs.Status, 0);
    const QList<QByteArray> rows = logs.Out.split('\n');
    QCOMPARE(rows.value(0), QByteArray("log,station,events,first,last,bytes_indexed"));
    QCOMPARE(rows.value(1), (c + ",Ettrick-" + tag + ",120,2025-05-03 13:30:00,2025-05-06 14:53:00,"
                             + QString::number(QFileInfo(c).size()))
                                .toUtf8());
    QCOMPARE(rows.size(), 5); // three logs, the header and the last line end
}

void tst_Catalog::overlappingDownloadCountedOnce()
{
    NEW_CATALOG(db);
    const QString whole = Log("whole", "season.lg2", Season(0, 100));
    const QString first = Log("Yair", "first.lg2", Season(0, 60));
    const QString second = Log("Yair", "second.lg2", Season(40, 60));
    QCOMPARE(RunCli({"catalog", "add", db, first, second}).Status, 0);
    for (const char *by : {"day", "hour"}) {
        const CliResult got = RunCli({"catalog", "counts", db, "--by", by});
        QCOMPARE(got.Out, WithStation(RunCli({"counts", whole, "--by", by}).Out, "Yair"));
    }
    const CliResult events = RunCli({"catalog", "events", db});
    QCOMPARE(events.Out.count('\n'), 101);
    // Each event once, listed with the first log that holds it.
    QCOMPARE(events.Out.count(first.toUtf8()), 60);
    QCOMPARE(events.Out.count(second.toUtf8()), 40);
    // Adding the first again changes nothing; re-indexing it whole keeps the events counted once.
    QCOMPARE(RunCli({"catalog", "add", db, first}).Status, 0);
    QCOMPARE(RunCli({"catalog", "add", db, first, "--station", "Yair2"}).Status, 0);
    QCOMPARE(RunCli({"catalog", "add", db, first, "--station", "Yair"}).Status, 0);
    QCOMPARE(RunCli({"catalog", "counts", db}).Out, WithStation(RunCli({"counts", whole}).Out, "Yair"));
    QCOMPARE(RunCli({"catalog", "events", db}).Out.count('\n'), 101);
}

void tst_Catalog::grownLogReadsOnlyNewBytes_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("events");
    // Stored a few thousand to a block: the larger log is taken up within a later block.
    for (const char *backend : {"sqlite", "postgresql"})
        for (const int events : {300, 17001})
            QTest::addRow("%s %d events", backend, events) << backend << events;
}

void tst_Catalog::grownLogReadsOnlyNewBytes()
{
    NEW_CATALOG(db);
    QFETCH(int, events);
    const QByteArray full = Season(0, events);
    // Cut inside an event's trace, before its finish record: the catalog must take up
    // that trace again once the rest is there.
    const QByteArray head = Season(0, events - 99);
    const qsizetype cut = head.lastIndexOf("F ");
    QVERIFY(cut > 0);
    const QString log = Log("Tweed", "growing.lg2", full.left(cut));
    const CliResult first = RunCli({"catalog", "add", db, log});
    QCOMPARE(first.Status, 0);
    QCOMPARE(Figures(first.Out).Records, events - 99);
    QCOMPARE(CatalogRows(db, log), FeatureRows(log));

    QVERIFY(FFiles.Write("Tweed/growing.lg2", full).size());
    const CliResult again = RunCli({"catalog", "add", db, log});
    QCOMPARE(again.Status, 0);
    const AddFigures f = Figures(again.Out);
    QVERIFY(!f.Whole);
    QCOMPARE(f.Records, events);
    // From the start of the open trace's event on, not from the start of the log.
    QVERIFY2(f.From > cut - 400 && f.From <= cut, again.Out.constData());
    QCOMPARE(f.Bytes, qint64(full.size()) - f.From);
    QCOMPARE(f.Read, 100);
    const QList<QByteArray> whole = FeatureRows(log);
    QCOMPARE(CatalogRows(db, log), whole);
    QCOMPARE(RunCli({"catalog", "counts", db, "--by", "hour"}).Out,
             WithStation(RunCli({"counts", log, "--by", "hour"}).Out, "Tweed"));

    // Nothing new: nothing read, and said so.
    const CliResult same = RunCli({"catalog", "add", db, log});
    QCOMPARE(same.Status, 0);
    QVERIFY2(same.Out.endsWith(QByteArray::number(events) + " records; unchanged since it was last added\n"),
             same.Out.constData());
    QCOMPARE(CatalogRows(db, log), whole);
}

void tst_Catalog::changedLogIndexedWhole_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QByteArray>("after");
    const QByteArray before = Season(0, 150);
    QByteArray changedHead = before;
    changedHead[changedHead.indexOf("D ") + 2] = char(changedHead[changedHead.indexOf("D ") + 2] ^ 0x01);
    for (const char *backend : {"sqlite", "postgresql"}) {
        QTest::addRow("%s shrunk", backend) << backend << Season(0, 90);
        QTest::addRow("%s head changed", backend) << backend << changedHead;
        QTest::addRow("%s replaced by a longer log", backend) << backend << Season(7, 200);
    }
}

void tst_Catalog::changedLogIndexedWhole()
{
    QFETCH(QByteArray, after);
    NEW_CATALOG(db);
    const QString log = Log("Teviot", "log.lg2", Season(0, 150));
    QCOMPARE(RunCli({"catalog", "add", db, log}).Status, 0);
    QVERIFY(FFiles.Write("Teviot/log.lg2", after).size());
    const CliResult r = RunCli({"catalog", "add", db, log});
    QCOMPARE(r.Status, 0);
    QVERIFY2(Figures(r.Out).Whole, r.Out.constData());
    QCOMPARE(CatalogRows(db, log), FeatureRows(log));
    QCOMPARE(RunCli({"catalog", "counts", db}).Out, WithStation(RunCli({"counts", log}).Out, "Teviot"));
}

void tst_Catalog::failedAddLeavesCatalog()
{
    NEW_CATALOG(db);
    const QByteArray good = Season(0, 100);
    const QString log = Log("Gala", "log.lg2", good);
    QCOMPARE(RunCli({"catalog", "add", db, log}).Status, 0);
    const QByteArray events = RunCli({"catalog", "events", db}).Out;
    const QByteArray logs = RunCli({"catalog", "logs", db}).Out;
    const QByteArray counts = RunCli({"catalog", "counts", db}).Out;

    // Grown by events and then a line the viewer cannot read: the load stops there.
    const QByteArray more = Season(100, 50);
    QVERIFY(FFiles.Write("Gala/log.lg2", good + more + "X broken\r\n" + Season(150, 5)).size());
    const QString missing = FFiles.Path("Gala/none.lg2");
    const CliResult r = RunCli({"catalog", "add", db, log, missing});
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.contains("Invalid file format"), r.Err.constData());
    QVERIFY2(r.Err.contains("not found"), r.Err.constData());
    QCOMPARE(RunCli({"catalog", "events", db}).Out, events);
    QCOMPARE(RunCli({"catalog", "logs", db}).Out, logs);
    QCOMPARE(RunCli({"catalog", "counts", db}).Out, counts);
    // Nothing of the failed add is left in the tables either.
    QCOMPARE(QueryOne(db, QStringLiteral("SELECT COUNT(*) FROM event_blocks WHERE log_id < 0")).toInt(), 0);
    QCOMPARE(QueryOne(db, QStringLiteral("SELECT SUM(events) FROM event_blocks")).toInt(), 100);

    // Mended, the log is taken whole as it is.
    QVERIFY(FFiles.Write("Gala/log.lg2", good + more).size());
    QCOMPARE(RunCli({"catalog", "add", db, log}).Status, 0);
    QCOMPARE(CatalogRows(db, log), FeatureRows(log));
    QCOMPARE(RunCli({"catalog", "counts", db, "--by", "hour"}).Out,
             WithStation(RunCli({"counts", log, "--by", "hour"}).Out, "Gala"));
}

void tst_Catalog::concurrentAdds()
{
    NEW_CATALOG(db);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString whole = Log("whole-" + tag, "all.lg2", Season(0, 400));
    QStringList logs;
    for (int i = 0; i < 4; ++i) // overlapping downloads of one station
        logs << Log("Leader-" + tag, QStringLiteral("part%1.lg2").arg(i), Season(i * 90, 130));
    const QString other = Log("Ale-" + tag, "ale.lg2", Season(1000, 200));
    logs << other << logs[0];
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const QString &l : logs) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(qEnvironmentVariable("VARLUNE_CLI"), {"catalog", "add", db, l});
    }
    for (auto &p : runs) {
        QVERIFY(p->waitForFinished(50000));
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, p->readAllStandardError().constData());
    }
    TCounts expected;
    AddLogCounts(expected, "Ale-" + tag, RunCli({"counts", other}).Out);
    AddLogCounts(expected, "Leader-" + tag, RunCli({"counts", whole}).Out);
    QCOMPARE(RunCli({"catalog", "counts", db}).Out, CountsCsv(expected, false));
    QCOMPARE(RunCli({"catalog", "events", db}).Out.count('\n'), 1 + 400 + 200);
}

// PostgreSQL writes a large log on side connections: two such adds at once keep each
// other's rows; rows an add left when it died go with the next add, and rows an add still
// running holds (its lock taken) stay.
void tst_Catalog::largeAddsAtOnce()
{
    if (!FPgProblem.isEmpty())
        QSKIP(qPrintable(FPgProblem));
    QString error;
    const QString db = FPg.NewDatabase(error);
    QVERIFY2(!db.isEmpty(), qPrintable(error));
    const QString small = Log("Lyne", "s.lg2", Season(0, 10));
    QCOMPARE(RunCli({"catalog", "add", db, small}).Status, 0);
    // What a killed add leaves (-999) and what a running one holds (-777): rows under a
    // negated id, with a body that is no block, which would fail any read of it.
    for (const char *id : {"-999", "-777"})
        QVERIFY(!QueryOne(db, QStringLiteral("INSERT INTO event_blocks (log_id, first_record, station, lo_s, hi_s, "
                                             "events, body) VALUES (%1, 1, 'Eden', 0, 9000000000, 5, 'AQ==')")
                                  .arg(QLatin1String(id)))
                     .isNull());
    {
        QSqlDatabase running = Connection(db, QStringLiteral("running"));
        QVERIFY(running.open());
        QSqlQuery hold(running);
        QVERIFY(hold.exec(QStringLiteral("BEGIN")));
        QVERIFY(hold.exec(QStringLiteral("SELECT pg_advisory_xact_lock(3, 777)")));

        const QString a = Log("Eden", "a.lg2", Season(0, 20000));
        const QString b = Log("Esk", "b.lg2", Season(50000, 20000));
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QString &l : {a, b}) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->start(qEnvironmentVariable("VARLUNE_CLI"), {"catalog", "add", db, l});
        }
        for (auto &p : runs) {
            QVERIFY(p->waitForFinished(50000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     p->readAllStandardError().constData());
        }
        QCOMPARE(QueryOne(db, QStringLiteral("SELECT COUNT(*) FROM event_blocks WHERE log_id < 0")).toInt(), 1);
        QCOMPARE(QueryOne(db, QStringLiteral("SELECT MIN(log_id) FROM event_blocks")).toInt(), -777);
        TCounts expected;
        AddLogCounts(expected, "Eden", RunCli({"counts", a, "--by", "hour"}).Out);
        AddLogCounts(expected, "Esk", RunCli({"counts", b, "--by", "hour"}).Out);
        AddLogCounts(expected, "Lyne", RunCli({"counts", small, "--by", "hour"}).Out);
        QCOMPARE(RunCli({"catalog", "counts", db, "--by", "hour"}).Out, CountsCsv(expected, true));
        const QByteArray events = RunCli({"catalog", "events", db}).Out;
        QCOMPARE(CatalogRowsOf(events, a), FeatureRows(a));
        QCOMPARE(CatalogRowsOf(events, b), FeatureRows(b));
        QVERIFY(hold.exec(QStringLiteral("COMMIT")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("running"));
    // Its add over, the next add takes them away.
    QCOMPARE(RunCli({"catalog", "add", db, Log("Lyne", "t.lg2", Season(20, 10))}).Status, 0);
    QCOMPARE(QueryOne(db, QStringLiteral("SELECT COUNT(*) FROM event_blocks WHERE log_id < 0")).toInt(), 0);
}

// A server that takes no more connections of the user: the add's own connection writes
// every block.
void tst_Catalog::sideConnectionsRefused()
{
    if (!FPgProblem.isEmpty())
        QSKIP(qPrintable(FPgProblem));
    QString error;
    const QString db = FPg.NewDatabase(error);
    QVERIFY2(!db.isEmpty(), qPrintable(error));
    const QString name = QUrl(db).path().mid(1);
    // A user of its own, with the test's password, allowed one connection.
    QVERIFY(
        !QueryOne(db,
                  QStringLiteral("CREATE ROLE lone LOGIN CONNECTION LIMIT 1 PASSWORD '%1'").arg(PgServer::Password()))
             .isNull());
    QVERIFY(!QueryOne(db, QStringLiteral("ALTER DATABASE %1 OWNER TO lone").arg(name)).isNull());
    const QString lone = QStringLiteral("postgresql:///%1?host=%2&user=lone").arg(name, FPg.SocketDir());
    const QString log = Log("Ale", "big.lg2", Season(0, 20000));
    const CliResult r = RunCli({"catalog", "add", lone, log});
    QCOMPARE(r.Status, 0);
    QVERIFY2(r.Err.isEmpty(), r.Err.constData());
    QCOMPARE(CatalogRows(lone, log), FeatureRows(log));
    QCOMPARE(QueryOne(db, QStringLiteral("SELECT COUNT(*) FROM event_blocks WHERE log_id < 0")).toInt(), 0);
}

void tst_Catalog::verdictsOfTheReview()
{
    NEW_CATALOG(db);
    const QString log = Log("Ettrick", "rev.lg2", Season(0, 40));
    const QString second = Log("Ettrick", "rev2.lg2", Season(20, 40));
    // Record 1 is an up fish, 2 a down fish (line 1 and 4 of the log).
    const QList<QByteArray> lines = Season(0, 40).split('\n');
    int line2 = 0;
    for (int i = 1, seen = 0; i <= lines.size(); ++i)
        if (lines[i - 1].startsWith("S ") && ++seen == 2)
            line2 = i;
    const QByteArray review = CrLf({"record,line,verdict,note", "1,1,down,",
                                    "2," + QByteArray::number(line2) + ",not-fish,", "3,999,up,wrong line"});
    FFiles.Write("Ettrick/rev.lg2.review.csv", review);
    const CliResult add = RunCli({"catalog", "add", db, log, second});
    QCOMPARE(add.Status, 0);
    QVERIFY2(add.Err.contains("record 3"), add.Err.constData());
    // The same verdicts on one log that holds both downloads.
    const QString whole = Log("whole", "w.lg2", Season(0, 60));
    FFiles.Write("whole/w.lg2.review.csv", review);
    QCOMPARE(RunCli({"catalog", "counts", db, "--verified"}).Out,
             WithStation(RunCli({"counts", whole, "--verified"}).Out, "Ettrick"));
    QCOMPARE(RunCli({"catalog", "counts", db, "--verified", "--by", "hour"}).Out,
             WithStation(RunCli({"counts", whole, "--verified", "--by", "hour"}).Out, "Ettrick"));
    QVERIFY(RunCli({"catalog", "counts", db, "--verified"}).Out != RunCli({"catalog", "counts", db}).Out);
    const QByteArray events = RunCli({"catalog", "events", db}).Out;
    QVERIFY2(events.contains(",1,1,2025-05-01 06:00:00,1,Up,Dummy,1,3,0.12,"), events.constData());
    QVERIFY(events.contains(",down,,"));
    QVERIFY(events.contains(",not-fish,,"));
    const CliResult unreviewed = RunCli({"catalog", "events", db, "--unreviewed"});
    QCOMPARE(unreviewed.Out.count('\n'), 1 + 60 - 2);

    // A verdict given with the catalog named is in the catalog at once, species and all.
    qputenv("VARLUNE_CATALOG", db.toUtf8());
    const CliResult given = RunCli({"verdict", log, "5", "up", "--species", "sea trout"});
    qunsetenv("VARLUNE_CATALOG");
    QCOMPARE(given.Status, 0);
    QVERIFY2(given.Err.isEmpty(), given.Err.constData());
    QCOMPARE(RunCli({"catalog", "events", db, "--unreviewed"}).Out.count('\n'), 1 + 60 - 3);
    QVERIFY(RunCli({"catalog", "events", db}).Out.contains(",up,sea trout,"));
    // A catalog that cannot be reached: the verdict stands, and the status says the rest.
    qputenv("VARLUNE_CATALOG", "/nonexistent/folder/c.db");
    const CliResult unreachable = RunCli({"verdict", log, "6", "down"});
    qunsetenv("VARLUNE_CATALOG");
    QCOMPARE(unreachable.Status, 1);
    QVERIFY2(unreachable.Err.contains("not updated"), unreachable.Err.constData());
    QVERIFY(ReadAll(log + ".review.csv").contains("\r\n6,"));

    // The review file is the source: a verdict taken back there is taken back by the next add.
    FFiles.Write("Ettrick/rev.lg2.review.csv", CrLf({"record,line,verdict,note", "1,1,down,"}));
    QCOMPARE(RunCli({"catalog", "add", db, log}).Status, 0);
    QCOMPARE(RunCli({"catalog", "events", db, "--unreviewed"}).Out.count('\n'), 1 + 60 - 1);
}

void tst_Catalog::eventFilters()
{
    NEW_CATALOG(db);
    const QString log = Log("Tweed", "f.lg2", Season(0, 120));
    QCOMPARE(RunCli({"catalog", "add", db, log}).Status, 0);
    const QList<QByteArray> all = FeatureRows(log);
    auto expect = [&](const std::function<bool(const QList<QByteArray> &)> &keep) {
        int n = 0;
        for (const QByteArray &r : all)
            n += keep(r.split(',')) ? 1 : 0;
        return n;
    };
    auto got = [&](const QStringList &filters) {
        const CliResult r = RunCli(QStringList{"catalog", "events", db} + filters);
        return r.Status == 0 ? int(r.Out.count('\n')) - 1 : -1;
    };
    QCOMPARE(got({"--channel", "2"}), expect([](const auto &f) { return f[2] == "2"; }));
    QCOMPARE(got({"--kind", "fish", "--direction", "down"}),
             expect([](const auto &f) { return f[4] == "Fish" && f[3] == "Down"; }));
    // Up is every fish the counts take as Up: any letter but D.
    QCOMPARE(got({"--direction", "up"}), expect([](const auto &f) { return f[4] == "Fish" && f[3] != "Down"; }));
    QCOMPARE(got({"--kind", "dummy"}), expect([](const auto &f) { return f[4] == "Dummy"; }));
    QCOMPARE(got({"--from", "2025-05-01 12:10:00", "--to", "2025-05-02 06:00:00", "--station", "Tweed"}),
             expect([](const auto &f) { return f[1] >= "2025-05-01 12:10:00" && f[1] <= "2025-05-02 06:00:00"; }));
    QCOMPARE(got({"--station", "Teviot"}), 0);
    QCOMPARE(RunCli({"catalog", "events", db, "--from", "2025-05-01"}).Status, 2);
    QCOMPARE(RunCli({"catalog", "events", db, "--channel", "5"}).Status, 2);
}

// Every row of sql on db, fields joined by commas (dates as YYYY-MM-DD).
QList<QByteArray> QueryRows(const QString &db, const QString &sql)
{
    QList<QByteArray> rows;
    const QString connection = QStringLiteral("query-rows");
    {
        QSqlDatabase c = Connection(db, connection);
        if (c.open()) {
            QSqlQuery q(c);
            if (!q.exec(sql))
                qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            while (q.next()) {
                QStringList f;
                for (int k = 0; k < q.record().count(); ++k) {
                    const QVariant v = q.value(k);
                    f << (v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString());
                }
                rows << f.join(QLatin1Char(',')).toUtf8();
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

// The log with signal sizes of many values, 0 to 129, in its start records.
QByteArray WithSignalSizes(QByteArray log)
{
    int k = 0;
    for (qsizetype at = 0; at < log.size(); at = log.indexOf('\n', at) + 1) {
        if (log.mid(at, 2) == "S ")
            log.replace(at + 28, 3, QByteArray::number((k++ * 37) % 130).rightJustified(3, ' '));
        if (log.indexOf('\n', at) < 0)
            break;
    }
    return log;
}

void tst_Catalog::viewsEqualCounts()
{
    NEW_CATALOG(db);
    // Two stations; one with days without events between its first and its last.
    const QString a = Log("Tweed", "a.lg2", Season(0, 40) + Season(200, 40));
    const QString b = Log("Teviot", "b.lg2", Season(10, 60));
    FFiles.Write("Tweed/a.lg2.review.csv", CrLf({"record,line,verdict", "1,1,down"}));
    QCOMPARE(RunCli({"catalog", "add", db, a, b}).Status, 0);
    for (const bool verified : {false, true}) {
        const QByteArray counts = RunCli(verified ? QStringList{"catalog", "counts", db, "--verified"}
                                                  : QStringList{"catalog", "counts", db})
                                      .Out;
        const QString figures = verified ? QStringLiteral("verified_up, verified_down, verified_net")
                                         : QStringLiteral("up, down, net");
        const QList<QByteArray> rows = QueryRows(
            db, QStringLiteral("SELECT day, station, channel, %1, events, dummies FROM daily_counts ORDER BY station, "
                               "day, channel")
                    .arg(figures));
        QCOMPARE(QByteArray("period,station,channel,up,down,net,events,dummies\n") + rows.join('\n') + '\n', counts);
        QVERIFY(rows.size() > 4 * 8);
    }
    // The guide's example: fish up per day at a station in a month.
    const QList<QByteArray> may = QueryRows(
        db, QStringLiteral("SELECT day, SUM(up) AS up FROM daily_counts WHERE station = 'Tweed' AND day BETWEEN "
                           "'2025-05-01' AND '2025-05-31' GROUP BY day ORDER BY day"));
    std::map<QByteArray, int> up;
    for (const QByteArray &line : RunCli({"catalog", "counts", db, "--station", "Tweed"}).Out.split('\n').mid(1))
        if (!line.isEmpty())
            up[line.split(',')[0]] += line.split(',')[3].toInt();
    QList<QByteArray> want;
    for (const auto &[day, n] : up)
        want << day + ',' + QByteArray::number(n);
    QCOMPARE(may, want);
    QVERIFY(may.contains("2025-05-05,0")); // a day without events is there
}

void tst_Catalog::sizesOfStations()
{
    NEW_CATALOG(db);
    const QString a = Log("Tweed", "a.lg2", WithSignalSizes(Season(0, 120)));
    const QString b = Log("Teviot", "b.lg2", WithSignalSizes(Season(40, 100)));
    QCOMPARE(RunCli({"catalog", "add", db, a, b}).Status, 0);
    CliResult set = RunCli({"catalog", "settings", db, "--station", "Tweed", "size.bounds=20,50"});
    QCOMPARE(set.Status, 0);
    QCOMPARE(set.Out, QByteArray("station,key,value\nTweed,size.bounds,\"20,50\"\n"));
    QCOMPARE(QueryRows(db, QStringLiteral("SELECT station, key, value FROM station_settings")),
             (QList<QByteArray>{"Tweed,size.bounds,20,50"}));
    auto withStation = [](const QByteArray &csv, const QByteArray &station) {
        const QList<QByteArray> lines = csv.split('\n');
        QByteArray out;
        for (int i = 1; i < lines.size(); ++i)
            if (!lines[i].isEmpty())
                out += lines[i].left(lines[i].indexOf(',') + 1) + station + ',' + lines[i].mid(lines[i].indexOf(',') + 1) + '\n';
        return out;
    };
    // Each station's own bounds (Teviot the default ones), in station order.
    for (const QStringList &options : {QStringList{}, QStringList{"--by", "season", "--of", "peak"}}) {
        const CliResult sizes = RunCli(QStringList{"catalog", "sizes", db} + options);
        QCOMPARE(sizes.Status, 0);
        QCOMPARE(sizes.Out, "period,station,channel,class,up,down,net\n" +
                                withStation(RunCli(QStringList{"sizes", b} + options).Out, "Teviot") +
                                withStation(RunCli(QStringList{"sizes", a, "--bounds", "20,50"} + options).Out, "Tweed"));
    }
    const CliResult given = RunCli({"catalog", "sizes", db, "--station", "Tweed", "--bounds", "60"});
    QCOMPARE(given.Out, "period,station,channel,class,up,down,net\n" +
                            withStation(RunCli({"sizes", a, "--bounds", "60"}).Out, "Tweed"));
    // A setting taken away; a bad one refused.
    QCOMPARE(RunCli({"catalog", "settings", db, "--station", "Tweed", "size.bounds="}).Out,
             QByteArray("station,key,value\n"));
    QCOMPARE(RunCli({"catalog", "settings", db, "--station", "Tweed", "size.bounds=9,3"}).Status, 2);
    QCOMPARE(RunCli({"catalog", "settings", db, "size.bounds=9"}).Status, 2);
}

void tst_Catalog::passwordNeverShown()
{
    if (!FPgProblem.isEmpty())
        QSKIP(qPrintable(FPgProblem));
    QString error;
    const QString uri = FPg.NewDatabase(error);
    QVERIFY2(!uri.isEmpty(), qPrintable(error));
    const QString log = Log("Kale", "k.lg2", Season(0, 10));
    const QByteArray password = PgServer::Password().toUtf8();
    qunsetenv("PGPASSWORD");
    struct Restore {
        ~Restore() { qputenv("PGPASSWORD", PgServer::Password().toUtf8()); }
    } restore;
    const QString name = uri.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('/'), -1);
    const QString withPassword =
        QStringLiteral("postgresql://%1:%2@/%3?host=%4").arg(PgServer::User(), password, name, FPg.SocketDir());
    const CliResult ok = RunCli({"catalog", "add", withPassword, log});
    QCOMPARE(ok.Status, 0);
    QVERIFY(!ok.Out.contains(password) && !ok.Err.contains(password));

    for (const QString &bad :
         {QStringLiteral("postgresql://%1:Wrong-Pw-77@/%2?host=%3").arg(PgServer::User(), name, FPg.SocketDir()),
          QStringLiteral("postgresql:///%2?host=%3&user=%1&password=Wrong-Pw-77")
              .arg(PgServer::User(), name, FPg.SocketDir()),
          QStringLiteral("postgresql://%1:Wrong-Pw-77@/nosuchdb?host=%2").arg(PgServer::User(), FPg.SocketDir())}) {
        const CliResult r = RunCli({"catalog", "logs", bad});
        QCOMPARE(r.Status, 1);
        QVERIFY2(!r.Out.contains("Wrong-Pw-77") && !r.Err.contains("Wrong-Pw-77"), r.Err.constData());
        QVERIFY2(r.Err.contains("cannot open the catalog"), r.Err.constData());
    }
    // Without any password the server refuses, and says so.
    const CliResult none = RunCli({"catalog", "logs", uri});
    QCOMPARE(none.Status, 1);
}

void tst_Catalog::newerSchemaRefused()
{
    const QString db = FFiles.Path("newer.db");
    QCOMPARE(RunCli({"catalog", "settings", db}).Status, 0);
    {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        c.setDatabaseName(db);
        QVERIFY(c.open());
        QSqlQuery q(c);
        QVERIFY(q.exec(QStringLiteral("UPDATE catalog_version SET version = 99")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    const CliResult r = RunCli({"catalog", "add", db, Log("Kale", "n.lg2", Season(0, 3))});
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.contains("made by a newer version of this program (schema 99"), r.Err.constData());
}

// The tables an earlier version made: a row per event; schema 2 had no daily counts and
// kept SQLite's hourly ones with row ids.
QStringList EarlierTables(bool pg, int version)
{
    const QString events = QStringLiteral(
        "CREATE TABLE log_events (log_id BIGINT NOT NULL, record BIGINT NOT NULL, line BIGINT NOT NULL, "
        "file_pos BIGINT NOT NULL, station TEXT NOT NULL, start_s BIGINT NOT NULL, channel SMALLINT NOT NULL, "
        "direction SMALLINT NOT NULL, kind SMALLINT NOT NULL, finished SMALLINT NOT NULL, samples INTEGER NOT NULL, "
        "nth INTEGER NOT NULL, max_value SMALLINT, min_value SMALLINT, peak_abs SMALLINT, peak_pos INTEGER, "
        "fish SMALLINT NOT NULL, canonical SMALLINT NOT NULL, verdict TEXT NOT NULL DEFAULT '', "
        "species TEXT NOT NULL DEFAULT '', verdict_seq BIGINT NOT NULL DEFAULT 0, "
        "event_verdict TEXT NOT NULL DEFAULT '', event_species TEXT NOT NULL DEFAULT '', vfish SMALLINT NOT NULL, "
        "PRIMARY KEY (log_id, record))");
    const QString counts = QStringLiteral(
        "(station TEXT NOT NULL, %1 BIGINT NOT NULL, channel SMALLINT NOT NULL, up INTEGER NOT NULL, down INTEGER NOT "
        "NULL, vup INTEGER NOT NULL, vdown INTEGER NOT NULL, events INTEGER NOT NULL, dummies INTEGER NOT NULL, "
        "PRIMARY KEY (station, %1, channel))");
    const QString noRowId = !pg && version >= 3 ? QStringLiteral(" WITHOUT ROWID") : QString();
    QStringList t{
        QStringLiteral("CREATE TABLE catalog_version (version INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE logs (id %1 PRIMARY KEY, path TEXT NOT NULL UNIQUE, station TEXT NOT NULL, "
                       "size BIGINT NOT NULL, head_bytes BIGINT NOT NULL, head_hash TEXT NOT NULL, bytes_indexed "
                       "BIGINT NOT NULL, lines BIGINT NOT NULL, records BIGINT NOT NULL, resume_offset BIGINT NOT "
                       "NULL, resume_line BIGINT NOT NULL, resume_record BIGINT NOT NULL)")
            .arg(pg ? QStringLiteral("BIGSERIAL") : QStringLiteral("INTEGER")),
        events + (pg ? QString() : QStringLiteral(" WITHOUT ROWID")),
        QStringLiteral("CREATE INDEX log_events_station ON log_events (station, start_s, channel)"),
        QStringLiteral("CREATE TABLE counts_hourly ") + counts.arg(QStringLiteral("hour_key")) + noRowId,
    };
    if (version >= 3)
        t << QStringLiteral("CREATE TABLE counts_daily ") + counts.arg(QStringLiteral("day_key")) + noRowId;
    return t;
}

// Two stations of labelled logs with every sixth record's truth as its verdict, and one
// with too few verdicts: each of the two learns from its own, every event gets a
// suggestion that mostly agrees with the truth, and the third is refused by name.
void tst_Catalog::suggestedPerStation()
{
    NEW_CATALOG(db);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const TLabelled a = Labelled(FFiles, 1500, 41, 6, 3, tag + QStringLiteral("-A/"));
    const TLabelled b = Labelled(FFiles, 1500, 42, 6, 3, tag + QStringLiteral("-B/"));
    const TLabelled c = Labelled(FFiles, 400, 43, 40, 3, tag + QStringLiteral("-C/"));
    QCOMPARE(RunCli({"catalog", "add", db, a.Log, b.Log, c.Log}).Status, 0);
    const QString stationA = tag + QStringLiteral("-A"), stationC = tag + QStringLiteral("-C");

    const CliResult few = RunCli({"catalog", "suggest", db, "--station", stationC});
    QCOMPARE(few.Status, 1);
    QVERIFY2(
        few.Err.contains(QStringLiteral("station %1: 10 verdicts of up, down or not-fish: a model needs at least 20")
                             .arg(stationC)
                             .toUtf8()),
        few.Err.constData());

    const CliResult r = RunCli({"catalog", "suggest", db});
    QCOMPARE(r.Status, 1); // station C again
    QVERIFY(r.Out.contains(stationA.toUtf8() + ",250,1500\n"));
    QVERIFY(r.Out.contains(tag.toUtf8() + "-B,250,1500\n"));
    const QByteArray events = RunCli({"catalog", "events", db}).Out;
    std::map<QString, const TLabelled *> byLog{{QFileInfo(a.Log).canonicalFilePath(), &a},
                                               {QFileInfo(b.Log).canonicalFilePath(), &b},
                                               {QFileInfo(c.Log).canonicalFilePath(), &c}};
    int others = 0, agreed = 0, suggested = 0;
    const QList<QByteArray> lines = events.split('\n');
    QVERIFY(lines[0].endsWith(",ghost_of,suggestion,confidence"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        if (f.size() != 19)
            continue;
        const TLabelled *l = byLog.at(QString::fromUtf8(f[1]));
        if (l == &c) {
            QCOMPARE(f[17], QByteArray()); // nothing stored for C
            continue;
        }
        ++suggested;
        QVERIFY(f[17] == "up" || f[17] == "down" || f[17] == "not-fish");
        QCOMPARE(f[18].size(), 5);
        if (f[12].isEmpty()) {
            ++others;
            agreed += f[17] == l->Truth.at(f[2].toInt())[1];
        }
    }
    QCOMPARE(suggested, 3000);
    QCOMPARE(others, 2500);
    QVERIFY2(agreed >= others * 95 / 100, qPrintable(QStringLiteral("%1 of %2").arg(agreed).arg(others)));
    // Learned again from the same verdicts: the same suggestions.
    QCOMPARE(RunCli({"catalog", "suggest", db, "--station", stationA}).Status, 0);
    QCOMPARE(RunCli({"catalog", "events", db}).Out, events);

    // One station's verdicts train a model and are cross-validated.
    const QString model = FFiles.Path(tag + QStringLiteral("-model.json"));
    QCOMPARE(RunCli({"train", model, "--catalog", db, "--station", stationA}).Status, 0);
    QVERIFY(ReadAll(model).contains("varlune_verdicts"));
    const CliResult report = RunCli({"suggest", "--report", "--catalog", db, "--station", stationA});
    QCOMPARE(report.Status, 0);
    QVERIFY2(report.Out.startsWith("verdicts: 250 ("), report.Out.constData());
    QCOMPARE(RunCli({"train", model, "--catalog", db, "--station", stationC}).Status, 1);
}

void tst_Catalog::countsSuggested_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("confidence");
    QTest::addColumn<QByteArray>("want");
    for (const char *backend : {"sqlite", "postgresql"}) {
        // ch1: a dummy, an unsure verdict suggested not-fish at 0.92, an up suggested down
        // at 0.5; ch2: an event suggested up at 0.97; ch3: a down suggested up at 0.95;
        // ch4: an up given down (suggested up at 0.99).
        QTest::addRow("%s default", backend)
            << backend << QString() << QByteArray("1,1,0,1,0,1\n2,1,0,1,1,0\n3,1,0,1,0,0\n4,0,1,-1,0,0\n");
        QTest::addRow("%s 0.96", backend) << backend << QStringLiteral("0.96")
                                          << QByteArray("1,2,0,2,0,1\n2,1,0,1,1,0\n3,0,1,-1,0,0\n4,0,1,-1,0,0\n");
    }
}

// catalog counts --suggested against a hand-made table of verdicts and stored suggestions.
void tst_Catalog::countsSuggested()
{
    NEW_CATALOG(db);
    QFETCH(QString, confidence);
    QFETCH(QByteArray, want);
    const QString station = QStringLiteral("Hand-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    const QString log = Log(station, "h.lg2", Season(0, 6));
    QCOMPARE(RunCli({"verdict", log, "2", "down"}).Status, 0);
    QCOMPARE(RunCli({"verdict", log, "5", "unsure"}).Status, 0);
    QCOMPARE(RunCli({"catalog", "add", db, log}).Status, 0);
    const QString id = QueryOne(db, QStringLiteral("SELECT id FROM logs")).toString();
    for (const auto &[record, suggestion, permille] : std::vector<std::tuple<int, const char *, int>>{
             {2, "up", 990}, {3, "up", 950}, {4, "up", 970}, {5, "not-fish", 920}, {6, "down", 500}})
        QCOMPARE(QueryOne(db, QStringLiteral("INSERT INTO suggestions (log_id, record, station, suggestion, permille) "
                                             "VALUES (%1, %2, '%3', '%4', %5)")
                                  .arg(id)
                                  .arg(record)
                                  .arg(station, QLatin1String(suggestion))
                                  .arg(permille))
                     .toString(),
                 QStringLiteral("done"));
    QStringList args{"catalog", "counts", db, "--suggested"};
    if (!confidence.isEmpty())
        args << "--min-confidence" << confidence;
    const CliResult r = RunCli(args);
    QCOMPARE(r.Status, 0);
    QByteArray expected = "period,station,channel,up,down,net,events,dummies\n";
    for (const QByteArray &row : want.split('\n'))
        if (!row.isEmpty())
            expected += "2025-05-01," + station.toUtf8() + ',' + row + '\n';
    QCOMPARE(r.Out, expected);
    QCOMPARE(RunCli({"catalog", "counts", db, "--suggested", "--verified"}).Status, 2);
}

void tst_Catalog::olderSchemaMigrated_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("version");
    for (const char *backend : {"sqlite", "postgresql"})
        for (const int version : {2, 3})
            QTest::addRow("%s schema %d", backend, version) << backend << version;
}

// A catalog an earlier version wrote of two overlapping downloads with verdicts in both
// (tests/data/catalog-schema3, the earlier program's rows as they were): opened, it lists
// and counts what a catalog made now of the same logs does, and takes new logs.
void tst_Catalog::olderSchemaMigrated()
{
    NEW_CATALOG(db);
    QFETCH(QString, backend);
    QFETCH(int, version);
    const bool pg = backend == QLatin1String("postgresql");
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    // The logs where the earlier version found them, under a folder of this row's own.
    const QString folder = FFiles.Path(QStringLiteral("earlier-") + tag);
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/Old")));
    for (const char *name : {"a.lg2", "b.lg2", "a.lg2.review.csv", "b.lg2.review.csv"})
        QVERIFY(QFile::copy(QStringLiteral(VARLUNE_TEST_DATA "/catalog-schema3/Old/") + QLatin1String(name),
                            folder + QStringLiteral("/Old/") + QLatin1String(name)));
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString a = root + QStringLiteral("/Old/a.lg2"), b = root + QStringLiteral("/Old/b.lg2");

    QStringList statements = EarlierTables(pg, version);
    const QByteArray rows = ReadAll(QStringLiteral(VARLUNE_TEST_DATA "/catalog-schema3/catalog.sql"));
    QVERIFY(rows.count('\n') > 100);
    for (const QByteArray &line : rows.split('\n'))
        if (!line.isEmpty() && (version >= 3 || !line.startsWith("INSERT INTO counts_daily")))
            statements << QString::fromUtf8(line).replace(QStringLiteral("@DIR@"), root);
    statements << QStringLiteral("INSERT INTO catalog_version (version) VALUES (%1)").arg(version);
    if (pg)
        statements << QStringLiteral("SELECT setval(pg_get_serial_sequence('logs', 'id'), (SELECT MAX(id) FROM logs))");

    const QString connection = QStringLiteral("migrated-") + tag;
    // Runs statements on the catalog; the first value of the last one's first row in value.
    QVariant value;
    auto direct = [&](const QStringList &list) {
        {
            QSqlDatabase c = Connection(db, connection);
            QVERIFY2(c.open(), qPrintable(c.lastError().text()));
            for (const QString &sql : list) {
                QSqlQuery q(c);
                QVERIFY2(q.exec(sql), qPrintable(sql.left(200) + QLatin1String(": ") + q.lastError().text()));
                value = q.next() ? q.value(0) : QVariant();
            }
        }
        QSqlDatabase::removeDatabase(connection);
    };
    direct(statements);

    // The same logs catalogued now.
    QString fresh;
    if (pg) {
        QString error;
        fresh = FPg.NewDatabase(error);
        QVERIFY2(!fresh.isEmpty(), qPrintable(error));
    } else {
        fresh = FFiles.Path(QStringLiteral("fresh-") + tag + QStringLiteral(".db"));
    }
    QCOMPARE(RunCli({"catalog", "add", fresh, a, b}).Status, 0);
    const QList<QStringList> reads{
        {"events"}, {"events", "--unreviewed"}, {"counts"}, {"counts", "--by", "hour"}, {"counts", "--verified"},
        {"logs"}};
    // Events stored before hold none of the counter's figures (the three columns before the
    // two of suggestions, which neither has).
    const auto withoutFigures = [](const QByteArray &csv) {
        QList<QByteArray> lines = csv.split('\n');
        for (QByteArray &l : lines)
            for (int k = 0; k < 5 && l.contains(','); ++k)
                l.truncate(l.lastIndexOf(','));
        return lines;
    };
    for (const QStringList &read : reads) {
        const CliResult got = RunCli(QStringList{"catalog", read[0], db} + read.mid(1));
        QCOMPARE(got.Status, 0);
        const QByteArray want = RunCli(QStringList{"catalog", read[0], fresh} + read.mid(1)).Out;
        if (read[0] == QLatin1String("events"))
            QCOMPARE(withoutFigures(got.Out), withoutFigures(want));
        else
            QCOMPARE(got.Out, want);
    }
    // The verdicts came along: one given in the second download counts for the event
    // listed with the first.
    const QByteArray events = RunCli({"catalog", "events", db}).Out;
    QCOMPARE(events.count('\n'), 1 + 90);
    QCOMPARE(events.count(",not-fish,,"), 2);
    QCOMPARE(events.count(",down,,"), 1);
    QCOMPARE(events.count(",up,,"), 1);

    // Migrated once; the next add of each log reads it whole once, for the counter's
    // figures, then nothing again; new logs taken.
    direct({QStringLiteral("SELECT MAX(version) FROM catalog_version")});
    QCOMPARE(value.toInt(), 6);
    CliResult again = RunCli({"catalog", "add", db, a, b});
    QCOMPARE(again.Status, 0);
    QVERIFY(Figures(again.Out).Bytes > 0);
    again = RunCli({"catalog", "add", db, a});
    QCOMPARE(again.Status, 0);
    QVERIFY2(again.Out.endsWith("; unchanged since it was last added\n"), again.Out.constData());
    const QString c = Log(QStringLiteral("earlier-") + tag + QStringLiteral("/Old"), "c.lg2", Season(0, 40));
    QCOMPARE(RunCli({"catalog", "add", db, c}).Status, 0);
    QCOMPARE(RunCli({"catalog", "add", fresh, c}).Status, 0);
    QCOMPARE(RunCli({"catalog", "counts", db}).Out, RunCli({"catalog", "counts", fresh}).Out);
    QCOMPARE(RunCli({"catalog", "events", db}).Out, RunCli({"catalog", "events", fresh}).Out);
}

// A statement that fails while the log is still being read (its reader waiting with a
// full queue; on PostgreSQL on a side connection, after others were written): the add
// stops, says why, and the catalog is as it was.
void tst_Catalog::writeFailureInTheMiddle()
{
    NEW_CATALOG(db);
    QFETCH(QString, backend);
    const QString small = Log("Kale", "small.lg2", Season(0, 20));
    QCOMPARE(RunCli({"catalog", "add", db, small}).Status, 0);
    const QByteArray before = RunCli({"catalog", "events", db}).Out;
    if (backend == QLatin1String("sqlite")) {
        QVERIFY(!QueryOne(db, QStringLiteral("CREATE TRIGGER planted BEFORE INSERT ON event_blocks WHEN "
                                             "NEW.first_record > 20000 BEGIN SELECT RAISE(ABORT, 'planted failure'); "
                                             "END"))
                     .isNull());
    } else {
        QVERIFY(!QueryOne(db, QStringLiteral("CREATE FUNCTION planted() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                                             "'planted failure'; END $$ LANGUAGE plpgsql"))
                     .isNull());
        QVERIFY(!QueryOne(db, QStringLiteral("CREATE TRIGGER planted BEFORE INSERT ON event_blocks FOR EACH ROW WHEN "
                                             "(NEW.first_record > 20000) EXECUTE FUNCTION planted()"))
                     .isNull());
    }
    const QString big = Log("Kale", "big.lg2", Season(0, 40000));
    const CliResult r = RunCli({"catalog", "add", db, big});
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.contains("planted failure"), r.Err.constData());
    QCOMPARE(RunCli({"catalog", "events", db}).Out, before);
    QCOMPARE(RunCli({"catalog", "logs", db}).Out.count('\n'), 2);
    QCOMPARE(QueryOne(db, QStringLiteral("SELECT COUNT(*) FROM event_blocks WHERE log_id < 0")).toInt(), 0);
    QCOMPARE(QueryOne(db, QStringLiteral("SELECT SUM(events) FROM event_blocks")).toInt(), 20);
}

// A catalog whose stored events were damaged says so rather than listing or counting
// something else.
void tst_Catalog::damagedBlockReported()
{
    const QString db = FFiles.Path("damaged.db");
    const QString log = Log("Kale", "d.lg2", Season(0, 30));
    QCOMPARE(RunCli({"catalog", "add", db, log}).Status, 0);
    QVERIFY(!QueryOne(db, QStringLiteral("UPDATE event_blocks SET body = substr(body, 1, length(body) - 3)")).isNull());
    const CliResult events = RunCli({"catalog", "events", db});
    QCOMPARE(events.Status, 1);
    QVERIFY2(events.Err.contains("the catalog is damaged"), events.Err.constData());
    QVERIFY(!QueryOne(db, QStringLiteral("UPDATE counts_daily SET hours = hours || '/25.1'")).isNull());
    const CliResult hours = RunCli({"catalog", "counts", db, "--by", "hour"});
    QCOMPARE(hours.Status, 1);
    QVERIFY2(hours.Err.contains("the catalog is damaged"), hours.Err.constData());
    // A verdict's recount reads the events too: it fails and the catalog stays as it was.
    FFiles.Write("Kale/d.lg2.review.csv", CrLf({"record,line,verdict,note", "1,1,down,"}));
    const CliResult add = RunCli({"catalog", "add", db, log});
    QCOMPARE(add.Status, 1);
    QVERIFY2(add.Err.contains("the catalog is damaged"), add.Err.constData());
}

void tst_Catalog::badCatalogs_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::newRow("no subverb") << QStringList{"catalog"} << 2;
    QTest::newRow("unknown subverb") << QStringList{"catalog", "drop", "x.db"} << 2;
    QTest::newRow("add without a log") << QStringList{"catalog", "add", "x.db"} << 2;
    QTest::newRow("other scheme") << QStringList{"catalog", "logs", "mysql://host/db"} << 1;
    QTest::newRow("unknown URI setting") << QStringList{"catalog", "logs", "postgresql:///db?options=-c"} << 1;
    QTest::newRow("a folder") << QStringList{"catalog", "logs", "/tmp"} << 1;
    QTest::newRow("counts by week") << QStringList{"catalog", "counts", "x.db", "--by", "week"} << 2;
}

void tst_Catalog::badCatalogs()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    const CliResult r = RunCli(args);
    QCOMPARE(r.Status, status);
    QVERIFY(!r.Err.isEmpty());
}

void tst_Catalog::readOnlyVerbsMakeNoCatalog_data()
{
    QTest::addColumn<QStringList>("args"); // DB stands for a name no catalog has
    QTest::newRow("counts") << QStringList{"catalog", "counts", "DB"};
    QTest::newRow("logs") << QStringList{"catalog", "logs", "DB"};
    QTest::newRow("events") << QStringList{"catalog", "events", "DB"};
    QTest::newRow("sizes") << QStringList{"catalog", "sizes", "DB"};
}

// A mistyped name is an error, not a new empty catalog that answers with nothing.
void tst_Catalog::readOnlyVerbsMakeNoCatalog()
{
    QFETCH(QStringList, args);
    const QString db = FFiles.Path("mistyped.db");
    args.replaceInStrings(QStringLiteral("DB"), db);
    const CliResult r = RunCli(args);
    QCOMPARE(r.Status, 1);
    QCOMPARE(r.Out, QByteArray());
    QVERIFY2(r.Err.contains(("there is no catalog " + db + ": the file does not exist").toUtf8()), r.Err.constData());
    QVERIFY(!QFileInfo::exists(db));
}

void tst_Catalog::readerReadsAsTheViewer_data()
{
    ReadModes();
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("warnings");
    QStringList damaged;
    const QByteArray bad = DamagedLog(damaged);
    for (const auto &m : kReadModes) {
        QTest::addRow("%s, a season", m.Name) << m.Block << m.Threads << Season(0, 300) << QStringList();
        QTest::addRow("%s, damaged", m.Name) << m.Block << m.Threads << bad << damaged;
    }
}

// Each event with the figures of its trace as the viewer reads it, the lines it passes
// over said at their lines, and everything the catalog keeps of the pass, however the
// log is read.
void tst_Catalog::readerReadsAsTheViewer()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, warnings);
    QFETCH(qint64, block);
    QFETCH(int, threads);
    const QString path = Log("Reader", "log.lg2", log);
    const TIndexPass p = IndexPass(path, TIndexResume(), block, threads);
    QVERIFY2(p.Ok, qPrintable(p.Failure));
    QCOMPARE(p.Rows, FeatureFigures(path));
    QCOMPARE(p.Warnings, warnings);
    QCOMPARE(p.BytesIndexed, qint64(log.size()));
    QList<QPair<qint64, qint64>> starts;
    QCOMPARE(p.Lines, ReaderLines(log, warnings, starts));
    QCOMPARE(p.Where, starts);
    QCOMPARE(p.Records, qint64(p.Rows.size()));
    QCOMPARE(p.Resume.Offset, p.BytesIndexed);
    QCOMPARE(p.Resume.Line, p.Lines);
    QCOMPARE(p.Resume.Record, p.Records);
}

void tst_Catalog::readerResumesInsideATrace_data()
{
    ReadModes();
    for (const auto &m : kReadModes)
        QTest::newRow(m.Name) << m.Block << m.Threads;
}

// A log cut inside a trace and grown since: the second pass reads on from that trace's
// start record, and the two give the events of one pass.
void tst_Catalog::readerResumesInsideATrace()
{
    QFETCH(qint64, block);
    QFETCH(int, threads);
    const QByteArray full = Season(0, 300);
    const QByteArray before = Season(0, 200); // event 200's trace is the one open at the cut
    const qsizetype cut = Season(0, 201).lastIndexOf("F ");
    const QString path = Log("Resumed", "log.lg2", full.left(cut));
    const TIndexPass first = IndexPass(path, TIndexResume(), block, threads);
    QVERIFY2(first.Ok, qPrintable(first.Failure));
    QCOMPARE(first.BytesIndexed, qint64(cut));
    QCOMPARE(first.Lines, qint64(full.left(cut).count('\n')));
    QCOMPARE(first.Records, 201);
    QCOMPARE(first.Resume.Offset, qint64(before.size()));
    QCOMPARE(first.Resume.Line, qint64(before.count('\n')));
    QCOMPARE(first.Resume.Record, 200);

    QVERIFY(FFiles.Write("Resumed/log.lg2", full).size());
    const TIndexPass rest = IndexPass(path, first.Resume, block, threads);
    QVERIFY2(rest.Ok, qPrintable(rest.Failure));
    QCOMPARE(rest.BytesIndexed, qint64(full.size()));
    QCOMPARE(rest.Lines, qint64(full.count('\n')));
    QCOMPARE(rest.Records, 300);
    QCOMPARE(rest.Where.value(0), qMakePair(first.Resume.Line + 1, qint64(full.indexOf('\n', before.size()) + 1)));
    QCOMPARE(first.Rows.mid(0, 200) + rest.Rows, FeatureFigures(path));
}

void tst_Catalog::readerFails_data()
{
    ReadModes();
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<qint64>("cutTo"); // cut to this size once the first event is handed on; 0: not cut
    QTest::addColumn<QString>("failure");
    const QByteArray good = Season(0, 100);
    const qint64 lineX = good.count('\n') + 1;
    const QByteArray big = Season(0, 5000); // more than the reader's buffer holds
    for (const auto &m : kReadModes) {
        QTest::addRow("%s, a line the viewer cannot read", m.Name)
            << m.Block << m.Threads << good + "X broken\r\n" + Season(100, 5) << qint64(0)
            << QStringLiteral("Invalid file format: X found in col 1 in line %1").arg(lineX);
        QTest::addRow("%s, a finish record without a channel", m.Name)
            << m.Block << m.Threads << good + "F 9\r\n" + Season(100, 5) << qint64(0)
            << QStringLiteral("Invalid channel number 9 in line %1").arg(lineX);
        QTest::addRow("%s, cut while it is read", m.Name)
            << m.Block << m.Threads << big << qint64(400000)
            << QStringLiteral(
                   "<log> changed while it was read: it ended after 400000 bytes, it had %1 when it was opened")
                   .arg(big.size());
    }
}

// A log the viewer cannot read to its end fails the pass with the viewer's reason.
void tst_Catalog::readerFails()
{
    QFETCH(qint64, block);
    QFETCH(int, threads);
    QFETCH(QByteArray, log);
    QFETCH(qint64, cutTo);
    QFETCH(QString, failure);
    const QString path = Log("Failing", "log.lg2", log);
    const TIndexPass p = IndexPass(path, TIndexResume(), block, threads, [&] {
        if (cutTo > 0)
            QVERIFY(QFile::resize(path, cutTo));
    });
    QVERIFY(!p.Ok);
    QCOMPARE(p.Failure, failure.replace(QLatin1String("<log>"), path));
    QVERIFY(!p.Rows.isEmpty());
}

QTEST_GUILESS_MAIN(tst_Catalog)
#include "tst_Catalog.moc"
