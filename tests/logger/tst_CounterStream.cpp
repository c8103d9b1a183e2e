#include "logger/CounterStream.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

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
    void writeCutShortLeavesFileAsItWas();
    void appendsToExistingFile();
    void appendEndsAnUnendedLastLine_data();
    void appendEndsAnUnendedLastLine();
    void statusSnapshot();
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
    QTest::newRow("other lines only buffered")
        << QByteArrayList{Cr({"X junk", "", "D"})} << QByteArray() << 0 << CrLf({"X junk", "", "D"}) << 0;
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
    QCOMPARE(QFile::exists(files.Path("log.lg2")) ? ReadAll(files.Path("log.lg2")) : QByteArray(), file);
    QCOMPARE(int(s.Writes()), writes);
    QCOMPARE(s.LogBuffer(), pending);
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
    QTest::newRow("record letter alone") << QByteArray("S") << 1 << 0 << 0 << false << 0;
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
    QCOMPARE(ReadAll(files.Path("log.lg2")), CrLf({"F 1", S1, "F 1"}));
    QCOMPARE(s.Writes(), 2);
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
    QCOMPARE(ReadAll(files.Path("log.lg2")), CrLf({S1, "D AB", "D CD", S2, "F 2"}));
    QVERIFY(s.LogBuffer().isEmpty());
}

void tst_CounterStream::failedWriteKeepsTextAndRetries()
{
    TestFiles files;
    TCounterStream s;
    QStringList errors;
    s.OnWriteError = [&](const QString &m) { errors << m; };

    // No name: nothing written, nothing reported.
    QByteArray ev = Cr({S1, "F 1"});
    s.Receive(ev.constData(), ev.size());
    QVERIFY(errors.isEmpty());
    QCOMPARE(s.LogBuffer(), CrLf({S1, "F 1"}));

    const QString missing = files.Path("no/such/folder/log.lg2");
    s.SetLogFileName(missing);
    ev = Cr({S2, "F 2"});
    s.Receive(ev.constData(), ev.size());
    QCOMPARE(errors, QStringList{QStringLiteral("Cannot create file ") + missing});
    QCOMPARE(s.LogBuffer(), CrLf({S1, "F 1", S2, "F 2"}));

    // A folder is no log file.
    s.SetLogFileName(files.Path(""));
    s.WriteLogBuffer();
    QCOMPARE(errors.size(), 2);
    QVERIFY(errors.last().startsWith(QStringLiteral("Cannot open file ")));

    s.SetLogFileName(files.Path("log.lg2"));
    ev = Cr({S1, "F 1"});
    s.Receive(ev.constData(), ev.size());
    QCOMPARE(ReadAll(files.Path("log.lg2")), CrLf({S1, "F 1", S2, "F 2", S1, "F 1"}));
    QVERIFY(s.LogBuffer().isEmpty());
}

void tst_CounterStream::writeCutShortLeavesFileAsItWas()
{
    TestFiles files;
    const QByteArray earlier = CrLf({S1, "D AB", "F 1"});
    const QString log = files.Write("log.lg2", earlier);
    TCounterStream s;
    s.SetLogFileName(log);
    QStringList errors;
    s.OnWriteError = [&](const QString &m) { errors << m; };

    // The disk fills up in the middle of the group: room for a few bytes only.
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit tight = old;
    tight.rlim_cur = rlim_t(earlier.size() + 10);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &tight) == 0);
    const QByteArray group = Cr({S2, "D ABCDEFGHIJKLMNOP", "F 2"});
    s.Receive(group.constData(), group.size());
    QVERIFY(setrlimit(RLIMIT_FSIZE, &old) == 0);

    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Cannot write file ")), qPrintable(errors.first()));
    QCOMPARE(ReadAll(log), earlier);
    QCOMPARE(s.LogBuffer(), CrLf({S2, "D ABCDEFGHIJKLMNOP", "F 2"}));

    // Room again: the kept group goes out whole with the next one.
    const QByteArray next = Cr({S1, "F 1"});
    s.Receive(next.constData(), next.size());
    QCOMPARE(ReadAll(log), earlier + CrLf({S2, "D ABCDEFGHIJKLMNOP", "F 2", S1, "F 1"}));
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
    QTest::newRow("ended by CR NUL") << QByteArray("S ok\r\0", 6) << QByteArray("S ok\r\0S new\r\n", 13);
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
    QCOMPARE(st.PendingBytes, s.LogBuffer().size());
    QCOMPARE(st.LogFileName, files.Path("log.lg2"));
    QVERIFY(st.LastByteTime.isValid() && st.LastEventTime.isValid());
    QVERIFY(st.HasClockOffset);
    QVERIFY2(qAbs(st.ClockOffsetSeconds - 3600) <= 2, qPrintable(QString::number(st.ClockOffsetSeconds)));
    QCOMPARE(st.RecentEvents.size(), TLoggerStatus::RecentEventCount);
    QCOMPARE(st.RecentEvents.first(), S1.mid(2));
    QCOMPARE(st.RecentEvents.last(), start.mid(2));
}

QTEST_GUILESS_MAIN(tst_CounterStream)
#include "tst_CounterStream.moc"
