#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// What varlune-cli does with the places its output goes: devices, FIFOs, a full disk
// and a standard output that cannot be written.
namespace {
QByteArray Log(int events, int dataLines)
{
    QList<QByteArray> lines;
    for (int e = 0; e < events; ++e) {
        lines << QByteArray("S 25/01/05 14:") + QByteArray::number(10 + e / 60) + ':' + QByteArray::number(10 + e % 50)
                     + " 123 1 U 045";
        for (int d = 0; d < dataLines; ++d)
            lines << "D A3A4A5A6B1B2B3C1C2C3D4D5";
        lines << "F 1";
    }
    return CrLf(lines);
}

QString Cli()
{
    return qEnvironmentVariable("VARLUNE_CLI");
}

QStringList Entries(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeIf([](const QString &n) { return n.startsWith(QLatin1String("filler")); });
    return names;
}

mode_t TypeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A small tmpfs of its own, filled up to leave about `free` bytes; unmounted at the end.
class TFullDisk {
public:
    TFullDisk(const QString &dir, int sizeKiB) : FDir(dir)
    {
        const QByteArray opts = "size=" + QByteArray::number(sizeKiB) + "k";
        FMounted = ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, opts.constData()) == 0;
    }
    ~TFullDisk()
    {
        if (FMounted)
            ::umount(QFile::encodeName(FDir).constData());
    }
    bool Mounted() const { return FMounted; }
    void Fill(int freeKiB)
    {
        const QByteArray page(4096, 'x');
        int n = 0;
        for (;; ++n) {
            QFile f(FDir + QStringLiteral("/filler%1").arg(n));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(page) != page.size()) {
                f.remove();
                break;
            }
        }
        for (int k = 0; k < freeKiB / 4 && k < n; ++k)
            QFile::remove(FDir + QStringLiteral("/filler%1").arg(k));
    }

private:
    QString FDir;
    bool FMounted = false;
};
} // namespace

class tst_CliOutputs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void streamTargets_data();
    void streamTargets();
    void fullDisk_data();
    void fullDisk();
    void standardOutputChecked_data();
    void standardOutputChecked();
    void traceFailureNamesFileAsTyped();
    void outputOverItsOwnLogRefused_data();
    void outputOverItsOwnLogRefused();

private:
    TestFiles FFiles;
    QString FLog;
};

void tst_CliOutputs::initTestCase()
{
    QVERIFY2(QFileInfo::exists(Cli()), "VARLUNE_CLI names no program");
    FLog = FFiles.Write(QStringLiteral("log.lg2"), Log(3, 100));
}

void tst_CliOutputs::streamTargets_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("kind"); // fifo, or a character device: "null" (1,3) or "full" (1,7)
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QByteArray>("magic"); // what a FIFO's reader gets first
    QTest::newRow("render to a FIFO") << "render"
                                      << "fifo" << 0 << QByteArray() << QByteArray("\x89PNG");
    QTest::newRow("print to a FIFO") << "print"
                                     << "fifo" << 0 << QByteArray() << QByteArray("%PDF");
    QTest::newRow("print to a read-only null device") << "print"
                                                      << "null" << 0 << QByteArray() << QByteArray();
    QTest::newRow("render to a read-only null device") << "render"
                                                       << "null" << 0 << QByteArray() << QByteArray();
    QTest::newRow("print to a device that is always full")
        << "print"
        << "full" << 1 << QByteArray("No space left on device\n") << QByteArray();
    QTest::newRow("render to a device that is always full")
        << "render"
        << "full" << 1 << QByteArray("No space left on device\n") << QByteArray();
}

void tst_CliOutputs::streamTargets()
{
    QFETCH(QString, verb);
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(QByteArray, magic);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out"));
    const QByteArray native = QFile::encodeName(target);
    QProcess reader;
    const QString captured = dir.filePath(QStringLiteral("captured"));
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        reader.setStandardOutputFile(captured);
        reader.start(QStringLiteral("cat"), {target});
        QVERIFY(reader.waitForStarted());
    } else {
        const unsigned minor = kind == QLatin1String("null") ? 3 : 7;
        if (::mknod(native.constData(), S_IFCHR | 0444, makedev(1, minor)) != 0)
            QSKIP("device nodes cannot be made here (needs root outside a container that forbids it)");
    }
    const mode_t type = TypeOf(target);

    const CliResult r = RunCli({verb, FLog, QStringLiteral("1"), target}, QString());
    QCOMPARE(r.Status, status);
    if (err.isEmpty())
        QCOMPARE(r.Err, QByteArray());
    else
        QVERIFY2(r.Err.startsWith("write error: " + native) && r.Err.endsWith(err), r.Err.constData());
    // Never removed or replaced by a regular file.
    QCOMPARE(TypeOf(target), type);
    if (kind == QLatin1String("fifo")) {
        QVERIFY(reader.waitForFinished(60000));
        QVERIFY2(Read(captured).startsWith(magic), Read(captured).left(16).toHex().constData());
        QCOMPARE(Entries(dir.path()), QStringList({"captured", "out"}));
    } else {
        QCOMPARE(Entries(dir.path()), QStringList({"out"}));
    }
}

void tst_CliOutputs::fullDisk_data()
{
    QTest::addColumn<QStringList>("args"); // OUT stands for the output on the full disk
    QTest::addColumn<bool>("viaStdout");   // the output is standard output sent to OUT
    QTest::addColumn<QByteArray>("err");   // how standard error begins
    QTest::newRow("render") << QStringList{"render", "LOG", "1", "OUT"} << false << QByteArray("write error: OUT: ");
    QTest::newRow("print") << QStringList{"print", "LOG", "1", "OUT"} << false << QByteArray("write error: OUT: ");
    QTest::newRow("export") << QStringList{"export", "--ascii", "BIG", "1", "OUT"} << false
                            << QByteArray("Cannot write the trace to OUT: ");
    QTest::newRow("events") << QStringList{"events", "MANY"} << true << QByteArray("write error: standard output: ");
    QTest::newRow("trace") << QStringList{"trace", "BIG", "1"} << true << QByteArray("write error: standard output: ");
}

void tst_CliOutputs::fullDisk()
{
    QFETCH(QStringList, args);
    QFETCH(bool, viaStdout);
    QFETCH(QByteArray, err);
    const QString big = FFiles.Write(QStringLiteral("big.lg2"), Log(1, 700));
    const QString many = FFiles.Write(QStringLiteral("many.lg2"), Log(600, 0));
    QTemporaryDir dir;
    TFullDisk disk(dir.path(), 256);
    if (!disk.Mounted())
        QSKIP("no tmpfs can be mounted here; the always-full device rows of streamTargets stand in for it");
    const QString out = dir.filePath(QStringLiteral("out"));
    QFile earlier(out);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier\r\n");
    earlier.close();
    disk.Fill(12); // room for a start, not for the whole output

    for (QString &a : args) {
        if (a == QLatin1String("LOG"))
            a = FLog;
        else if (a == QLatin1String("BIG"))
            a = big;
        else if (a == QLatin1String("MANY"))
            a = many;
        else if (a == QLatin1String("OUT"))
            a = out;
    }
    const CliResult r = RunCli(args, viaStdout ? out : QString());
    QCOMPARE(r.Status, 1);
    err.replace("OUT", QFile::encodeName(out));
    QVERIFY2(r.Err.startsWith(err) && r.Err.endsWith("No space left on device\n"), r.Err.constData());
    // The earlier file as it was (standard output, opened by the shell's redirection,
    // is the only one that is written in place), and no temporary file left behind.
    if (!viaStdout)
        QCOMPARE(Read(out), QByteArray("earlier\r\n"));
    QCOMPARE(Entries(dir.path()), QStringList({"out"}));
}

void tst_CliOutputs::standardOutputChecked_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("closed"); // standard output closed, else /dev/full
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("events to a full device")
        << QStringList{"events", "LOG"} << false << QByteArray("No space left on device");
    QTest::newRow("trace to a full device")
        << QStringList{"trace", "LOG", "1"} << false << QByteArray("No space left on device");
    QTest::newRow("segments to a full device")
        << QStringList{"segments", "LOG", "1"} << false << QByteArray("No space left on device");
    QTest::newRow("help to a full device") << QStringList{"--help"} << false << QByteArray("No space left on device");
    QTest::newRow("info to a closed output") << QStringList{"info", "LOG"} << true << QByteArray("Bad file descriptor");
    QTest::newRow("events to a closed output")
        << QStringList{"events", "LOG"} << true << QByteArray("Bad file descriptor");
    QTest::newRow("counts to a full device")
        << QStringList{"counts", "LOG"} << false << QByteArray("No space left on device");
    QTest::newRow("features to a closed output")
        << QStringList{"features", "LOG"} << true << QByteArray("Bad file descriptor");
    QTest::newRow("render to - on a full device")
        << QStringList{"render", "LOG", "1", "-"} << false << QByteArray("No space left on device");
}

void tst_CliOutputs::standardOutputChecked()
{
    QFETCH(QStringList, args);
    QFETCH(bool, closed);
    QFETCH(QByteArray, reason);
    args.replaceInStrings(QStringLiteral("LOG"), FLog);
    CliResult r;
    if (closed) {
        QProcess p;
        p.start(QStringLiteral("sh"),
                QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" >&-"), Cli()} + args);
        QVERIFY(p.waitForFinished(60000));
        r.Status = p.exitCode();
        r.Err = p.readAllStandardError();
    } else {
        r = RunCli(args, QStringLiteral("/dev/full"));
    }
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.startsWith("write error: ") && r.Err.endsWith(reason + '\n'), r.Err.constData());
}

void tst_CliOutputs::outputOverItsOwnLogRefused_data()
{
    // LOG and OUT stand for the log and for the output path given.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("outName");
    const QStringList exportAscii{"export", "--ascii", "LOG", "1", "OUT"};
    const QStringList print{"print", "LOG", "1", "OUT"};
    QTest::newRow("export ascii") << exportAscii << "own.lg2";
    QTest::newRow("export kvr, through a dot") << QStringList{"export", "--kvr", "LOG", "1", "OUT"} << "./own.lg2";
    QTest::newRow("export, through a link") << exportAscii << "link.lg2";
    QTest::newRow("render") << QStringList{"render", "LOG", "1", "OUT", "--size", "200x100"} << "own.lg2";
    QTest::newRow("print") << print << "own.lg2";
    QTest::newRow("print, through a link") << print << "link.lg2";
    QTest::newRow("batch-print") << QStringList{"batch-print", "LOG", "OUT", "--records", "all"} << "own.lg2";
    // The log's side files, there or not yet.
    QTest::newRow("repair over the verdicts") << QStringList{"repair", "LOG", "OUT"} << "own.lg2.review.csv";
    QTest::newRow("render as the history") << QStringList{"render", "LOG", "1", "OUT", "--size", "200x100"}
                                           << "own.lg2.review-history.csv";
    QTest::newRow("export as the lock") << exportAscii << "own.lg2.review.lock";
    QTest::newRow("print as the settings") << print << "./own.lg2.review.ini";
    QTest::newRow("batch-print over the verdicts through a link")
        << QStringList{"batch-print", "LOG", "OUT", "--records", "all"} << "link.lg2.review.csv";
}

void tst_CliOutputs::outputOverItsOwnLogRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, outName);
    TestFiles files;
    const QByteArray bytes = Log(3, 10);
    const QString log = files.Write(QStringLiteral("own.lg2"), bytes);
    QVERIFY(QFile::link(log, files.Path(QStringLiteral("link.lg2"))));
    const QByteArray verdicts = "record,line,call\r\n1,1,U\r\n";
    const QString review = files.Write(QStringLiteral("own.lg2.review.csv"), verdicts);
    QVERIFY(QFile::link(review, files.Path(QStringLiteral("link.lg2.review.csv"))));
    const QString out = files.Path(QStringLiteral(".")) + QLatin1Char('/') + outName;
    const bool side = outName.contains(QLatin1String(".review"));
    const QString logArg = outName.startsWith(QLatin1String("link.lg2.")) ? files.Path(QStringLiteral("link.lg2")) : log;
    for (QString &a : args)
        a = a == QLatin1String("LOG") ? logArg : a == QLatin1String("OUT") ? out : a;
    const CliResult r = RunCli(args);
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.contains(side ? "OUT must not be a side file of FILE" : "OUT must not be FILE"), r.Err.constData());
    // The log is what it was, and still a file of its own; so are its verdicts, and no
    // side file was made.
    QCOMPARE(ReadAll(log), bytes);
    QVERIFY(!QFileInfo(log).isSymLink());
    QCOMPARE(ReadAll(review), verdicts);
    QCOMPARE(QDir(files.Path(QStringLiteral("."))).entryList(QDir::Files | QDir::System).size(), 4);
}

void tst_CliOutputs::traceFailureNamesFileAsTyped()
{
    // A link named in UTF-8 to a pipe: the log loads, its trace cannot be read back, and
    // the message names the file as it was typed, not one byte per character.
    const QString name = FFiles.Path(QStringLiteral("\u00e9.lg2"));
    QVERIFY(QFile::link(QStringLiteral("/dev/stdin"), name));
    QProcess p;
    p.start(Cli(), {QStringLiteral("trace"), name, QStringLiteral("1")});
    QVERIFY(p.waitForStarted());
    p.write(CrLf({"S 25/01/05 14:03:27 123 1 U 045", "D A3A3", "F 1"}));
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QCOMPARE(p.readAllStandardError(), QByteArray("Unable to move to offset 33 in ") + name.toUtf8() + '\n');
}

QTEST_GUILESS_MAIN(tst_CliOutputs)
#include "tst_CliOutputs.moc"
