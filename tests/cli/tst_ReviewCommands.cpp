#include "LogBuilder.h"
#include "LogRecords.h"
#include "QueueCases.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// The rows of a CSV as fields, the header first.
QList<QList<QByteArray>> Table(const QByteArray &csv)
{
    QList<QList<QByteArray>> rows;
    for (const QByteArray &line : csv.split('\n'))
        if (!line.isEmpty())
            rows.append(line.split(','));
    return rows;
}

// The times of the rows written now, as T.
QByteArray WithoutTimes(QByteArray csv)
{
    static const QRegularExpression time(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d"));
    return QString::fromUtf8(csv).replace(time, QStringLiteral("T")).toUtf8();
}

const QByteArray kCountsHeader = "period,channel,up,down,net,events,dummies\n";
const QByteArray kFeaturesHeader =
    "record,start,channel,direction,kind,finished,samples,duration_s,max,min,peak_to_peak,peak_abs,peak_time_s,"
    "conductivity,signal_size,ghost_of\n";
} // namespace

class tst_ReviewCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void countsByDayAndHour();
    void countsOfEmptyLog();
    void countsAfterFailedLoad();
    void usageErrors_data();
    void usageErrors();
    void verdictsChangeVerifiedCounts();
    void verdictRefusesDamagedReview();
    void verdictOfWrongLogIgnored();
    void warningsCapped_data();
    void warningsCapped();
    void concurrentWritersAllKept();
    void lockHeldByAnotherProgram();
    void reviewFileNotRegular_data();
    void reviewFileNotRegular();
    void fourColumnFileRewritten();
    void historyOfEveryChange();
    void verdictOnPartlyReadableLog();
    void featuresRows();
    void featuresFailedTrace();
    void featuresAgreeWithTrace();
    void featuresPassOverAnOverlongLine();
    void featuresFromPipe();
    void largeLogAsFromAPipe_data();
    void largeLogAsFromAPipe();
    void queue_data();
    void queue();
    void queueOfDamagedLog();
    void queueUsageErrors_data();
    void queueUsageErrors();

private:
    TestFiles FFiles;
    QString FLog; // four events over two days
};

void tst_ReviewCommands::queue_data()
{
    QueueCases();
}

void tst_ReviewCommands::queue()
{
    QFETCH(QStringList, options);
    QFETCH(QList<int>, records);
    const QString log = FFiles.Write("queue.lg2", CrLf(QueueLogLines()));
    QFile::remove(log + QStringLiteral(".review.csv"));
    for (const TQueueVerdict &v : QueueVerdicts())
        QCOMPARE(RunCli({"verdict", log, QString::number(v.Record), QString::fromLatin1(v.Verdict)}).Status, 0);
    const CliResult r = RunCli(QStringList{"queue", log} + options);
    QCOMPARE(r.Err, QByteArray());
    QCOMPARE(r.Status, 0);
    QByteArray want;
    for (int n : records)
        want += QByteArray::number(n) + '\n';
    QCOMPARE(r.Out, want);
}

// The records read before the damage are listed, and the status says the list is short.
void tst_ReviewCommands::queueOfDamagedLog()
{
    const QString log = FFiles.Write("damaged-queue.lg2", CrLf({StartRecord("01/05/25 23:10:00", '1', 'U'), "F 1",
                                                                StartRecord("01/05/25 23:11:00", '2', 'D'), "F 2",
                                                                "Q oops", StartRecord("01/05/25 23:12:00", '1', 'U'),
                                                                "F 1"}));
    const CliResult r = RunCli({"queue", log});
    QCOMPARE(r.Status, 1);
    QCOMPARE(r.Out, QByteArray("1\n2\n"));
    QVERIFY2(r.Err.contains("Q found in col 1 in line 5"), r.Err.constData());
}

void tst_ReviewCommands::queueUsageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no file") << QStringList{"queue"};
    QTest::newRow("two files") << QStringList{"queue", "x.lg2", "y.lg2"};
    QTest::newRow("channel 5") << QStringList{"queue", "x.lg2", "--channel", "1,5"};
    QTest::newRow("direction sideways") << QStringList{"queue", "x.lg2", "--direction", "left"};
    QTest::newRow("kind bird") << QStringList{"queue", "x.lg2", "--kind", "bird"};
    QTest::newRow("from in another form") << QStringList{"queue", "x.lg2", "--from", "01/03/25 10:00:00"};
    QTest::newRow("a day that is not") << QStringList{"queue", "x.lg2", "--to", "2025-02-30 10:00:00"};
    QTest::newRow("to before from") << QStringList{"queue", "x.lg2", "--from", "2025-03-02", "--to", "2025-03-01"};
    QTest::newRow("option without value") << QStringList{"queue", "x.lg2", "--channel"};
    QTest::newRow("unknown option") << QStringList{"queue", "x.lg2", "--fish"};
}

void tst_ReviewCommands::queueUsageErrors()
{
    QFETCH(QStringList, args);
    const CliResult r = RunCli(args);
    QCOMPARE(r.Status, 2);
    QCOMPARE(r.Out, QByteArray());
    QVERIFY(r.Err.contains("Try 'varlune-cli --help'."));
}

void tst_ReviewCommands::initTestCase()
{
    QVERIFY2(QFileInfo::exists(qEnvironmentVariable("VARLUNE_CLI")), "VARLUNE_CLI names no program");
    qputenv("VARLUNE_REVIEWER", "tester");
    FLog = FFiles.Write("season.lg2", CrLf({StartRecord("01/05/25 23:10:00", '1', 'U'), "D @1@2", "F 1",
                                            StartRecord("02/05/25 00:20:00", '2', 'D'), "F 2",
                                            StartRecord("02/05/25 00:40:00", '2', 'E'), "F 2",
                                            StartRecord("02/05/25 01:00:00", '4', 'U', true), "F 4"}));
}

void tst_ReviewCommands::countsByDayAndHour()
{
    CliResult r = RunCli({"counts", FLog});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Err, QByteArray());
    QCOMPARE(r.Out, kCountsHeader
                        + "2025-05-01,1,1,0,1,0,0\n2025-05-01,2,0,0,0,0,0\n2025-05-01,3,0,0,0,0,0\n"
                          "2025-05-01,4,0,0,0,0,0\n2025-05-02,1,0,0,0,0,0\n2025-05-02,2,0,1,-1,1,0\n"
                          "2025-05-02,3,0,0,0,0,0\n2025-05-02,4,0,0,0,0,1\n");
    QCOMPARE(RunCli({"counts", FLog, "--by", "day"}).Out, r.Out);

    r = RunCli({"counts", "--by", "hour", FLog});
    QCOMPARE(r.Status, 0);
    const QList<QList<QByteArray>> t = Table(r.Out);
    QCOMPARE(t.size(), 1 + 3 * 4); // 23:00, 00:00 and 01:00
    QCOMPARE(t[1][0], QByteArray("2025-05-01 23:00"));
    QCOMPARE(t[5][0], QByteArray("2025-05-02 00:00"));
    QCOMPARE(t[6], (QList<QByteArray>{"2025-05-02 00:00", "2", "0", "1", "-1", "1", "0"}));
    QCOMPARE(t[12], (QList<QByteArray>{"2025-05-02 01:00", "4", "0", "0", "0", "0", "1"}));
}

void tst_ReviewCommands::countsOfEmptyLog()
{
    const QString empty = FFiles.Write("empty.lg2", QByteArray());
    const CliResult r = RunCli({"counts", empty, "--by", "hour"});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Out, kCountsHeader);
    const CliResult missing = RunCli({"counts", FFiles.Path("none.lg2")});
    QCOMPARE(missing.Status, 1);
    QCOMPARE(missing.Out, QByteArray());
    QVERIFY(missing.Err.contains("not found"));
}

void tst_ReviewCommands::countsAfterFailedLoad()
{
    // A bad date shows its box on standard error and is skipped; F 7 ends the load.
    const QString path = FFiles.Write(
        "broken.lg2",
        CrLf({StartRecord("01/05/25 10:00:00", '1', 'D'), "F 1", StartRecord("31/02/25 10:00:00", '1', 'U'), "F 1",
              StartRecord("02/05/25 10:00:00", '3', 'U'), "F 7", StartRecord("09/05/25 10:00:00", '3', 'U'), "F 3"}));
    const CliResult r = RunCli({"counts", path});
    QCOMPARE(r.Status, 1);
    const QList<QList<QByteArray>> t = Table(r.Out);
    QCOMPARE(t.size(), 1 + 2 * 4); // 1 and 2 May: the events read before the failure
    QCOMPARE(t[1][3], QByteArray("1"));
    QCOMPARE(t[7][2], QByteArray("1"));
    const QByteArray events = RunCli({"events", path}).Err;
    QCOMPARE(r.Err, events);
    QVERIFY(r.Err.contains("Invalid date format in event"));
    QVERIFY(r.Err.contains("Invalid channel number 7 in line 6"));
}

void tst_ReviewCommands::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("counts without file") << QStringList{"counts"};
    QTest::newRow("counts by week") << QStringList{"counts", "x.lg2", "--by", "week"};
    QTest::newRow("counts --by alone") << QStringList{"counts", "x.lg2", "--by"};
    QTest::newRow("counts two files") << QStringList{"counts", "x.lg2", "y.lg2"};
    QTest::newRow("counts unknown option") << QStringList{"counts", "x.lg2", "--net"};
    QTest::newRow("features two files") << QStringList{"features", "x.lg2", "y.lg2"};
    QTest::newRow("verdict unknown") << QStringList{"verdict", "x.lg2", "1", "maybe"};
    QTest::newRow("verdict no record") << QStringList{"verdict", "x.lg2", "one", "up"};
    QTest::newRow("verdict note without text") << QStringList{"verdict", "x.lg2", "1", "up", "--note"};
    QTest::newRow("verdict species without text") << QStringList{"verdict", "x.lg2", "1", "up", "--species"};
    QTest::newRow("verdict a fourth word") << QStringList{"verdict", "x.lg2", "1", "up", "now"};
    QTest::newRow("verdict unknown option") << QStringList{"verdict", "x.lg2", "1", "up", "--reviewer", "x"};
}

void tst_ReviewCommands::usageErrors()
{
    QFETCH(QStringList, args);
    const CliResult r = RunCli(args);
    QCOMPARE(r.Status, 2);
    QCOMPARE(r.Out, QByteArray());
    QVERIFY(r.Err.contains("Try 'varlune-cli --help'."));
}

void tst_ReviewCommands::verdictsChangeVerifiedCounts()
{
    const QString log = FFiles.Path("verified.lg2");
    QFile::remove(log);
    QVERIFY(QFile::copy(FLog, log));
    const QString review = log + ".review.csv";

    // Without a review file the verified counts are the counter's.
    QCOMPARE(RunCli({"counts", log, "--verified"}).Out, RunCli({"counts", log}).Out);

    QCOMPARE(RunCli({"verdict", log, "1", "down", "--note", "swam back, \"twice\""}).Status, 0);
    QCOMPARE(RunCli({"verdict", log, "2", "not-fish"}).Status, 0);
    QCOMPARE(RunCli({"verdict", log, "3", "up"}).Status, 0);
    QCOMPARE(RunCli({"verdict", log, "4", "unsure"}).Status, 0);
    QCOMPARE(WithoutTimes(ReadAll(review)),
             QByteArray(
                 "record,line,verdict,note,species,reviewer,time\r\n1,1,down,\"swam back, \"\"twice\"\"\",,tester,T\r\n"
                 "2,4,not-fish,,,tester,T\r\n3,6,up,,,tester,T\r\n4,8,unsure,,,tester,T\r\n"));

    CliResult r = RunCli({"counts", log, "--verified"});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Err, QByteArray());
    const QList<QList<QByteArray>> t = Table(r.Out);
    QCOMPARE(t[1], (QList<QByteArray>{"2025-05-01", "1", "0", "1", "-1", "0", "0"}));
    // Record 2 is no fish, record 3 (a plain event) is one up; the event stays counted.
    QCOMPARE(t[6], (QList<QByteArray>{"2025-05-02", "2", "1", "0", "1", "1", "0"}));
    QCOMPARE(t[8], (QList<QByteArray>{"2025-05-02", "4", "0", "0", "0", "0", "1"}));
    // The plain counts do not read the review.
    QCOMPARE(Table(RunCli({"counts", log}).Out)[1][2], QByteArray("1"));

    // Cleared, and a verdict changed without --note keeps the note.
    QCOMPARE(RunCli({"verdict", log, "2", "clear"}).Status, 0);
    QCOMPARE(RunCli({"verdict", log, "1", "unsure"}).Status, 0);
    QCOMPARE(
        WithoutTimes(ReadAll(review)),
        QByteArray(
            "record,line,verdict,note,species,reviewer,time\r\n1,1,unsure,\"swam back, \"\"twice\"\"\",,tester,T\r\n"
            "3,6,up,,,tester,T\r\n4,8,unsure,,,tester,T\r\n"));
    QCOMPARE(Table(RunCli({"counts", log, "--verified"}).Out)[6][3], QByteArray("1"));

    // The log itself is never touched.
    QCOMPARE(ReadAll(log), ReadAll(FLog));

    // A record that is not in the log writes nothing.
    r = RunCli({"verdict", log, "5", "up"});
    QCOMPARE(r.Status, 1);
    QCOMPARE(r.Err, QByteArray("no record 5 (the log has 1 to 4)\n"));
    QVERIFY(!ReadAll(review).contains("\r\n5,"));
}

void tst_ReviewCommands::verdictRefusesDamagedReview()
{
    const QString log = FFiles.Path("damaged.lg2");
    QFile::remove(log);
    QVERIFY(QFile::copy(FLog, log));
    const QByteArray damaged = "record,line,verdict,note\r\n1,1,up,\r\nnot a row\r\n";
    const QString review = FFiles.Write("damaged.lg2.review.csv", damaged);
    CliResult r = RunCli({"verdict", log, "2", "up"});
    QCOMPARE(r.Status, 1);
    QVERIFY(r.Err.contains("line 3: 1 fields instead of 4"));
    QVERIFY(r.Err.contains("was left as it is"));
    QCOMPARE(ReadAll(review), damaged);

    // counts --verified still applies the rows it can read, and says what it skipped.
    r = RunCli({"counts", log, "--verified"});
    QCOMPARE(r.Status, 0);
    QVERIFY(r.Err.contains("line 3: 1 fields instead of 4; row ignored"));

    // A review that cannot be read at all is a failure of the verified counts.
    FFiles.Write("damaged.lg2.review.csv", "record;line;verdict;note\r\n");
    r = RunCli({"counts", log, "--verified"});
    QCOMPARE(r.Status, 1);
    QVERIFY(r.Err.contains("the header has no record column"));
}

void tst_ReviewCommands::warningsCapped_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<int>("count");       // warnings there are
    QTest::addColumn<QByteArray>("last"); // the line that counts those not listed
    QTest::newRow("duplicate review rows") << "counts" << 1203 << QByteArray("203 more warnings not listed");
    QTest::newRow("repair's dropped lines") << "repair" << 1005 << QByteArray("5 more dropped lines not listed");
    QTest::newRow("at the cap") << "counts" << 1000 << QByteArray();
}

// The first 1,000 warnings listed, then one line for the rest, as a load's skipped lines.
void tst_ReviewCommands::warningsCapped()
{
    QFETCH(QString, verb);
    QFETCH(int, count);
    QFETCH(QByteArray, last);
    TestFiles own;
    QList<QByteArray> lines{StartRecord("01/05/25 23:10:00", '1', 'U'), "F 1"};
    QByteArray review = "record,line,verdict,note\r\n";
    for (int i = 0; i < count; ++i)
        if (verb == QLatin1String("repair"))
            lines << "X " + QByteArray::number(i);
        else
            review += "1,1,down,\r\n";
    const QString log = own.Write("capped.lg2", CrLf(lines));
    if (verb == QLatin1String("counts")) {
        review += "1,1,down,\r\n"; // count + 1 rows: count of them are duplicates
        own.Write("capped.lg2.review.csv", review);
    }
    const CliResult r = verb == QLatin1String("counts") ? RunCli({"counts", log, "--verified"})
                                                         : RunCli({"repair", log, own.Path("copy.lg2")});
    QCOMPARE(r.Status, 0);
    QList<QByteArray> err = r.Err.split('\n');
    err.removeAll(QByteArray());
    if (verb == QLatin1String("repair"))
        err.removeLast(); // "N lines dropped"
    QCOMPARE(err.size(), last.isEmpty() ? count : 1001);
    QCOMPARE(err.last(), last.isEmpty() ? err.last() : last);
    QVERIFY(!err.at(999).contains("not listed"));
}

void tst_ReviewCommands::verdictOfWrongLogIgnored()
{
    const QString log = FFiles.Path("wrong.lg2");
    QFile::remove(log);
    QVERIFY(QFile::copy(FLog, log));
    // Made for another log: record 1 started at line 3 there.
    FFiles.Write("wrong.lg2.review.csv", "record,line,verdict,note\r\n1,3,down,\r\n2,4,wrong-word,\r\n");
    const CliResult r = RunCli({"counts", log, "--verified"});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Out, RunCli({"counts", log}).Out);
    QVERIFY(r.Err.contains("record 1 starts at line 1 of the log, not line 3; its verdict is not used"));
    QVERIFY(r.Err.contains("record 2: unknown verdict 'wrong-word'"));
    // Setting another verdict keeps the rows it does not apply.
    QCOMPARE(RunCli({"verdict", log, "4", "not-fish"}).Status, 0);
    QCOMPARE(WithoutTimes(ReadAll(log + ".review.csv")),
             QByteArray("record,line,verdict,note,species,reviewer,time\r\n1,3,down,,,,\r\n2,4,wrong-word,,,,\r\n4,8,"
                        "not-fish,,,tester,T\r\n"));
}

namespace {
// A log of n fish, record i starting at line 2 i - 1.
QByteArray Fish(int n)
{
    QList<QByteArray> lines;
    for (int i = 0; i < n; ++i) {
        lines << StartRecord(QStringLiteral("01/05/25 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')).toLatin1(), '1',
                             i % 2 ? 'D' : 'U')
              << "F 1";
    }
    return CrLf(lines);
}

// Takes the verdict lock of log as another program would, until destroyed.
class HeldLock {
public:
    explicit HeldLock(const QString &log)
    {
        FFd = ::open(QFile::encodeName(log + ".review.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        FHeld = FFd >= 0 && ::fcntl(FFd, F_OFD_SETLK, &fl) == 0;
    }
    ~HeldLock() { Release(); }
    bool Held() const { return FHeld; }
    void Release()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
    bool FHeld = false;
};
} // namespace

void tst_ReviewCommands::concurrentWritersAllKept()
{
    constexpr int n = 24;
    const QString log = FFiles.Write("busy.lg2", Fish(n));
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 1; i <= n; ++i) {
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->start(
            qEnvironmentVariable("VARLUNE_CLI"),
            {"verdict", log, QString::number(i), i % 3 ? "up" : "down", "--note", QStringLiteral("call %1").arg(i)});
    }
    for (auto &w : writers) {
        QVERIFY(w->waitForFinished(30000));
        QCOMPARE(w->exitCode(), 0);
        QCOMPARE(w->readAllStandardError(), QByteArray());
    }
    const QList<QByteArray> rows = ReadAll(log + ".review.csv").split('\n');
    QCOMPARE(rows.size(), n + 2); // the header, n rows, the empty piece after the last line end
    for (int i = 1; i <= n; ++i)
        QVERIFY2(
            rows[i].startsWith(
                QStringLiteral("%1,%2,%3,call %1,,tester,").arg(i).arg(2 * i - 1).arg(i % 3 ? "up" : "down").toUtf8()),
            rows[i].constData());
    const QList<QByteArray> history = ReadAll(log + ".review-history.csv").split('\n');
    QCOMPARE(history.size(), n + 2);
    QCOMPARE(history[0], QByteArray("time,reviewer,record,line,old,new,note,species\r"));
    QSet<QByteArray> records;
    for (int i = 1; i <= n; ++i)
        records.insert(history[i].split(',').value(2));
    QCOMPARE(records.size(), n);
}

void tst_ReviewCommands::lockHeldByAnotherProgram()
{
    const QString log = FFiles.Write("locked.lg2", Fish(3));
    const QString review = log + ".review.csv";
    {
        HeldLock lock(log);
        QVERIFY(lock.Held());
        QElapsedTimer clock;
        clock.start();
        const CliResult r = RunCli({"verdict", log, "1", "up"});
        const qint64 waited = clock.elapsed();
        QCOMPARE(r.Status, 1);
        QCOMPARE(r.Err, (review + " is being changed by another program; try again\n").toUtf8());
        QVERIFY2(waited >= 9500 && waited < 30000, qPrintable(QString::number(waited)));
        QVERIFY(!QFileInfo::exists(review));
        QVERIFY(!QFileInfo::exists(log + ".review-history.csv"));
    }
    // A lock released while the writer waits lets it go on.
    HeldLock lock(log);
    QVERIFY(lock.Held());
    QProcess writer;
    writer.start(qEnvironmentVariable("VARLUNE_CLI"), {"verdict", log, "2", "down"});
    QVERIFY(writer.waitForStarted());
    QVERIFY(!writer.waitForFinished(1000));
    lock.Release();
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(writer.exitCode(), 0);
    QVERIFY(ReadAll(review).contains("\r\n2,3,down,,,tester,"));
}

void tst_ReviewCommands::reviewFileNotRegular_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("which"); // the file of the log that is not regular
    QTest::newRow("FIFO as the review") << "fifo"
                                        << ".review.csv";
    QTest::newRow("device as the review") << "device"
                                          << ".review.csv";
    QTest::newRow("directory as the review") << "dir"
                                             << ".review.csv";
    QTest::newRow("FIFO as the history") << "fifo"
                                         << ".review-history.csv";
    QTest::newRow("device as the lock") << "device"
                                        << ".review.lock";
}

void tst_ReviewCommands::reviewFileNotRegular()
{
    QFETCH(QString, kind);
    QFETCH(QString, which);
    const QString log = FFiles.Write(kind + which + ".lg2", Fish(2));
    const QString path = log + which;
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "device")
        QVERIFY(QFile::link("/dev/null", path));
    else
        QVERIFY(QDir().mkdir(path));
    QElapsedTimer clock;
    clock.start();
    CliResult r = RunCli({"verdict", log, "1", "up"});
    QCOMPARE(r.Status, 1);
    QCOMPARE(r.Err, (path + " is not a regular file\n").toUtf8());
    QVERIFY(clock.elapsed() < 5000);
    for (const char *other : {".review.csv", ".review-history.csv"})
        if (which != other)
            QVERIFY2(!QFileInfo::exists(log + other), other);
    if (which == ".review.csv") {
        r = RunCli({"counts", log, "--verified"});
        QCOMPARE(r.Status, 1);
        QVERIFY(r.Err.contains((path + " is not a regular file").toUtf8()));
    }
}

void tst_ReviewCommands::fourColumnFileRewritten()
{
    const QString log = FFiles.Write("old.lg2", Fish(3));
    FFiles.Write("old.lg2.review.csv", "record,line,verdict,note\r\n1,1,up,first\r\n");
    const CliResult r = RunCli({"counts", log, "--verified"});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Err, QByteArray());
    QCOMPARE(RunCli({"verdict", log, "3", "not-fish", "--species", "eel"}).Status, 0);
    QCOMPARE(WithoutTimes(ReadAll(log + ".review.csv")),
             QByteArray("record,line,verdict,note,species,reviewer,time\r\n1,1,up,first,,,\r\n"
                        "3,5,not-fish,,eel,tester,T\r\n"));
}

void tst_ReviewCommands::historyOfEveryChange()
{
    const QString log = FFiles.Write("history.lg2", Fish(3));
    QCOMPARE(RunCli({"verdict", log, "2", "up"}).Status, 0);
    QCOMPARE(RunCli({"verdict", log, "2", "down", "--note", "tail, then head"}).Status, 0);
    QCOMPARE(RunCli({"verdict", log, "2", "down"}).Status, 0); // no change: no row
    qputenv("VARLUNE_REVIEWER", "");                           // empty: the account's name
    QProcess id;
    id.start("id", {"-un"});
    QVERIFY(id.waitForFinished(10000));
    const QByteArray account = id.readAllStandardOutput().trimmed();
    QVERIFY(!account.isEmpty());
    const CliResult r = RunCli({"verdict", log, "2", "clear"});
    qputenv("VARLUNE_REVIEWER", "tester");
    QCOMPARE(r.Status, 0);
    QCOMPARE(WithoutTimes(ReadAll(log + ".review-history.csv")), "time,reviewer,record,line,old,new,note,species\r\n"
                                                                 "T,tester,2,3,,up,,\r\n"
                                                                 "T,tester,2,3,up,down,\"tail, then head\",\r\n"
                                                                 "T," + account
                                                                     + ",2,3,down,,\"tail, then head\",\r\n");
    // The note stays when the verdict is cleared, so the row does too.
    QCOMPARE(WithoutTimes(ReadAll(log + ".review.csv")),
             "record,line,verdict,note,species,reviewer,time\r\n2,3,,\"tail, then head\",," + account + ",T\r\n");
}

void tst_ReviewCommands::verdictOnPartlyReadableLog()
{
    const QString log = FFiles.Write("partly.lg2", Fish(2) + "F 7\r\n");
    CliResult r = RunCli({"verdict", log, "2", "up"});
    QCOMPARE(r.Status, 0);
    QVERIFY(r.Err.endsWith("verdict saved; the log has unreadable lines\n"));
    QVERIFY(ReadAll(log + ".review.csv").contains("\r\n2,3,up,"));
    r = RunCli({"verdict", log, "3", "up"});
    QCOMPARE(r.Status, 1);
    QVERIFY(r.Err.endsWith("no record 3 (the log has 1 to 2)\n"));
}

void tst_ReviewCommands::featuresRows()
{
    LogBuilder b;
    b.Start('1', 5, 'D').Data({{1, 3}, {1, -40}, {2, 99}}).Start('2', 6, 'E').Finish('2');
    b.Start('1', 7, 'X').Data({{1, 40}}).Finish('1');
    b.Line("S 01/02/03 04:05:09 001 3 E 002*").Finish('3');
    const QString path = FFiles.Write("features.lg2", b.Text());
    const CliResult r = RunCli({"features", path});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Err, QByteArray());
    QCOMPARE(r.Out, kFeaturesHeader
                        + "1,2003-02-01 04:05:05,1,Down,Fish,0,3,0.12,40,-40,80,40,0.08,1,2,\n"
                          "2,2003-02-01 04:05:06,2,,Event,1,0,0.00,,,,,,1,2,\n"
                          "3,2003-02-01 04:05:07,1,Unkn,Fish,1,1,0.04,40,40,0,40,0.04,1,2,\n"
                          "4,2003-02-01 04:05:09,3,,Dummy,1,0,0.00,,,,,,1,2,\n");
}

void tst_ReviewCommands::featuresFailedTrace()
{
    LogBuilder b;
    b.Start('1').Samples(1, 10).Start('2', 1).Samples(2, 30).Finish('2').Line("X oops");
    const QString path = FFiles.Write("failed.lg2", b.Text());
    const CliResult r = RunCli({"features", path});
    QCOMPARE(r.Status, 1);
    const QList<QList<QByteArray>> t = Table(r.Out);
    QCOMPARE(t.size(), 3);
    QCOMPARE(t[1].size(), 16);
    QCOMPARE(t[1].mid(0, 6), (QList<QByteArray>{"1", "2003-02-01 04:05:00", "1", "Up", "Fish", "1"}));
    for (int i = 6; i < 13; ++i)
        QCOMPARE(t[1][i], QByteArray());
    // The start record's figures stand beside a trace that failed.
    QCOMPARE(t[1].mid(13), (QList<QByteArray>{"1", "2", ""}));
    QCOMPARE(t[2].mid(13), (QList<QByteArray>{"1", "2", "1"}));
    QCOMPARE(t[2][6], QByteArray("30"));
    QCOMPARE(t[2][7], QByteArray("1.20"));
    // The load's message, then the record's, worded as trace words it.
    const CliResult trace = RunCli({"trace", path, "1"});
    QCOMPARE(trace.Status, 1);
    const QList<QByteArray> traceErr = trace.Err.trimmed().split('\n');
    QCOMPARE(traceErr.size(), 2);
    QCOMPARE(r.Err, traceErr[0] + "\nRecord 1: " + traceErr[1] + "\n");
}

void tst_ReviewCommands::featuresAgreeWithTrace()
{
    // Long traces (not cut at 8000), a chain, interleaved channels.
    LogBuilder b;
    b.Start('4').Samples(4, 8500).Start('1', 1).Samples(1, 40).Start('4', 2).Samples(4, 300).Finish('1').Finish('4');
    const QString path = FFiles.Write("agree.lg2", b.Text());
    const CliResult r = RunCli({"features", path});
    QCOMPARE(r.Status, 0);
    const QList<QList<QByteArray>> t = Table(r.Out);
    QCOMPARE(t.size(), 4);
    QCOMPARE(t[1][6], QByteArray("8800"));
    QCOMPARE(t[1][7], QByteArray("352.00"));
    for (int rec = 2; rec <= 3; ++rec) { // traces the series holds whole
        const QList<QByteArray> values = RunCli({"trace", path, QString::number(rec)}).Out.trimmed().split('\n');
        int mx = -999, mn = 999, peak = -1, at = 0;
        for (int i = 0; i < values.size(); ++i) {
            const int v = values[i].toInt();
            mx = std::max(mx, v);
            mn = std::min(mn, v);
            if (std::abs(v) > peak) {
                peak = std::abs(v);
                at = i + 1;
            }
        }
        const QList<QByteArray> &row = t[rec];
        QCOMPARE(row[6].toInt(), int(values.size()));
        QCOMPARE(row[8].toInt(), mx);
        QCOMPARE(row[9].toInt(), mn);
        QCOMPARE(row[11].toInt(), peak);
        QCOMPARE(row[12], QByteArray::number(at / 25) + '.' + QByteArray::number(at * 4 % 100).rightJustified(2, '0'));
    }
}

// A data line of 256 characters is one too long: passed over by the features' pass as by
// the trace, never folded in as samples.
void tst_ReviewCommands::featuresPassOverAnOverlongLine()
{
    for (const int pairs : {126, 127}) {
        const QByteArray longLine = "D " + QByteArray("A3").repeated(pairs); // 254 or 256 characters
        const QString path = FFiles.Write("overlong.lg2", CrLf({StartRecord("25/01/05 14:03:27", '1', 'U'), "D A3A3",
                                                                longLine, "D A3A3", "F 1"}));
        const QList<QList<QByteArray>> t = Table(RunCli({"features", path}).Out);
        const QByteArray samples = QByteArray::number(RunCli({"trace", path, "1"}).Out.count('\n'));
        QCOMPARE(samples, QByteArray::number(pairs == 127 ? 4 : 4 + pairs));
        QCOMPARE(t.value(1).value(6), samples);
    }
}

void tst_ReviewCommands::featuresFromPipe()
{
    // A pipe cannot be read again at a trace's offset, but the one pass needs no second
    // read: the rows come from the load itself, and nothing waits to open the pipe again.
    const QByteArray log = CrLf({StartRecord("25/01/05 14:03:27", '1', 'U'), "D A3A3", "F 1",
                                 StartRecord("25/01/05 14:03:29", '2', 'D'), "F 2"});
    QProcess p;
    p.start(qEnvironmentVariable("VARLUNE_CLI"), {QStringLiteral("features"), QStringLiteral("/dev/stdin")});
    QVERIFY(p.waitForStarted());
    p.write(log);
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput(), kFeaturesHeader
                                            + "1,2005-01-25 14:03:27,1,Up,Fish,1,2,0.08,19,19,0,19,0.04,123,45,\n"
                                              "2,2005-01-25 14:03:29,2,Down,Fish,1,0,0.00,,,,,,123,45,\n");
    QCOMPARE(p.readAllStandardError(), QByteArray());
}

void tst_ReviewCommands::largeLogAsFromAPipe_data()
{
    QTest::addColumn<QStringList>("verb");
    QTest::newRow("features") << QStringList{"features"};
    QTest::newRow("info") << QStringList{"info"};
    QTest::newRow("counts by hour") << QStringList{"counts", "--by", "hour"};
}

void tst_ReviewCommands::largeLogAsFromAPipe()
{
    // A log of several megabytes is read ahead on other threads, its rows written on
    // another: the output is that of the same bytes read from a pipe, which is read line
    // by line. Interleaved channels, continuations, events whose start record is
    // unreadable, many thousand rows.
    QFETCH(QStringList, verb);
    LogBuilder b;
    for (int i = 0; i < 16000; ++i) {
        const char ch = char('1' + i % 4);
        if (i % 997 == 5)
            b.Line("S 31/02/03 04:05:06 001 " + QByteArray(1, ch) + " U 002");
        else
            b.Start(ch, i, "UDE"[i % 3]);
        b.Samples(ch - '0', 10 + i * 7 % 300);
        if (i % 5 != 0)
            b.Finish(ch);
    }
    QVERIFY(b.Text().size() > 5 * 1024 * 1024); // above the size read ahead
    const QString path = FFiles.Write("large.lg2", b.Text());
    const CliResult fromFile = RunCli(verb + QStringList{path});
    QProcess p;
    p.start(qEnvironmentVariable("VARLUNE_CLI"), verb + QStringList{QStringLiteral("/dev/stdin")});
    QVERIFY(p.waitForStarted());
    p.write(b.Text());
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(fromFile.Status, p.exitCode());
    const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
    QVERIFY(out.count('\n') > (verb[0] == QLatin1String("features") ? 15000 : 2));
    QCOMPARE(fromFile.Out, out);
    if (verb[0] == QLatin1String("features")) { // every record once, in order
        const QList<QByteArray> rows = out.trimmed().split('\n');
        for (qsizetype i = 1; i < rows.size(); ++i)
            QCOMPARE(rows[i].left(rows[i].indexOf(',')), QByteArray::number(i));
    }
    QCOMPARE(QByteArray(fromFile.Err).replace(path.toUtf8(), "/dev/stdin"), err);
}

QTEST_GUILESS_MAIN(tst_ReviewCommands)
#include "tst_ReviewCommands.moc"
