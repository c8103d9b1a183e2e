#include "logger/CounterStream.h"
#include "logger/LogWriter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// The counter stream as the logger sees it: lines assembled across reads, events in
// progress per channel, what reaches the log file and when.
class tst_CounterStream : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void writes_data();
    void writes();
    void startRecord_data();
    void startRecord();
    void strayFinishNeverNegative();
    void stopStartCarriesPendingText();
    void failedWriteKeepsTextAndRetries();
    void repeatedFailuresSaidOncePerInterval();
    void writeCutShortLeavesFileAsItWas();
    void failedFlushCutsBackAndKeepsText();
    void finishReportsWhatCouldNotBeWritten();
    void appendsToExistingFile();
    void appendEndsAnUnendedLastLine_data();
    void appendEndsAnUnendedLastLine();
    void statusSnapshot();
    void resynchronise_data();
    void resynchronise();
    void longLines_data();
    void longLines();
    void longLinesSaidOncePerInterval();
    void linesThatAreNoRecordDropped_data();
    void linesThatAreNoRecordDropped();
    void noiseSaidOncePerIntervalWithCount();
    void countsOfTheDaySurviveARestart();
    void pendingTextCapped();
    void nulTailCutBeforeAppending_data();
    void nulTailCutBeforeAppending();
    void logPerDayNames_data();
    void logPerDayNames();
    void terminalSafe_data();
    void terminalSafe();
    void lowSpaceWarned();
    void lowSpaceMinimumGivenAtStart();
};

namespace {
const QByteArray S1 = "S 01/02/25 10:11:12  84 1 U  97";
const QByteArray S2 = "S 01/02/25 10:11:13  84 2 D  97";
const QByteArray S5 = "S 01/02/25 10:11:14  84 5 U  97";

// Lines as the counter sends them: each ended by a carriage return alone.
QByteArray Cr(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + "\r";
    return out;
}
} // namespace

void tst_CounterStream::initTestCase()
{
    // A write beyond the file size limit must fail, not kill the test.
    std::signal(SIGXFSZ, SIG_IGN);
}

void tst_CounterStream::writes_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArray>("file"); // the log file afterwards
    QTest::addColumn<int>("writes");
    QTest::addColumn<QByteArray>("pending"); // text still waiting
    QTest::addColumn<int>("inProgress");

    const QByteArray ev1 = CrLf({S1, "D AB", "F 1"});
    QTest::newRow("one event") << QByteArrayList{Cr({S1, "D AB", "F 1"})} << ev1 << 1 << QByteArray() << 0;
    {
        // The start record and its carriage return in several reads, one byte alone.
        const QByteArray all = Cr({S1, "D AB", "F 1"});
        QTest::newRow("split reads") << QByteArrayList{all.left(5), all.mid(5, 1), all.mid(6, 20), all.mid(26, 6),
                                                       all.mid(32)}
                                     << ev1 << 1 << QByteArray() << 0;
    }
    QTest::newRow("CR LF from the counter")
        << QByteArrayList{CrLf({S1, "D AB", "F 1"})} << ev1 << 1 << QByteArray() << 0;
    QTest::newRow("CR then LF in the next read")
        << QByteArrayList{S1 + "\r", "\nD AB\r", "\n", "F 1\r", "\n"} << ev1 << 1 << QByteArray() << 0;
    QTest::newRow("S S F F: one write") << QByteArrayList{Cr({S1, S2, "D AB", "F 1"}), Cr({"F 2"})}
                                        << CrLf({S1, S2, "D AB", "F 1", "F 2"}) << 1 << QByteArray() << 0;
    QTest::newRow("S F S F: two writes") << QByteArrayList{Cr({S1, "F 1", S2, "F 2"})} << CrLf({S1, "F 1", S2, "F 2"})
                                         << 2 << QByteArray() << 0;
    QTest::newRow("S S F F, first not yet finished")
        << QByteArrayList{Cr({S1, S2, "F 2"})} << QByteArray() << 0 << CrLf({S1, S2, "F 2"}) << 1;
    // A continued trace: two start records of one channel before its one finish record.
    QTest::newRow("continuation chain") << QByteArrayList{Cr({S1, "D AB", S1, "D AB", "F 1", S2, "F 2"})}
                                        << CrLf({S1, "D AB", S1, "D AB", "F 1", S2, "F 2"}) << 2 << QByteArray() << 0;
    QTest::newRow("channel 5 never blocks")
        << QByteArrayList{Cr({S5, S1, "F 1"})} << CrLf({S5, S1, "F 1"}) << 1 << QByteArray() << 0;
    QTest::newRow("partial line stays") << QByteArrayList{Cr({S1, "F 1"}) + "D A"} << CrLf({S1, "F 1"}) << 1
                                        << QByteArray() << 0;
    QTest::newRow("lines that are no record: gone")
        << QByteArrayList{Cr({"X junk", "", "D"})} << QByteArray() << 0 << QByteArray() << 0;
    QTest::newRow("finish of another channel writes nothing")
        << QByteArrayList{Cr({S1, "F 2"})} << QByteArray() << 0 << CrLf({S1, "F 2"}) << 1;
}

void tst_CounterStream::writes()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArray, file);
    QFETCH(int, writes);
    QFETCH(QByteArray, pending);
    QFETCH(int, inProgress);

    TestFiles files;
    TCounterStream s;
    s.SetLogFileName(files.Path("log.lg2"));
    QByteArray lastLabel;
    int processed = 0;
    s.OnEventsChanged = [&](int n) { lastLabel = QByteArray::number(n), ++processed; };
    for (const QByteArray &c : chunks)
        s.Receive(c.constData(), c.size());
    QVERIFY(s.WaitForWrites());
    QCOMPARE(QFile::exists(files.Path("log.lg2")) ? ReadAll(files.Path("log.lg2")) : QByteArray(), file);
    QCOMPARE(int(s.Groups()), writes);
    QVERIFY(s.Writes() >= (writes ? 1 : 0) && s.Writes() <= writes); // groups waiting together go in one write
    QCOMPARE(s.PendingText(), pending);
    QCOMPARE(s.EventsInProgress(), inProgress);
    if (processed)
        QCOMPARE(lastLabel, QByteArray::number(inProgress));
}

void tst_CounterStream::startRecord_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("eventChannel");
    QTest::addColumn<int>("upChannel");   // 0: no Up cell counted
    QTest::addColumn<int>("downChannel"); // 0: no Down cell counted
    QTest::addColumn<bool>("marks");
    QTest::addColumn<int>("open"); // events in progress afterwards

    QTest::newRow("channel 2 down") << S2 << 1 << 0 << 2 << false << 1;
    QTest::newRow("channel 1 up, picture channel") << S1 << 1 << 1 << 0 << true << 1;
    QTest::newRow("plain event counts up") << QByteArray("S 01/02/25 10:11:12  84 3 E  97") << 3 << 3 << 0 << true << 1;
    QTest::newRow("dummy counts in its column")
        << QByteArray("S 01/02/25 10:11:12  84 4 D  97*") << 1 << 0 << 4 << false << 1;
    QTest::newRow("other letter counts up")
        << QByteArray("S 01/02/25 10:11:12  84 4 Q  97") << 1 << 4 << 0 << false << 1;
    QTest::newRow("channel 5: picture only") << S5 << 5 << 0 << 0 << true << 0;
    QTest::newRow("month 13") << QByteArray("S 01/13/25 10:11:12  84 1 U  97") << 1 << 0 << 0 << false << 1;
    QTest::newRow("31 April") << QByteArray("S 31/04/25 10:11:12  84 1 U  97") << 1 << 0 << 0 << false << 1;
    QTest::newRow("hour 24") << QByteArray("S 01/02/25 24:11:12  84 1 U  97") << 1 << 0 << 0 << false << 1;
    QTest::newRow("year 00 is 2000") << QByteArray("S 29/02/00 10:11:12  84 1 U  97") << 1 << 1 << 0 << true << 1;
    QTest::newRow("blanks before numbers") << QByteArray("S  1/ 2/25  0: 1: 2   4 1 U   7") << 1 << 1 << 0 << true << 1;
    QTest::newRow("bad counter number: pictured, not counted")
        << QByteArray("S 01/02/25 10:11:12  84 1 U  x7") << 1 << 0 << 0 << true << 1;
    QTest::newRow("cut short after the channel") << QByteArray("S 01/02/25 10:11:12  84 1") << 1 << 0 << 0 << true << 1;
    QTest::newRow("record letter and blank alone") << QByteArray("S ") << 1 << 0 << 0 << false << 0;
}

void tst_CounterStream::startRecord()
{
    QFETCH(QByteArray, line);
    QFETCH(int, eventChannel);
    QFETCH(int, upChannel);
    QFETCH(int, downChannel);
    QFETCH(bool, marks);
    QFETCH(int, open);

    TCounterStream s;
    s.SetEventChannel(eventChannel);
    int marked = 0;
    QList<QByteArray> recent;
    QList<std::tuple<int, bool, qint64>> counted;
    s.OnMarkEvent = [&] { ++marked; };
    s.OnRecentEvent = [&](const QByteArray &t) { recent << t; };
    s.OnCount = [&](int ch, bool down, qint64 n) { counted.append({ch, down, n}); };
    const QByteArray bytes = line + "\r";
    s.Receive(bytes.constData(), bytes.size());

    for (int ch = 1; ch <= 4; ++ch) {
        QCOMPARE(s.UpCount(ch), ch == upChannel ? 1 : 0);
        QCOMPARE(s.DownCount(ch), ch == downChannel ? 1 : 0);
    }
    QCOMPARE(counted.size(), (upChannel || downChannel) ? 1 : 0);
    QCOMPARE(marked, marks ? 1 : 0);
    QCOMPARE(s.EventsInProgress(), open);
    // Every start record is shown, without its letter, blank and line end.
    QCOMPARE(recent, QList<QByteArray>{line.mid(2)});
}

void tst_CounterStream::strayFinishNeverNegative()
{
    TestFiles files;
    TCounterStream s;
    s.SetLogFileName(files.Path("log.lg2"));
    QList<int> labels;
    s.OnEventsChanged = [&](int n) { labels << n; };
    const QByteArray bytes = Cr({"F 1", S1, "F 1"});
    s.Receive(bytes.constData(), bytes.size());
    QCOMPARE(labels, (QList<int>{0, 1, 0}));
    // The stray finish record goes out with nothing held back.
    QVERIFY(s.WaitForWrites());
    QCOMPARE(ReadAll(files.Path("log.lg2")), CrLf({"F 1", S1, "F 1"}));
    QCOMPARE(s.Groups(), 2);
}

void tst_CounterStream::stopStartCarriesPendingText()
{
    TestFiles files;
    TCounterStream s;
    s.SetLogFileName(files.Path("log.lg2"));
    const QByteArray before = Cr({S1, "D AB"}) + "D C";
    s.Receive(before.constData(), before.size());
    s.ResetEventsInProgress(); // Stop
    s.ResetEventsInProgress(); // Start
    QCOMPARE(s.EventsInProgress(), 0);
    const QByteArray after = QByteArray("D\r") + Cr({S2, "F 2"});
    s.Receive(after.constData(), after.size());
    QVERIFY(s.WaitForWrites());
    QCOMPARE(ReadAll(files.Path("log.lg2")), CrLf({S1, "D AB", "D CD", S2, "F 2"}));
    QVERIFY(s.PendingText().isEmpty());
}

void tst_CounterStream::failedWriteKeepsTextAndRetries()
{
    TestFiles files;
    TCounterStream s;
    s.Writer().SetRetryDelays(20, 80);
    QList<std::pair<TCounterStream::TNotice, QString>> notices;
    s.OnNotice = [&](TCounterStream::TNotice k, const QString &m) { notices.append({k, m}); };

    // No name: nothing written, nothing reported.
    QByteArray ev = Cr({S1, "F 1"});
    s.Receive(ev.constData(), ev.size());
    QVERIFY(s.WaitForWrites());
    QVERIFY(notices.isEmpty());
    QCOMPARE(s.PendingText(), CrLf({S1, "F 1"}));

    const QString missing = files.Path("no/such/folder/log.lg2");
    s.SetLogFileName(missing);
    ev = Cr({S2, "F 2"});
    s.Receive(ev.constData(), ev.size());
    s.WaitForWrites();
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().first, TCounterStream::TNotice::WriteFailed);
    QVERIFY2(notices.first().second.startsWith(QStringLiteral("Cannot write ") + missing
                                               + QStringLiteral(": No such file or directory")),
             qPrintable(notices.first().second));
    QCOMPARE(s.PendingText(), CrLf({S1, "F 1", S2, "F 2"}));
    QVERIFY(s.Status().WriteFailures >= 1);

    // Retried in the background: the folder comes, everything goes out in order, and
    // that is said.
    QVERIFY(QDir().mkpath(files.Path("no/such/folder")));
    QTRY_VERIFY_WITH_TIMEOUT(s.PendingText().isEmpty(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(notices.last().first, TCounterStream::TNotice::WriteRecovered, 5000);
    QCOMPARE(ReadAll(missing), CrLf({S1, "F 1", S2, "F 2"}));
    // Said once: the appends after it are no recovery.
    const qsizetype said = notices.size();
    ev = Cr({S2, "F 2"});
    s.Receive(ev.constData(), ev.size());
    QVERIFY(s.WaitForWrites());
    QCOMPARE(notices.size(), said);
    QCOMPARE(ReadAll(missing), CrLf({S1, "F 1", S2, "F 2", S2, "F 2"}));

    // A folder is no log file; another name takes what waits.
    s.SetLogFileName(files.Path(""));
    ev = Cr({S1, "F 1"});
    s.Receive(ev.constData(), ev.size());
    QTRY_VERIFY_WITH_TIMEOUT(s.Status().LastWriteError.contains(QStringLiteral("Is a directory")), 5000);
    QCOMPARE(s.PendingText(), CrLf({S1, "F 1"}));
    s.SetLogFileName(missing);
    QTRY_VERIFY_WITH_TIMEOUT(s.PendingText().isEmpty(), 5000);
    QCOMPARE(ReadAll(missing), CrLf({S1, "F 1", S2, "F 2", S2, "F 2", S1, "F 1"}));
}

void tst_CounterStream::repeatedFailuresSaidOncePerInterval()
{
    TestFiles files;
    TCounterStream s;
    s.Writer().SetRetryDelays(10, 40);
    s.SetNoticeInterval(400);
    QList<std::pair<TCounterStream::TNotice, QString>> notices;
    s.OnNotice = [&](TCounterStream::TNotice k, const QString &m) { notices.append({k, m}); };
    s.SetLogFileName(files.Path("missing/log.lg2"));
    const QByteArray ev = Cr({S1, "F 1"});
    s.Receive(ev.constData(), ev.size());
    QTest::qWait(1300);
    const qint64 failures = s.Status().WriteFailures;
    QVERIFY2(failures >= 10, qPrintable(QString::number(failures)));
    // Said at once, then at most once per interval, with the count of the failures between.
    QVERIFY(notices.size() >= 2 && notices.size() <= 5);
    QCOMPARE(notices.first().first, TCounterStream::TNotice::WriteFailed);
    for (int i = 1; i < notices.size(); ++i) {
        QCOMPARE(notices.at(i).first, TCounterStream::TNotice::StillFailing);
        QVERIFY2(notices.at(i).second.contains(QStringLiteral("more failures since it was last said")),
                 qPrintable(notices.at(i).second));
    }
    QCOMPARE(s.PendingText(), CrLf({S1, "F 1"}));
}

void tst_CounterStream::writeCutShortLeavesFileAsItWas()
{
    TestFiles files;
    const QByteArray earlier = CrLf({S1, "D AB", "F 1"});
    const QString log = files.Write("log.lg2", earlier);
    TCounterStream s;
    s.Writer().SetRetryDelays(20, 20);
    s.SetLogFileName(log);
    QStringList errors;
    s.OnNotice = [&](TCounterStream::TNotice k, const QString &m) {
        if (k == TCounterStream::TNotice::WriteFailed)
            errors << m;
    };

    // The disk fills up in the middle of the group: room for a few bytes only.
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit tight = old;
    tight.rlim_cur = rlim_t(earlier.size() + 10);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &tight) == 0);
    const QByteArray group = Cr({S2, "D ABCDEFGHIJKLMNOP", "F 2"});
    s.Receive(group.constData(), group.size());
    s.WaitForWrites();
    QVERIFY(setrlimit(RLIMIT_FSIZE, &old) == 0);

    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Cannot write %1: File too large").arg(log)),
             qPrintable(errors.first()));
    QCOMPARE(ReadAll(log), earlier);
    QCOMPARE(s.PendingText(), CrLf({S2, "D ABCDEFGHIJKLMNOP", "F 2"}));

    // Room again: the kept group goes out whole, then the next one.
    const QByteArray next = Cr({S1, "F 1"});
    s.Receive(next.constData(), next.size());
    QTRY_VERIFY_WITH_TIMEOUT(s.PendingText().isEmpty(), 5000);
    QCOMPARE(ReadAll(log), earlier + CrLf({S2, "D ABCDEFGHIJKLMNOP", "F 2", S1, "F 1"}));
}

namespace {
int gSyncErrno = 0;
int FailingSync(int fd)
{
    if (gSyncErrno) {
        errno = gSyncErrno;
        return -1;
    }
    return ::fsync(fd);
}
} // namespace

void tst_CounterStream::failedFlushCutsBackAndKeepsText()
{
    // The data reached the page cache but not the disk: the append is undone and kept.
    TestFiles files;
    const QByteArray earlier = CrLf({S1, "F 1"});
    const QString log = files.Write("log.lg2", earlier);
    TCounterStream s;
    s.Writer().SetRetryDelays(20, 20);
    s.SetLogFileName(log);
    QStringList errors;
    s.OnNotice = [&](TCounterStream::TNotice k, const QString &m) {
        if (k == TCounterStream::TNotice::WriteFailed)
            errors << m;
    };
    gSyncErrno = EIO;
    SetLogSyncHook(FailingSync);
    struct Restore {
        ~Restore() { SetLogSyncHook(nullptr); }
    } restore;
    const QByteArray group = Cr({S2, "D AB", "F 2"});
    s.Receive(group.constData(), group.size());
    s.WaitForWrites();
    QTest::qWait(100); // a few retries
    QCOMPARE(ReadAll(log), earlier);
    QCOMPARE(s.PendingText(), CrLf({S2, "D AB", "F 2"}));
    QCOMPARE(errors, QStringList{QStringLiteral("Cannot write %1: Input/output error; 44 bytes of received text wait "
                                                "and are tried again, after 0.02 s at first, up to every 0.02 s")
                                     .arg(log)});
    gSyncErrno = 0;
    QTRY_VERIFY_WITH_TIMEOUT(s.PendingText().isEmpty(), 5000);
    SetLogSyncHook(nullptr);
    QCOMPARE(ReadAll(log), earlier + CrLf({S2, "D AB", "F 2"}));
}

void tst_CounterStream::finishReportsWhatCouldNotBeWritten()
{
    TestFiles files;
    TCounterStream s;
    s.SetLogFileName(files.Path("missing/log.lg2"));
    const QByteArray ev = Cr({S1, "F 1", S2, "D AB"});
    s.Receive(ev.constData(), ev.size());
    QVERIFY(!s.FinishWrites());

    TCounterStream t;
    t.SetLogFileName(files.Path("log.lg2"));
    t.Receive(ev.constData(), ev.size());
    QVERIFY(t.FinishWrites()); // the open event's lines too
    QCOMPARE(ReadAll(files.Path("log.lg2")), CrLf({S1, "F 1", S2, "D AB"}));
}

void tst_CounterStream::appendsToExistingFile()
{
    TestFiles files;
    const QString log = files.Write("log.lg2", "earlier\r\n");
    QString message;
    QVERIFY(AppendToLog(log, "more\r\n", message));
    QVERIFY(AppendToLog(log, "and more\r\n", message));
    QCOMPARE(ReadAll(log), QByteArray("earlier\r\nmore\r\nand more\r\n"));
}

void tst_CounterStream::appendEndsAnUnendedLastLine_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QByteArray>("expected"); // with "S new\r\n" appended
    QTest::newRow("cut in a line") << QByteArray("S ok\r\nD AB") << QByteArray("S ok\r\nD AB\r\nS new\r\n");
    QTest::newRow("cut between CR and LF") << QByteArray("S ok\r\nD AB\r") << QByteArray("S ok\r\nD AB\r\nS new\r\n");
    QTest::newRow("a line feed alone ends nothing")
        << QByteArray("S ok\r\nD AB\n") << QByteArray("S ok\r\nD AB\n\r\nS new\r\n");
    QTest::newRow("ended") << QByteArray("S ok\r\n") << QByteArray("S ok\r\nS new\r\n");
    QTest::newRow("empty") << QByteArray() << QByteArray("S new\r\n");
}

void tst_CounterStream::appendEndsAnUnendedLastLine()
{
    // A log cut off in a line (a power cut, a copy that stopped): the new record must not
    // be glued to the partial line, where the reader would never see it.
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, expected);
    TestFiles files;
    const QString log = files.Write("cut.lg2", earlier);
    QString message;
    QVERIFY(AppendToLog(log, "S new\r\n", message));
    QCOMPARE(ReadAll(log), expected);
}

void tst_CounterStream::statusSnapshot()
{
    TestFiles files;
    TCounterStream s;
    s.SetLogFileName(files.Path("log.lg2"));
    QVERIFY(!s.Status().LastByteTime.isValid());
    // The counter's clock an hour ahead of this one.
    const QDateTime ahead = QDateTime::currentDateTime().addSecs(3600);
    const QByteArray start = "S " + ahead.toString(QStringLiteral("dd/MM/yy hh:mm:ss")).toLatin1() + "  84 2 D  97";
    QByteArray bytes;
    for (int i = 0; i < 12; ++i)
        bytes += Cr({S1});
    bytes += Cr({start, "D AB"});
    s.Receive(bytes.constData(), bytes.size());
    const TLoggerStatus st = s.Status();
    QCOMPARE(st.Down[1], 1);
    QCOMPARE(st.Up[0], 12);
    QCOMPARE(st.EventsInProgress, 13);
    QCOMPARE(st.PendingBytes, s.PendingText().size());
    QCOMPARE(st.LogFileName, files.Path("log.lg2"));
    QVERIFY(st.LastByteTime.isValid() && st.LastEventTime.isValid());
    QVERIFY(st.HasClockOffset);
    QVERIFY2(qAbs(st.ClockOffsetSeconds - 3600) <= 2, qPrintable(QString::number(st.ClockOffsetSeconds)));
    QCOMPARE(st.RecentEvents.size(), TLoggerStatus::RecentEventCount);
    QCOMPARE(st.RecentEvents.first(), S1.mid(2));
    QCOMPARE(st.RecentEvents.last(), start.mid(2));
}

void tst_CounterStream::resynchronise_data()
{
    // "|" in a piece list: the port opens or is lost there (Resynchronise).
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("dropped"); // bytes
    const QByteArray tailOfS1 = S1.mid(7);
    QTest::newRow("opened in a start record")
        << QByteArrayList{"|", tailOfS1 + "\r" + Cr({S2, "F 2"})} << CrLf({S2, "F 2"}) << int(tailOfS1.size());
    QTest::newRow("opened at a start record") << QByteArrayList{"|", Cr({S1, "F 1"})} << CrLf({S1, "F 1"}) << 0;
    QTest::newRow("opened at a trace record")
        << QByteArrayList{"|", Cr({"D AB", S1, "F 1"})} << CrLf({"D AB", S1, "F 1"}) << 0;
    QTest::newRow("opened at a finish record")
        << QByteArrayList{"|", Cr({"F 3", S1, "F 1"})} << CrLf({"F 3", S1, "F 1"}) << 0;
    QTest::newRow("opened before a line end") << QByteArrayList{"|", "\r" + Cr({S1, "F 1"})} << CrLf({S1, "F 1"}) << 0;
    QTest::newRow("opened between CR and LF")
        << QByteArrayList{"|", "\n" + CrLf({S1, "F 1"})} << CrLf({S1, "F 1"}) << 0;
    QTest::newRow("a letter without its blank")
        << QByteArrayList{"|", "Sx 12\r" + Cr({S1, "F 1"})} << CrLf({S1, "F 1"}) << 5;
    QTest::newRow("the record letter alone, split")
        << QByteArrayList{"|", "D", "AB\r", Cr({S1, "F 1"})} << CrLf({S1, "F 1"}) << 3;
    QTest::newRow("lost in a trace line, bytes lost meanwhile")
        << QByteArrayList{Cr({S1, "D AB"}) + "D CD", "|", "GH\r" + Cr({"D IJ", "F 1"})}
        << CrLf({S1, "D AB", "D IJ", "F 1"}) << 6;
    QTest::newRow("lost in a line, back at a line start")
        << QByteArrayList{Cr({S1}) + "D CD", "|", Cr({"D IJ", "F 1"})} << CrLf({S1, "D IJ", "F 1"}) << 4;
    QTest::newRow("lost, reopened, both cut")
        << QByteArrayList{Cr({S1}) + "D C", "|", "xy", "|", "z\r" + Cr({"F 1"})} << CrLf({S1, "F 1"}) << 6;
}

void tst_CounterStream::resynchronise()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, file);
    QFETCH(int, dropped);
    TestFiles files;
    TCounterStream s;
    s.SetLogFileName(files.Path("log.lg2"));
    QStringList said;
    s.OnNotice = [&](TCounterStream::TNotice k, const QString &m) {
        QCOMPARE(k, TCounterStream::TNotice::Dropped);
        said << m;
    };
    for (const QByteArray &p : pieces) {
        if (p == "|")
            s.Resynchronise();
        else
            s.Receive(p.constData(), p.size());
    }
    QVERIFY(s.WaitForWrites());
    QCOMPARE(ReadAll(files.Path("log.lg2")), file);
    QCOMPARE(s.DroppedBytes(), dropped);
    QCOMPARE(s.Status().DroppedBytes, dropped);
    // Said once, with the number.
    if (dropped) {
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(QString::number(dropped) + QStringLiteral(" bytes dropped")),
                 qPrintable(said.first()));
    } else {
        QVERIFY(said.isEmpty());
    }
}

void tst_CounterStream::longLines_data()
{
    QTest::addColumn<int>("length"); // bytes before the carriage return
    QTest::addColumn<bool>("kept");
    QTest::newRow("255 bytes: kept") << 255 << true;
    QTest::newRow("256 bytes: dropped") << 256 << false;
    QTest::newRow("64 KiB: dropped") << 65536 << false;
}

void tst_CounterStream::longLines()
{
    QFETCH(int, length);
    QFETCH(bool, kept);
    TestFiles files;
    TCounterStream s;
    s.SetLogFileName(files.Path("log.lg2"));
    QStringList said;
    s.OnNotice = [&](TCounterStream::TNotice, const QString &m) { said << m; };
    const QByteArray line = "D " + QByteArray(length - 2, 'p');
    const QByteArray bytes = Cr({S1}) + line + "\r" + Cr({"D AB", "F 1"});
    for (qsizetype at = 0; at < bytes.size(); at += 406) {
        s.Receive(bytes.constData() + at, std::min<qsizetype>(406, bytes.size() - at));
        QVERIFY(s.CurrentLine().size() <= TCounterStream::MaxLineLength + 2); // never more held
    }
    QVERIFY(s.WaitForWrites());
    QCOMPARE(ReadAll(files.Path("log.lg2")), kept ? CrLf({S1, line, "D AB", "F 1"}) : CrLf({S1, "D AB", "F 1"}));
    QCOMPARE(s.DroppedLines(), kept ? 0 : 1);
    QCOMPARE(s.DroppedBytes(), kept ? 0 : length + 1);
    QCOMPARE(said.size(), kept ? 0 : 1);
    if (!kept)
        QCOMPARE(said.first(), QStringLiteral("a line longer than 255 bytes dropped (%1 bytes)").arg(length + 1));
}

void tst_CounterStream::longLinesSaidOncePerInterval()
{
    TCounterStream s;
    s.SetNoticeInterval(300);
    QStringList said;
    s.OnNotice = [&](TCounterStream::TNotice, const QString &m) { said << m; };
    const QByteArray longLine = QByteArray(5000, 'x') + "\r";
    for (int i = 0; i < 4; ++i)
        s.Receive(longLine.constData(), longLine.size());
    QCOMPARE(said.size(), 1); // at once, the rest held back
    QTRY_COMPARE_WITH_TIMEOUT(said.size(), 2, 3000);
    QCOMPARE(said.last(), QStringLiteral("3 lines longer than 255 bytes dropped (15003 bytes)"));
    QCOMPARE(s.DroppedLines(), 4);
    QTest::qWait(400);
    QCOMPARE(said.size(), 2); // nothing new, nothing said
}

void tst_CounterStream::linesThatAreNoRecordDropped_data()
{
    QTest::addColumn<QByteArray>("noise"); // received between two events, carriage returns included
    QTest::addColumn<int>("lines");
    QTest::newRow("banner") << QByteArray("COUNTER V2.1 RESTART\r") << 1;
    QTest::newRow("blank line") << QByteArray("\r") << 1;
    QTest::newRow("blank lines, CR LF") << QByteArray("\r\n\r\n\r\n") << 3;
    QTest::newRow("record letter without its blank") << QByteArray("S01/02/25\rFX\rD\r") << 3;
    QTest::newRow("lower case") << QByteArray("s 01/02/25 10:11:12  84 1 U  97\r") << 1;
    QTest::newRow("wrong speed") << QByteArray("\xf8\x80\x00\xfe\x1b[2J\r\x7f\x80\r", 12) << 2;
    QTest::newRow("a line feed inside") << QByteArray("C\nS 01/02/25 10:11:12  84 1 U  97\r") << 1;
}

// The log holds only what a reader takes: every record line in order, nothing else; the
// counts are those of the records.
void tst_CounterStream::linesThatAreNoRecordDropped()
{
    QFETCH(QByteArray, noise);
    QFETCH(int, lines);
    TestFiles files;
    TCounterStream s;
    s.SetLogFileName(files.Path("log.lg2"));
    QStringList said;
    s.OnNotice = [&](TCounterStream::TNotice kind, const QString &m) {
        QCOMPARE(kind, TCounterStream::TNotice::Dropped);
        said << m;
    };
    const QByteArray bytes = Cr({S1, "D AB"}) + noise + Cr({"F 1"}) + noise + Cr({S2, "F 2"}) + noise;
    for (const char c : bytes)
        s.ReceiveByte(c);
    QVERIFY(s.WaitForWrites());
    QCOMPARE(ReadAll(files.Path("log.lg2")), CrLf({S1, "D AB", "F 1", S2, "F 2"}));
    QCOMPARE(s.DroppedNoiseLines(), 3 * lines);
    QCOMPARE(s.DroppedLongLines(), 0);
    QCOMPARE(s.UpCount(1) + s.DownCount(2), 2);
    QCOMPARE(s.EventsInProgress(), 0);
    QCOMPARE(s.Status().DroppedNoiseLines, 3 * lines);
    QCOMPARE(said.size(), 1); // at once; the rest held back for a minute
    QVERIFY2(said.first().startsWith(QStringLiteral("a line that is no record dropped (")), qPrintable(said.first()));
    QVERIFY(!said.first().contains(QLatin1Char('\x1b')));
}

void tst_CounterStream::noiseSaidOncePerIntervalWithCount()
{
    TCounterStream s;
    s.SetNoticeInterval(300);
    QStringList said;
    s.OnNotice = [&](TCounterStream::TNotice, const QString &m) { said << m; };
    const QByteArray banner = "COUNTER V2.1 RESTART\r";
    for (int i = 0; i < 5; ++i)
        s.Receive(banner.constData(), banner.size());
    QCOMPARE(said, QStringList{QStringLiteral("a line that is no record dropped (21 bytes): \"COUNTER V2.1 RESTART\"")});
    QTRY_COMPARE_WITH_TIMEOUT(said.size(), 2, 3000);
    QCOMPARE(said.last(), QStringLiteral("4 lines that are no record dropped (84 bytes)"));
    QCOMPARE(s.Status().LastDrop, said.last());
    QVERIFY(s.Status().LastDropTime.isValid());
    QTest::qWait(400);
    QCOMPARE(said.size(), 2);
}

// Today's counts by each record's own date: read back from the day's log at a restart,
// an event of just before midnight arriving after it not put in the new day.
void tst_CounterStream::countsOfTheDaySurviveARestart()
{
    const QDate today = QDate::currentDate();
    const auto record = [](const QDate &d, const char *rest) {
        return "S " + d.toString(QStringLiteral("dd/MM/yy")).toLatin1() + rest;
    };
    TestFiles files;
    QByteArray log;
    // An earlier day's records, more than a block of them, then today's.
    for (int i = 0; i < 70000; ++i)
        log += record(today.addDays(-1), " 10:11:12  84 1 U  97\r\nF 1\r\n");
    log += record(today, " 00:00:01  84 1 U  97\r\nF 1\r\n") + record(today, " 08:00:00  84 2 D  97\r\nF 2\r\n")
           + "D AB\r\n" + record(today, " 09:00:00  84 2 D  97\r\nF 2\r\n");
    const QString path = files.Write("river.lg2", log);
    QVERIFY(QFileInfo(path).size() > 2 << 20);
    TCounterStream s;
    s.SetLogFileName(path);
    s.CountTodayFrom(path);
    QCOMPARE(s.TodayUpCount(1), 1);
    QCOMPARE(s.TodayDownCount(2), 2);
    QCOMPARE(s.UpCount(1), 0); // since the start: none yet
    const QByteArray late = Cr({record(today.addDays(-1), " 23:59:59  84 1 U  97"), "F 1",
                                record(today, " 10:00:00  84 3 U  97"), "F 3"});
    s.Receive(late.constData(), late.size());
    QCOMPARE(s.TodayUpCount(1), 1);
    QCOMPARE(s.TodayUpCount(3), 1);
    QCOMPARE(s.UpCount(1), 1);
    const TLoggerStatus st = s.Status();
    QCOMPARE(st.Today, today);
    QCOMPARE(st.TodayDown[1], 2);
    // Read again (a new logging period), the counts are those of the file, not added.
    QVERIFY(s.WaitForWrites());
    s.CountTodayFrom(path);
    QCOMPARE(s.TodayUpCount(3), 1);
    QCOMPARE(s.TodayDownCount(2), 2);
    s.CountTodayFrom(files.Path("missing.lg2"));
    QCOMPARE(s.TodayUpCount(3), 0);
}

void tst_CounterStream::pendingTextCapped()
{
    TestFiles files;
    TCounterStream s;
    s.Writer().SetRetryDelays(60000, 60000);
    s.SetPendingCap(100);
    QStringList dropped;
    s.OnNotice = [&](TCounterStream::TNotice k, const QString &m) {
        if (k == TCounterStream::TNotice::Dropped)
            dropped << m;
    };
    s.SetLogFileName(files.Path("missing/log.lg2"));        // the disk refuses everything
    const QByteArray group = Cr({S1, "D ABCDEFGH", "F 1"}); // 50 bytes as logged
    for (int i = 0; i < 4; ++i) {
        s.Receive(group.constData(), group.size());
        s.WaitForWrites();
    }
    // Two groups fit under the cap; the later ones are dropped and said.
    QCOMPARE(s.PendingText(), CrLf({S1, "D ABCDEFGH", "F 1", S1, "D ABCDEFGH", "F 1"}));
    QCOMPARE(s.DroppedGroups(), 2);
    QCOMPARE(s.Status().DroppedGroups, 2);
    QCOMPARE(s.DroppedBytes(), 100);
    QCOMPARE(dropped.size(), 1); // at once; the second within the minute is held back
    QVERIFY2(dropped.first().startsWith(QStringLiteral("1 completed group of events dropped (50 bytes)")),
             qPrintable(dropped.first()));

    // An event that never ends cannot hold more than the cap either.
    TCounterStream t;
    t.SetPendingCap(100);
    t.SetLogFileName(files.Path("open.lg2"));
    QByteArray endless = Cr({S2});
    for (int i = 0; i < 20; ++i)
        endless += Cr({"D ABCDEFGHIJ"});
    t.Receive(endless.constData(), endless.size());
    QVERIFY(t.PendingText().size() <= 100);
    const QByteArray end = Cr({"F 2", S1, "F 1"});
    t.Receive(end.constData(), end.size());
    QVERIFY(t.WaitForWrites());
    QCOMPARE(t.DroppedGroups(), 1);
    QCOMPARE(ReadAll(files.Path("open.lg2")), CrLf({S1, "F 1"})); // no half group
    QVERIFY(!t.FinishWrites());                                   // text was lost
}

void tst_CounterStream::nulTailCutBeforeAppending_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QByteArray>("expected"); // with "S new\r\n" appended
    QTest::addColumn<int>("nuls");
    const QByteArray z(100, '\0');
    QTest::newRow("after a whole line") << CrLf({"S ok"}) + z << CrLf({"S ok", "S new"}) << 100;
    QTest::newRow("after a cut line") << "S ok\r\nD AB" + z << CrLf({"S ok", "D AB", "S new"}) << 100;
    QTest::newRow("after CR") << "S ok\r" + z << CrLf({"S ok", "S new"}) << 100;
    QTest::newRow("more than a block") << CrLf({"S ok"}) + QByteArray(200000, '\0') << CrLf({"S ok", "S new"})
                                       << 200000;
    QTest::newRow("nothing but NULs") << z << CrLf({"S new"}) << 100;
    QTest::newRow("NULs inside stay") << QByteArray("S o\0k\r\n", 7) << QByteArray("S o\0k\r\nS new\r\n", 14) << 0;
}

void tst_CounterStream::nulTailCutBeforeAppending()
{
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, expected);
    QFETCH(int, nuls);
    TestFiles files;
    const QString log = files.Write("cut.lg2", earlier);
    QString message, repaired;
    qint64 size = -1;
    QVERIFY(AppendToLog(log, "S new\r\n", message, &repaired, &size));
    QCOMPARE(ReadAll(log), expected);
    QCOMPARE(size, expected.size());
    if (nuls)
        QCOMPARE(repaired,
                 QStringLiteral("%1 ended in %2 NUL bytes (a power cut?): they were cut off").arg(log).arg(nuls));
    else
        QVERIFY(repaired.isEmpty());
}

void tst_CounterStream::logPerDayNames_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fields");
    QTest::newRow("plain") << "/logs/river.lg2"
                           << "/logs/river.lg2" << false;
    QTest::newRow("day") << "/logs/river-%Y-%m-%d.lg2"
                         << "/logs/river-2026-03-04.lg2" << true;
    QTest::newRow("hour") << "/logs/%Y%m%d%H.lg2"
                          << "/logs/2026030407.lg2" << true;
    QTest::newRow("folder a month") << "/logs/%Y/%m/%d.lg2"
                                    << "/logs/2026/03/04.lg2" << true;
    QTest::newRow("percent sign") << "/logs/100%%-%d.lg2"
                                  << "/logs/100%-04.lg2" << true;
    QTest::newRow("escaped field") << "/logs/%%d.lg2"
                                   << "/logs/%d.lg2" << false;
    QTest::newRow("other fields stay") << "/logs/%M%S%x.lg2"
                                       << "/logs/%M%S%x.lg2" << false;
    QTest::newRow("percent at the end") << "/logs/a%"
                                        << "/logs/a%" << false;
}

void tst_CounterStream::logPerDayNames()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, fields);
    QCOMPARE(FormatLogName(pattern, QDateTime(QDate(2026, 3, 4), QTime(7, 8, 9))), name);
    QCOMPARE(HasTimeFields(pattern), fields);
}

void tst_CounterStream::terminalSafe_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("plain") << QByteArray("01/02/25 10:11:12  84 1 U  97")
                           << QByteArray("01/02/25 10:11:12  84 1 U  97");
    QTest::newRow("title change") << QByteArray("\x1b]0;owned\x07") << QByteArray("\\x1B]0;owned\\x07");
    QTest::newRow("clear screen") << QByteArray("\x1b[2J\x1b[H") << QByteArray("\\x1B[2J\\x1B[H");
    QTest::newRow("tab stays") << QByteArray("a\tb") << QByteArray("a\tb");
    QTest::newRow("NUL, CR, LF") << QByteArray("a\0b\r\n", 5) << QByteArray("a\\x00b\\x0D\\x0A");
    QTest::newRow("DEL") << QByteArray("a\x7f") << QByteArray("a\\x7F");
    QTest::newRow("C1 CSI") << QByteArray("\x9b"
                                          "2J\x80\x9f")
                            << QByteArray("\\x9B2J\\x80\\x9F");
    QTest::newRow("Latin-1 letters stay") << QByteArray("\xa0\xe9\xff") << QByteArray("\xa0\xe9\xff");
}

void tst_CounterStream::terminalSafe()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QCOMPARE(TerminalSafe(text), shown);
}

void tst_CounterStream::lowSpaceWarned()
{
    TestFiles files;
    TCounterStream s;
    // Checked every 20 ms, warned at most once a second: the quiet stretch below holds
    // unless the machine stalls for most of a second.
    s.Writer().SetSpaceIntervals(20, 1000);
    QStringList said;
    s.OnNotice = [&](TCounterStream::TNotice k, const QString &m) {
        if (k == TCounterStream::TNotice::LowSpace)
            said << m;
    };
    s.SetLogFileName(files.Path("log.lg2"));
    s.SetMinFree(qint64(1) << 60); // more than any disk has
    QTRY_COMPARE_WITH_TIMEOUT(said.size(), 1, 5000);
    QVERIFY2(said.first().startsWith(QStringLiteral("only ")) && said.first().contains(files.Path("").chopped(1)),
             qPrintable(said.first()));
    QVERIFY(s.Status().DiskFreeBytes >= 0);
    QCOMPARE(s.Status().LogBytes, 0);
    QTest::qWait(300);
    QCOMPARE(said.size(), 1); // checked often, warned once per warning interval
    QTRY_COMPARE_WITH_TIMEOUT(said.size(), 2, 5000);
    // Plenty of room: no warning.
    s.SetMinFree(1);
    QTest::qWait(400);
    QCOMPARE(said.size(), 2);
}

// With the usual intervals (a check a minute), a minimum given just after the file, while
// the writer may be asking the disk already, is still warned about at once.
void tst_CounterStream::lowSpaceMinimumGivenAtStart()
{
    TestFiles files;
    // The minimum follows the file after a growing pause, so that some runs give it while
    // the writer's first check is under way.
    for (int run = 0; run < 50; ++run) {
        TCounterStream s;
        int said = 0;
        s.OnNotice = [&](TCounterStream::TNotice k, const QString &) {
            if (k == TCounterStream::TNotice::LowSpace)
                ++said;
        };
        s.SetLogFileName(files.Path(QStringLiteral("log%1.lg2").arg(run)));
        QElapsedTimer pause;
        pause.start();
        while (pause.nsecsElapsed() < run * 4000)
            ;
        s.SetMinFree(qint64(1) << 60);
        QTRY_COMPARE_WITH_TIMEOUT(said, 1, 5000);
    }
}

QTEST_GUILESS_MAIN(tst_CounterStream)
#include "tst_CounterStream.moc"
