#include "support/GraphFixture.h"
#include "support/LogRecords.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// What varlune-cli does with the files it is named: names as bytes, the log given again as
// OUT, inputs that never end, signals during an output, what a replaced file keeps, and
// the exit status of a record number outside the log.
class tst_CliFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void namesAreBytes();
    void outIsTheLog_data();
    void outIsTheLog();
    void outThroughProcFd();
    void directoryAsLog_data();
    void directoryAsLog();
    void danglingReviewLink();
    void endlessInputs_data();
    void endlessInputs();
    void recordNumbers_data();
    void recordNumbers();
    void signalDuringOutput_data();
    void signalDuringOutput();
    void replacedFileKeepsMode();
    void replacedFileKeepsOwnerAsRoot();

private:
    QByteArray Dir() const { return QFile::encodeName(files.Path(QString())); }
    QByteArray WriteBytes(const QByteArray &name, const QByteArray &bytes);
    static QByteArray ReadBytes(const QByteArray &path);
    TestFiles files;
    QString log; // three records, 1 and 2 on channel 1, 3 on channel 2
};

namespace {
QByteArray ThreeRecords()
{
    QList<QByteArray> lines{StartRecord("25/01/05 14:03:27", 1, 'U')};
    lines << DataLines(1, Ramp(40, -20, 1)) << StartRecord("25/01/05 14:03:30", 1, 'E') << DataLines(1, Ramp(20, 5, 1))
          << "F 1" << StartRecord("25/01/05 14:04:00", 2, 'D') << DataLines(2, Ramp(30, 0, 2)) << "F 2";
    return CrLf(lines);
}

// A log of many records with long traces, so that printing it takes a while.
QByteArray LongLog(int records)
{
    QList<QByteArray> lines;
    for (int i = 0; i < records; ++i) {
        const QByteArray when = QStringLiteral("25/01/05 14:%1:%2")
                                    .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                                    .toLatin1();
        lines << StartRecord(when.constData(), 1 + i % 4, 'U') << DataLines(1 + i % 4, Ramp(2000, -100, 1))
              << "F " + QByteArray::number(1 + i % 4);
    }
    return CrLf(lines);
}
} // namespace

void tst_CliFiles::initTestCase()
{
    QVERIFY(!qEnvironmentVariableIsEmpty("VARLUNE_CLI"));
    log = files.Write(QStringLiteral("three.lg2"), ThreeRecords());
    // A reader that goes away must not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

QByteArray tst_CliFiles::WriteBytes(const QByteArray &name, const QByteArray &bytes)
{
    const QByteArray path = Dir() + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        qFatal("cannot write %s", path.constData());
    ::close(fd);
    return path;
}

QByteArray tst_CliFiles::ReadBytes(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    QByteArray all;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        all.append(buf, n);
    ::close(fd);
    return all;
}

// Names with the byte 0xFF (never valid UTF-8) are opened and written by their bytes,
// and messages show the byte as \xFF.
void tst_CliFiles::namesAreBytes()
{
    QCOMPARE(::mkdir((Dir() + "/bytes").constData(), 0755), 0);
    const QByteArray bytes = ThreeRecords();
    const QByteArray in = WriteBytes("bytes/bad\xffname.lg2", bytes);
    CliResult r = RunCliBytes({"info", in});
    QCOMPARE(r.Err, QByteArray());
    QCOMPARE(r.Status, 0);
    QVERIFY2(r.Out.contains("Fish: 2\nEvents: 1\n"), r.Out.constData());

    const QByteArray copy = Dir() + "/bytes/copy\xfe.lg2";
    r = RunCliBytes({"repair", in, copy});
    QCOMPARE(r.Status, 0);
    QCOMPARE(ReadBytes(copy), bytes);

    const QByteArray dat = Dir() + "/bytes/trace\xff.dat";
    r = RunCliBytes({"export", "--kvr", in, "3", dat});
    QCOMPARE(r.Status, 0);
    QCOMPARE(RunCliBytes({"export", "--kvr", QFile::encodeName(log), "3", Dir() + "/trace.dat"}).Status, 0);
    QCOMPARE(ReadBytes(dat), ReadBytes(Dir() + "/trace.dat"));
    QVERIFY(!ReadBytes(dat).isEmpty());

    // The drawing module writes by the same bytes.
    const QByteArray png = Dir() + "/bytes/picture\xff.png";
    r = RunCliBytes({"render", in, "1", png});
    QCOMPARE(r.Status, 0);
    QVERIFY(ReadBytes(png).startsWith("\x89PNG"));
    const QByteArray pdf = Dir() + "/bytes/page\xff.pdf";
    r = RunCliBytes({"print", in, "1", pdf});
    QCOMPARE(r.Status, 0);
    QVERIFY(ReadBytes(pdf).startsWith("%PDF"));
    // Two names that differ in their invalid byte are two files.
    QVERIFY(ReadBytes(Dir() + "/bytes/page\xfe.pdf") == "<missing>");

    // A folder with such a byte holds the scratch of the module's output too.
    const QByteArray sub = Dir() + "/bytes/sub\xff";
    QCOMPARE(::mkdir(sub.constData(), 0755), 0);
    r = RunCliBytes({"batch-print", in, sub + "/all.pdf", "--records", "all"});
    QCOMPARE(r.Status, 0);
    QVERIFY(ReadBytes(sub + "/all.pdf").startsWith("%PDF"));

    // A missing file is named with the byte escaped.
    r = RunCliBytes({"events", Dir() + "/bytes/gone\xff.lg2"});
    QCOMPARE(r.Status, 1);
    QCOMPARE(r.Err, "File " + Dir() + "/bytes/gone\\xFF.lg2 not found\n");
    r = RunCliBytes({"export", "--ascii", in, "1", Dir() + "/bytes/no\xff/t.dat"});
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.contains(Dir() + "/bytes/no\\xFF/t.dat"), r.Err.constData());

    // A picture store named in the settings beside the log, and its sets, by their bytes.
    const QByteArray store = Dir() + "/bytes/store\xff";
    QCOMPARE(::mkdir(store.constData(), 0755), 0);
    QCOMPARE(::mkdir((store + "/050125140327").constData(), 0755), 0);
    WriteBytes("bytes/store\xff/050125140327/Image\xff.bmp", "BM");
    WriteBytes("bytes/bad\xffname.lg2.review.ini", "store=" + store + "\n");
    r = RunCliBytes({"pictures", in, "1"});
    QCOMPARE(r.Err, QByteArray());
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Out, store + "/050125140327\n" + store + "/050125140327/Image\xff.bmp\n");

    // Qt cannot list these names, so the test folder could not remove them itself.
    ::nftw((Dir() + "/bytes").constData(),
           [](const char *path, const struct stat *, int, FTW *) { return ::remove(path), 0; }, 16,
           FTW_DEPTH | FTW_PHYS);
}

void tst_CliFiles::outIsTheLog_data()
{
    QTest::addColumn<QStringList>("verb"); // "@" the log, "OUT" the other name of it
    QTest::addColumn<QString>("how");
    const QStringList verbs[] = {{"repair", "@", "OUT"},
                                 {"export", "--kvr", "@", "1", "OUT"},
                                 {"export", "--ascii", "@", "1", "OUT"},
                                 {"render", "@", "1", "OUT"},
                                 {"print", "@", "1", "OUT"},
                                 {"batch-print", "@", "OUT", "--records", "all"}};
    for (const QStringList &v : verbs) {
        for (const char *how : {"hard link", "symbolic link", "link in another folder"})
            QTest::newRow(qPrintable(v.join(' ') + QStringLiteral(", ") + QLatin1String(how))) << v << how;
    }
}

void tst_CliFiles::outIsTheLog()
{
    QFETCH(QStringList, verb);
    QFETCH(QString, how);
    TestFiles own;
    const QByteArray bytes = ThreeRecords();
    const QString in = own.Write(QStringLiteral("log.lg2"), bytes);
    QVERIFY(QDir().mkpath(own.Path(QStringLiteral("other"))));
    QString out;
    if (how == QLatin1String("hard link")) {
        out = own.Path(QStringLiteral("hard.lg2"));
        QCOMPARE(::link(QFile::encodeName(in).constData(), QFile::encodeName(out).constData()), 0);
    } else if (how == QLatin1String("symbolic link")) {
        out = own.Path(QStringLiteral("soft.lg2"));
        QVERIFY(QFile::link(in, out));
    } else {
        out = own.Path(QStringLiteral("other/hard.lg2"));
        QCOMPARE(::link(QFile::encodeName(in).constData(), QFile::encodeName(out).constData()), 0);
    }
    for (QString &a : verb)
        a = a == QLatin1String("@") ? in : a == QLatin1String("OUT") ? out : a;
    const CliResult r = RunCli(verb);
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.contains("OUT must not be FILE"), r.Err.constData());
    QCOMPARE(ReadAll(in), bytes);
}

// /proc/self/fd/0 of a program whose standard input is the log is the log.
void tst_CliFiles::outThroughProcFd()
{
    for (const QStringList &verb : {QStringList{"repair", log}, QStringList{"export", "--kvr", log, "1"}}) {
        QProcess p;
        p.setStandardInputFile(log);
        p.start(qEnvironmentVariable("VARLUNE_CLI"), verb + QStringList{QStringLiteral("/proc/self/fd/0")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("OUT must not be FILE"));
        QCOMPARE(ReadAll(log), ThreeRecords());
    }
}

void tst_CliFiles::directoryAsLog_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // after "File NAME"
    QTest::newRow("a folder") << "folder" << " is a directory";
    QTest::newRow("missing") << "missing" << " not found";
    QTest::newRow("no read permission") << "unreadable" << " cannot be read: permission denied";
}

// A log that was not read: its reason, and nothing on standard output (no zero counts).
void tst_CliFiles::directoryAsLog()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    const QString name = files.Path(QStringLiteral("a ") + kind);
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(name));
    if (kind == QLatin1String("unreadable")) {
        if (::geteuid() == 0)
            QSKIP("root reads any file");
        files.Write(QStringLiteral("a unreadable"), ThreeRecords());
        QVERIFY(QFile::setPermissions(name, QFileDevice::WriteOwner));
    }
    for (const char *verb : {"info", "events", "repair"}) {
        QStringList args{QLatin1String(verb), name};
        if (!std::strcmp(verb, "repair"))
            args << files.Path(QStringLiteral("never.lg2"));
        const CliResult r = RunCli(args);
        QCOMPARE(r.Status, 1);
        QCOMPARE(r.Out, QByteArray());
        QVERIFY2(r.Err.contains(("File " + name + said + "\n").toUtf8()), r.Err.constData());
    }
    QVERIFY(!QFile::exists(files.Path(QStringLiteral("never.lg2"))));
}

// A review file that is a link to nothing is not taken for a missing one.
void tst_CliFiles::danglingReviewLink()
{
    TestFiles own;
    const QString in = own.Write(QStringLiteral("log.lg2"), ThreeRecords());
    const QString to = own.Path(QStringLiteral("gone/review.csv"));
    QVERIFY(QFile::link(to, in + QStringLiteral(".review.csv")));
    const QByteArray said =
        (in + QStringLiteral(".review.csv is a symbolic link to ") + to + QStringLiteral(", which does not exist\n"))
            .toUtf8();
    CliResult r = RunCli({QStringLiteral("verdict"), in, QStringLiteral("1"), QStringLiteral("up")});
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.endsWith(said), r.Err.constData());
    r = RunCli({QStringLiteral("counts"), in, QStringLiteral("--verified")});
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.contains(said), r.Err.constData());
    QVERIFY(!QFile::exists(to));
}

void tst_CliFiles::endlessInputs_data()
{
    QTest::addColumn<QStringList>("args"); // "@" is the input, "OUT" a file of the test folder
    QTest::addColumn<QByteArray>("feed");  // written to a FIFO as the input, over and over; empty: /dev/zero
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("repair /dev/zero") << QStringList{"repair", "@", "OUT"} << QByteArray()
                                      << QByteArray("no line end within 255 characters in line 1");
    QTest::newRow("info /dev/zero") << QStringList{"info", "@"} << QByteArray()
                                    << QByteArray("found in col 1 in line 1");
    QTest::newRow("repair, a FIFO with no line end")
        << QStringList{"repair", "@", "OUT"} << QByteArray("S 25/01/05 14:03:27 ")
        << QByteArray("no line end within 255 characters in line 1");
    QTest::newRow("events, a FIFO with no line end")
        << QStringList{"events", "@"} << QByteArray("D A3A3A3") << QByteArray("no line end within 255 characters");
    QTest::newRow("repair, a FIFO of lone carriage returns")
        << QStringList{"repair", "@", "OUT"} << QByteArray("X\r\r") << QByteArray("no line end within 255 characters");
}

// A device or a FIFO that never gives a line end ends the read with a message.
void tst_CliFiles::endlessInputs()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, feed);
    QFETCH(QByteArray, err);
    TestFiles own;
    const QString out = own.Path(QStringLiteral("out.lg2"));
    QString input = QStringLiteral("/dev/zero");
    std::thread writer;
    std::atomic<bool> stop{false};
    if (!feed.isEmpty()) {
        input = own.Path(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
        writer = std::thread([&, path = QFile::encodeName(input)] {
            // Never blocked, so the test can always stop it: waits for the reader to come,
            // then writes until it goes (EPIPE) or the test is done.
            int fd = -1;
            while (!stop && (fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK)) < 0)
                ::usleep(1000);
            while (!stop) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                if (::write(fd, feed.constData(), size_t(feed.size())) < 0 && errno != EAGAIN)
                    break;
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    for (QString &a : args)
        a = a == QLatin1String("@") ? input : a == QLatin1String("OUT") ? out : a;
    const CliResult r = RunCli(args);
    stop = true;
    if (writer.joinable())
        writer.join();
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.contains(err), r.Err.constData());
    QVERIFY(!QFile::exists(out));
}

void tst_CliFiles::recordNumbers_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("recNo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err"); // the last line of standard error, for status 1
    for (const char *verb : {"trace", "segments", "export", "render", "print", "pictures", "verdict"}) {
        for (const char *n : {"0", "-1", "4", "2147483648", "-2147483649", "99999999999999999999999",
                              "-12345678901234567890123"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(verb), QLatin1String(n))))
                << verb << n << 1 << "no record " + QByteArray(n) + " (the log has 1 to 3)\n";
        }
        for (const char *n : {"x", "1.5", "", "2x", "--"})
            QTest::newRow(qPrintable(QStringLiteral("%1 '%2'").arg(QLatin1String(verb), QLatin1String(n))))
                << verb << n << 2 << QByteArray();
    }
}

// Outside 1 to the record count is a missing record (1) whatever its size; what is no
// number is a usage error (2).
void tst_CliFiles::recordNumbers()
{
    QFETCH(QString, verb);
    QFETCH(QString, recNo);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    TestFiles own;
    const QString in = own.Write(QStringLiteral("log.lg2"), ThreeRecords());
    const QString out = own.Path(QStringLiteral("out"));
    QStringList args{verb};
    if (verb == QLatin1String("export"))
        args << QStringLiteral("--kvr");
    args << in << recNo;
    if (verb == QLatin1String("export") || verb == QLatin1String("render") || verb == QLatin1String("print"))
        args << out;
    if (verb == QLatin1String("pictures"))
        args << QStringLiteral("--store") << own.Path(QString());
    if (verb == QLatin1String("verdict"))
        args << QStringLiteral("up");
    const CliResult r = RunCli(args);
    QCOMPARE(r.Status, status);
    if (status == 1)
        QCOMPARE(r.Err, err);
    QCOMPARE(r.Out, QByteArray());
    QVERIFY(!QFile::exists(out));
    QVERIFY(!QFile::exists(in + QStringLiteral(".review.csv")));
}

void tst_CliFiles::signalDuringOutput_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<int>("signal");
    QTest::newRow("print, SIGTERM") << "print" << SIGTERM;
    QTest::newRow("batch-print, SIGTERM") << "batch-print" << SIGTERM;
    QTest::newRow("batch-print, SIGINT") << "batch-print" << SIGINT;
    QTest::newRow("batch-print, SIGHUP") << "batch-print" << SIGHUP;
    QTest::newRow("repair, SIGTERM") << "repair" << SIGTERM;
    QTest::newRow("render, SIGTERM") << "render" << SIGTERM;
}

// A signal while an output is written removes its scratch, leaves the earlier target as
// it was and ends the program with 128 + the signal's number.
void tst_CliFiles::signalDuringOutput()
{
    QFETCH(QString, verb);
    QFETCH(int, signal);
    TestFiles own;
    const QString folder = own.Path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/target");
    const QByteArray before("the earlier target");
    const QString in = own.Write(QStringLiteral("long.lg2"), LongLog(verb == QLatin1String("batch-print") ? 300 : 4));
    QList<QByteArray> args{verb.toUtf8()};
    std::thread writer;
    std::atomic<bool> stop{false};
    QString fifo;
    if (verb == QLatin1String("repair")) {
        // The copy waits for the rest of its input with the scratch file open.
        fifo = own.Path(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // For each run: a part of a log, then nothing for a while. Never blocked, so the
        // test can always stop it.
        writer = std::thread([&stop, path = QFile::encodeName(fifo)] {
            while (!stop) {
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) {
                    ::usleep(1000);
                    continue;
                }
                const QByteArray half = ThreeRecords().left(60);
                (void)!::write(fd, half.constData(), size_t(half.size()));
                for (int i = 0; i < 200 && !stop; ++i)
                    ::usleep(10000);
                ::close(fd);
            }
        });
        args << QFile::encodeName(fifo) << QFile::encodeName(target);
    } else if (verb == QLatin1String("batch-print")) {
        args << QFile::encodeName(in) << QFile::encodeName(target) << "--format"
             << "3x7 Portrait"
             << "--records"
             << "all";
    } else {
        args << QFile::encodeName(in) << "1" << QFile::encodeName(target);
    }
    SignalledRun run;
    for (int attempt = 0; attempt < 5 && !run.Interrupted; ++attempt) {
        own.Write(QStringLiteral("out/target"), before);
        run = RunCliSignalledDuringOutput(args, folder, signal);
    }
    stop = true;
    if (writer.joinable())
        writer.join();
    QVERIFY2(run.Interrupted, "the output was never seen under way");
    QCOMPARE(run.Result.Status, 128 + signal);
    QCOMPARE(ReadAll(target), before);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(" "),
             QStringLiteral("target"));
}

void tst_CliFiles::replacedFileKeepsMode()
{
    TestFiles own;
    const QString target = own.Write(QStringLiteral("copy.lg2"), "old");
    const QString linked = own.Path(QStringLiteral("linked.lg2"));
    QCOMPARE(::link(QFile::encodeName(target).constData(), QFile::encodeName(linked).constData()), 0);
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0604), 0);
    const CliResult r = RunCli({QStringLiteral("repair"), log, target});
    QCOMPARE(r.Status, 0);
    QCOMPARE(ReadAll(target), ThreeRecords());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0604));
    // A replaced file is a new file: a hard link to the old one keeps the old content.
    QCOMPARE(ReadAll(linked), QByteArray("old"));
    QCOMPARE(st.st_nlink, nlink_t(1));
}

void tst_CliFiles::replacedFileKeepsOwnerAsRoot()
{
    if (::geteuid() != 0)
        QSKIP("only root may give a file to another owner: run the suite as root to test this");
    TestFiles own;
    const QString target = own.Write(QStringLiteral("owned.pdf"), "old");
    const QByteArray name = QFile::encodeName(target);
    // Owner and group differ, so that one taken for the other is seen.
    QCOMPARE(::chown(name.constData(), 65534, 4321), 0);
    QCOMPARE(::chmod(name.constData(), 0640), 0);
    for (const QStringList &args : {QStringList{"repair", log, target}, QStringList{"print", log, "1", target}}) {
        const CliResult r = RunCli(args);
        QCOMPARE(r.Status, 0);
        struct stat st;
        QCOMPARE(::stat(name.constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(4321));
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
    }
}

QTEST_GUILESS_MAIN(tst_CliFiles)
#include "tst_CliFiles.moc"
