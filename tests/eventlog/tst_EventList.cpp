#include "eventlog/EventList.h"

#include "TestSupport.h"
#include "support/LogRecords.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

struct Recorder {
    QStringList calls;
    QList<qint64> progressPos;
    void wire(TEventList &list)
    {
        list.OnAddItem = [this, &list](QObject *sender) {
            QCOMPARE(sender, &list);
            calls << QStringLiteral("add %1").arg(list.Count());
        };
        list.OnProgress = [this, &list](QObject *sender) {
            QCOMPARE(sender, &list);
            calls << QStringLiteral("progress");
            progressPos << list.FilePos();
        };
    }
};
} // namespace

class tst_EventList : public QObject {
    Q_OBJECT
private slots:
    void eventFields_data();
    void eventFields();
    void captions_data();
    void captions();
    void emptyFile();
    void dataOnly();
    void continuationSameChannel();
    void continuationAcrossChannels();
    void endOfFileFinishesNewest();
    void finishWithoutEvent();
    void badFinishChannel_data();
    void badFinishChannel();
    void badStartRecords_data();
    void badStartRecords();
    void formatErrorKeepsEvents();
    void filePosAndLineNo();
    void reloadCountsSecondFileOnly();
    void missingFileLeavesListEmpty();
    void notificationOrder();
    void fileCutDuringLoad_data();
    void fileCutDuringLoad();
    void readErrorIsNoEnd();
    void lineNumbersPast32Bits();

private:
    TestFiles files;
    QString write(const QList<QByteArray> &lines) { return files.Write(QStringLiteral("log.lg2"), CrLf(lines)); }
};

void tst_EventList::eventFields_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("direction");
    QTest::newRow("up fish") << StartRecord("25/01/05 14:03:27", '2', 'U') << 2 << int(TEventKind::Fish) << "Up";
    QTest::newRow("down fish") << StartRecord("25/01/05 14:03:27", '1', 'D') << 1 << int(TEventKind::Fish) << "Down";
    QTest::newRow("plain event") << StartRecord("25/01/05 14:03:27", '4', 'E') << 4 << int(TEventKind::Event) << " ";
    QTest::newRow("unknown direction") << StartRecord("25/01/05 14:03:27", '3', 'X') << 3 << int(TEventKind::Fish)
                                       << "Unkn";
    QTest::newRow("dummy beats E") << StartRecord("25/01/05 14:03:27", '1', 'E', true) << 1 << int(TEventKind::Dummy)
                                   << " ";
    QTest::newRow("dummy fish") << StartRecord("25/01/05 14:03:27", '1', 'U', true) << 1 << int(TEventKind::Dummy)
                                << "Up";
    QTest::newRow("short line, no dummy")
        << QByteArray("S 25/01/05 14:03:27 123 1 U") << 1 << int(TEventKind::Fish) << "Up";
    QTest::newRow("no direction column") << QByteArray("S 25/01/05 14:03:27 123 1") << 1 << int(TEventKind::Fish)
                                         << "Unkn";
}

void tst_EventList::eventFields()
{
    QFETCH(QByteArray, line);
    QFETCH(int, channel);
    QFETCH(int, kind);
    QFETCH(QString, direction);
    const TEvent e(std::string_view(line.constData(), size_t(line.size())), 77, 5, 2026);
    QCOMPARE(e.Channel(), channel);
    QCOMPARE(int(e.Kind()), kind);
    QCOMPARE(e.DirectionText(), direction);
    QCOMPARE(e.FilePos(), qint64(77));
    QCOMPARE(e.LineNo(), 5);
    QVERIFY(!e.Finished());
    QCOMPARE(e.SampleCount(), 0);
    QCOMPARE(FormatDateTime(e.StartTime()), QStringLiteral("25/01/05 14:03:27"));
}

void tst_EventList::captions_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("caption");
    QTest::newRow("up fish") << StartRecord("25/01/05 14:03:27", '2', 'U') << "25/01/05 14:03:27 Ch 2 Up   Fish";
    QTest::newRow("down fish") << StartRecord("01/12/99 00:00:59", '3', 'D') << "01/12/99 00:00:59 Ch 3 Down Fish";
    QTest::newRow("event") << StartRecord("25/01/05 14:03:27", '1', 'E') << "25/01/05 14:03:27 Ch 1      Event";
    QTest::newRow("dummy") << StartRecord("25/01/05 14:03:27", '4', 'E', true) << "25/01/05 14:03:27 Ch 4      Dummy";
    QTest::newRow("unknown") << StartRecord("25/01/05 14:03:27", '1', 'Q') << "25/01/05 14:03:27 Ch 1 Unkn Fish";
}

void tst_EventList::captions()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, caption);
    TEventList list;
    list.LoadFromFile(write({line}));
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.Caption(0, QLatin1Char('/'), QLatin1Char(':')), caption);
    // Other separators are for display only.
    QString dotted = caption;
    dotted[2] = dotted[5] = QLatin1Char('.');
    QCOMPARE(list.Caption(0, QLatin1Char('.'), QLatin1Char(':')), dotted);
    QString wide = caption;
    wide[2] = wide[5] = QChar(0x2215);
    wide[11] = wide[14] = QChar(0x2236);
    QCOMPARE(list.Caption(0, QChar(0x2215), QChar(0x2236)), wide);
    char bytes[TEventList::CaptionMax];
    const int n = TEventList::CaptionTo(bytes, *list.Event(0), '/', ':');
    QCOMPARE(QString::fromLatin1(bytes, n), caption);
}

void tst_EventList::emptyFile()
{
    TEventList list;
    Recorder rec;
    rec.wire(list);
    list.LoadFromFile(files.Write(QStringLiteral("empty.lg2"), QByteArray()));
    QCOMPARE(list.Count(), 0);
    for (TEventKind k : {TEventKind::Fish, TEventKind::Event, TEventKind::Dummy})
        QCOMPARE(list.KindCount(k), 0);
    QCOMPARE(rec.calls, QStringList{QStringLiteral("progress")});
    QCOMPARE(list.FilePos(), qint64(0));
    QCOMPARE(list.FileSize(), qint64(0));
}

void tst_EventList::dataOnly()
{
    TEventList list;
    list.LoadFromFile(write({"D A3A3", "D Z5"}));
    QCOMPARE(list.Count(), 0);
}

void tst_EventList::continuationSameChannel()
{
    TEventList list;
    list.LoadFromFile(write({StartRecord("25/01/05 14:03:27", '1', 'U'), "D A3",
                             StartRecord("25/01/05 14:03:29", '1', 'U'), "D A3", "F 1"}));
    QCOMPARE(list.Count(), 2);
    QVERIFY(!list.Event(0)->Finished());
    QVERIFY(list.Event(1)->Finished());
    QCOMPARE(list.NextEventOnChannel(0), 1);
    QCOMPARE(list.NextEventOnChannel(1), -1);
}

void tst_EventList::continuationAcrossChannels()
{
    TEventList list;
    list.LoadFromFile(write({StartRecord("25/01/05 14:03:27", '1', 'U'), StartRecord("25/01/05 14:03:28", '2', 'D'),
                             StartRecord("25/01/05 14:03:29", '1', 'E'), "F 1"}));
    QCOMPARE(list.NextEventOnChannel(0), 2);
    QVERIFY(list.Event(1)->Finished());
    QVERIFY(list.Event(2)->Finished());
    QCOMPARE(list.NextEventOnChannel(1), -1);
    QCOMPARE(list.NextEventOnChannel(2), -1);
    QCOMPARE(list.NextEventOnChannel(-1), -1);
    QCOMPARE(list.NextEventOnChannel(3), -1);
}

void tst_EventList::endOfFileFinishesNewest()
{
    TEventList list;
    list.LoadFromFile(write({StartRecord("25/01/05 14:03:27", '1', 'U'), StartRecord("25/01/05 14:03:28", '3', 'D'),
                             StartRecord("25/01/05 14:03:29", '1', 'U'), StartRecord("25/01/05 14:03:30", '4', 'U')}));
    QVERIFY(!list.Event(0)->Finished());
    QVERIFY(list.Event(1)->Finished());
    QVERIFY(list.Event(2)->Finished());
    QVERIFY(list.Event(3)->Finished());
}

void tst_EventList::finishWithoutEvent()
{
    TEventList list;
    Recorder rec;
    rec.wire(list);
    list.LoadFromFile(
        write({StartRecord("25/01/05 14:03:27", '1', 'U'), StartRecord("25/01/05 14:03:28", '1', 'U'), "F 3"}));
    QVERIFY(!list.Event(0)->Finished());
    QCOMPARE(rec.calls, (QStringList{"add 1", "add 2", "progress", "progress"}));
}

void tst_EventList::badFinishChannel_data()
{
    QTest::addColumn<QByteArray>("finish");
    QTest::addColumn<QString>("message");
    QTest::newRow("digit 7") << QByteArray("F 7") << "Invalid channel number 7 in line 3";
    QTest::newRow("digit 0") << QByteArray("F 0 more") << "Invalid channel number 0 in line 3";
    QTest::newRow("letter") << QByteArray("F x") << "Invalid channel number x in line 3";
    QTest::newRow("missing") << QByteArray("F ") << "Invalid channel number  in line 3";
}

void tst_EventList::badFinishChannel()
{
    QFETCH(QByteArray, finish);
    QFETCH(QString, message);
    TEventList list;
    Recorder rec;
    rec.wire(list);
    try {
        list.LoadFromFile(write({StartRecord("25/01/05 14:03:27", '2', 'U'), StartRecord("25/01/05 14:03:28", '2', 'U'),
                                 finish, StartRecord("25/01/05 14:03:29", '3', 'U')}));
        QFAIL("the load went on");
    } catch (const EInvalidFileFormat &e) {
        QCOMPARE(e.Message(), message);
    }
    QCOMPARE(list.Count(), 2);
    QVERIFY(!list.Event(0)->Finished());
    QVERIFY(list.Event(1)->Finished());
    QCOMPARE(rec.calls, (QStringList{"add 1", "add 2", "progress"}));
}

void tst_EventList::badStartRecords_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("channel 5") << StartRecord("25/01/05 14:03:27", '5', 'U') << "Invalid event start record ";
    QTest::newRow("channel 0") << StartRecord("25/01/05 14:03:27", '0', 'U') << "Invalid event start record ";
    QTest::newRow("channel A") << StartRecord("25/01/05 14:03:27", 'A', 'U') << "Invalid event start record ";
    QTest::newRow("no channel column") << QByteArray("S 25/01/05 14:03:27 123") << "Invalid event start record ";
    QTest::newRow("31 February") << StartRecord("31/02/03 14:03:27", '1', 'U') << "Invalid date format in event ";
    QTest::newRow("hour 25") << StartRecord("25/01/05 25:03:27", '1', 'U') << "Invalid date format in event ";
    QTest::newRow("bad date and channel")
        << StartRecord("xx/01/05 14:03:27", '9', 'U') << "Invalid date format in event ";
    QTest::newRow("only the letter") << QByteArray("S ") << "Invalid date format in event ";
    QTest::newRow("high bytes") << QByteArray("S 25/01/05 14:03:27 \xe9\xff 7 U") << "Invalid event start record ";
}

void tst_EventList::badStartRecords()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, prefix);
    ScriptedResponder boxes;
    boxes.Expect(prefix + BytesToText(line) + QStringLiteral(" at line 2"));
    TEventList list;
    list.LoadFromFile(
        write({StartRecord("25/01/05 14:03:27", '1', 'U'), line, StartRecord("25/01/05 14:03:29", '2', 'D')}));
    QVERIFY(boxes.Done());
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.Event(1)->LineNo(), 3);
    QCOMPARE(list.Event(1)->Index(), 1);
    QCOMPARE(list.KindCount(TEventKind::Fish), 2);
}

void tst_EventList::formatErrorKeepsEvents()
{
    TEventList list;
    Recorder rec;
    rec.wire(list);
    try {
        list.LoadFromFile(write({StartRecord("25/01/05 14:03:27", '1', 'U'), StartRecord("25/01/05 14:03:28", '1', 'U'),
                                 "D A3", "Q oops", StartRecord("25/01/05 14:03:29", '2', 'U')}));
        QFAIL("no format error");
    } catch (const EInvalidFileFormat &e) {
        QCOMPARE(e.Message(), QStringLiteral("Invalid file format: Q found in col 1 in line 4"));
    }
    QCOMPARE(list.Count(), 2);
    QVERIFY(list.Event(1)->Finished());
    QCOMPARE(rec.calls.last(), QStringLiteral("progress"));
}

void tst_EventList::filePosAndLineNo()
{
    const QByteArray s1 = StartRecord("25/01/05 14:03:27", '1', 'U');
    const QByteArray s2 = StartRecord("25/01/05 14:03:28", '2', 'U');
    TEventList list;
    list.LoadFromFile(write({"D A3", s1, "D A3A3", s2, "F 1", "F 2"}));
    QCOMPARE(list.Event(0)->LineNo(), 2);
    QCOMPARE(list.Event(0)->FilePos(), qint64(6 + s1.size() + 2));
    QCOMPARE(list.Event(1)->LineNo(), 4);
    QCOMPARE(list.Event(1)->FilePos(), qint64(6 + s1.size() + 2 + 8 + s2.size() + 2));
    QCOMPARE(list.Event(1)->Index(), 1);
}

void tst_EventList::reloadCountsSecondFileOnly()
{
    TEventList list;
    list.LoadFromFile(
        write({StartRecord("25/01/05 14:03:27", '1', 'U'), StartRecord("25/01/05 14:03:28", '1', 'E', true)}));
    QCOMPARE(list.KindCount(TEventKind::Dummy), 1);
    list.LoadFromFile(files.Write(QStringLiteral("second.lg2"), CrLf({StartRecord("25/01/05 14:03:27", '3', 'E')})));
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.KindCount(TEventKind::Fish), 0);
    QCOMPARE(list.KindCount(TEventKind::Event), 1);
    QCOMPARE(list.KindCount(TEventKind::Dummy), 0);
    QCOMPARE(list.NextEventOnChannel(0), -1);
}

void tst_EventList::missingFileLeavesListEmpty()
{
    TEventList list;
    list.LoadFromFile(write({StartRecord("25/01/05 14:03:27", '1', 'U')}));
    Recorder rec;
    rec.wire(list);
    const QString name = files.Path(QStringLiteral("missing.lg2"));
    try {
        list.LoadFromFile(name);
        QFAIL("loaded a missing file");
    } catch (const EFileNotFound &e) {
        QCOMPARE(e.Message(), QStringLiteral("File %1 not found").arg(name));
    }
    QCOMPARE(list.Count(), 0);
    QVERIFY(rec.calls.isEmpty());
}

void tst_EventList::notificationOrder()
{
    TEventList list;
    Recorder rec;
    rec.wire(list);
    const QString path = write(
        {StartRecord("25/01/05 14:03:27", '1', 'U'), "F 1", StartRecord("25/01/05 14:03:28", '2', 'D'), "D A3", "F 2"});
    list.LoadFromFile(path);
    QCOMPARE(rec.calls, (QStringList{"add 1", "progress", "add 2", "progress", "progress"}));
    // Progress comes after the finish record was read; the last one at the end of the file.
    QCOMPARE(rec.progressPos.last(), list.FileSize());
    QVERIFY(rec.progressPos[0] < rec.progressPos[1]);
}

void tst_EventList::fileCutDuringLoad_data()
{
    QTest::addColumn<bool>("readAhead");
    QTest::newRow("read as it comes") << false;
    QTest::newRow("read ahead") << true;
}

// A log that becomes shorter while it is read (cut by another program) is reported, not
// loaded as if it had ended there.
void tst_EventList::fileCutDuringLoad()
{
    QFETCH(bool, readAhead);
    struct TLimits {
        ~TLimits() { TDataFile::SetReadAheadLimits(TDataFile::ReadAheadMinSize, TDataFile::ReadAheadBlock); }
    } restore;
    // Blocks of 64 KiB on two threads: six blocks at most are read before the pass takes
    // them, well short of the cut.
    if (readAhead)
        TDataFile::SetReadAheadLimits(0, 64 * 1024, 2);
    QList<QByteArray> lines;
    for (int e = 0; lines.size() < 45000; ++e) {
        lines << StartRecord("25/01/05 14:03:27", '1', 'U');
        for (int d = 0; d < 10; ++d)
            lines << "D A3A4A5A6A7A8A9B1B2B3";
        lines << "F 1";
    }
    const QString path = files.Write(QStringLiteral("cut.lg2"), CrLf(lines));
    const qint64 size = QFileInfo(path).size();
    QVERIFY(size > 3 * 256 * 1024);  // well past the first block the reader takes
    const qint64 cut = size / 2 + 7; // inside a line
    TEventList list;
    bool ahead = false;
    list.OnAddItem = [&](QObject *) {
        ahead = ahead || list.DataFile()->IsReadingAhead();
        if (list.Count() == 1)
            QVERIFY(QFile::resize(path, cut));
    };
    try {
        list.LoadFromFile(path);
        QFAIL("a load that ended short of the file's size passed as done");
    } catch (const EFileChanged &e) {
        QCOMPARE(e.Message(), QStringLiteral("%1 changed while it was read: it ended after %2 bytes, it had %3 when it "
                                             "was opened")
                                  .arg(path)
                                  .arg(cut)
                                  .arg(size));
    }
    QVERIFY(list.Count() > 1); // what was read stays
    QVERIFY(list.Count() < int(lines.size() / 12));
    QCOMPARE(ahead, readAhead);

    // A file that grows during the load (the logger appends) is no change.
    files.Write(QStringLiteral("cut.lg2"), CrLf(lines));
    list.OnAddItem = [&](QObject *) {
        if (list.Count() == 1) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write(CrLf({StartRecord("25/01/05 14:03:28", '2', 'U'), "F 2"}));
        }
    };
    list.LoadFromFile(path);
    QCOMPARE(list.Event(list.Count() - 1)->Channel(), 2);
    QCOMPARE(list.Count(), int(lines.size() / 12) + 1);
    QCOMPARE(list.LoadedSize(), QFileInfo(path).size());
}

void tst_EventList::readErrorIsNoEnd()
{
    // Reading this process's memory at offset 0 fails with EIO: a failure with the
    // system's reason, never the clean end of an empty log.
    QFile probe(QStringLiteral("/proc/self/mem"));
    if (!probe.open(QIODevice::ReadOnly))
        QSKIP("/proc/self/mem cannot be opened here");
    char c;
    if (probe.read(&c, 1) >= 0)
        QSKIP("/proc/self/mem reads at offset 0 here");
    TEventList list;
    try {
        list.LoadFromFile(QStringLiteral("/proc/self/mem"));
        QFAIL("a read error passed for the end of the file");
    } catch (const EFileReadError &e) {
        QCOMPARE(e.Message(), QStringLiteral("Unable to read /proc/self/mem: Input/output error"));
    }
}

void tst_EventList::lineNumbersPast32Bits()
{
    // Counting starts where a log of more than 2^31 lines would be.
    const qint64 before = (qint64(1) << 31) - 1;
    TDataFile f;
    f.OpenFile(write({StartRecord("25/01/05 14:03:27", '1', 'U'), "D A3", "F 1", "X"}));
    f.SetLineNo(before);
    const QByteArray start = f.ReadLine();
    const TEvent e(std::string_view(start.constData(), size_t(start.size())), f.FilePos(), f.LineNo());
    QCOMPARE(e.LineNo(), before + 1); // 2^31: no longer an int
    f.ReadLine();
    f.ReadLine();
    QCOMPARE(f.LineNo(), before + 3);
    try {
        f.ReadLine();
        QFAIL("no format error");
    } catch (const EInvalidFileFormat &err) {
        QCOMPARE(err.Message(), QStringLiteral("Invalid file format: X found in col 1 in line 2147483651"));
    }
}

QTEST_GUILESS_MAIN(tst_EventList)
#include "tst_EventList.moc"
