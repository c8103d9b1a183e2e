#include "QueueCases.h"
#include "TestSupport.h"
#include "eventlog/EventCounts.h"
#include "eventlog/EventList.h"
#include "review/ReviewQueue.h"
#include "pictures/PictureSettings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTest>

class tst_ReviewQueue : public QObject {
    Q_OBJECT
private slots:
    void init();
    void filters_data();
    void filters();
    void defaultQueueAndProgress();
    void progressByQueueKind_data();
    void progressByQueueKind();
    void stepsInFileOrder();
    void keptBesidePictureSettings();
    void largeQueueLeavesSettingsSmall();
    void upIsWhatTheCountsCountUp();
    void savedQueueFitsTheLog_data();
    void savedQueueFitsTheLog();
    void ghostsAndSignal_data();
    void ghostsAndSignal();
    void badSignalRange_data();
    void badSignalRange();

private:
    std::unique_ptr<TestFiles> files;
    TEventList list;
    std::vector<TVerdict> verdicts;
    QString log;
};

void tst_ReviewQueue::init()
{
    files = std::make_unique<TestFiles>();
    log = files->Write(QStringLiteral("queue.lg2"), CrLf(QueueLogLines()));
    list.LoadFromFile(log);
    QCOMPARE(list.Count(), 10);
    verdicts.assign(10, TVerdict::None);
    for (const TQueueVerdict &v : QueueVerdicts())
        QVERIFY(ParseVerdict(QString::fromLatin1(v.Verdict), verdicts[size_t(v.Record - 1)]));
}

void tst_ReviewQueue::filters_data()
{
    QueueCases();
}

void tst_ReviewQueue::filters()
{
    QFETCH(QStringList, options);
    QFETCH(QList<int>, records);
    TQueueFilter filter;
    QStringList rest;
    QString error;
    QVERIFY2(ParseQueueArgs(options, filter, rest, error), qPrintable(error));
    QVERIFY(rest.isEmpty());
    TReviewQueue q;
    q.Build(list, verdicts, filter);
    QList<int> got;
    for (int i : q.Records())
        got << i + 1;
    QCOMPARE(got, records);
    // Each record the filter takes, and only those, match it one by one too.
    for (int i = 0; i < list.Count(); ++i)
        QCOMPARE(filter.Matches(*list.Event(i), verdicts[size_t(i)]), records.contains(i + 1));
}

void tst_ReviewQueue::defaultQueueAndProgress()
{
    TReviewQueue q;
    q.Build(list, verdicts, TQueueFilter::FishWithoutVerdict());
    QCOMPARE(q.Count(), 2); // 7 and 10
    QCOMPARE(q.ProgressText(verdicts), QStringLiteral("Review: 0 of 2 fish called (0 %), 2 left"));
    // A verdict given on the way keeps the record in the queue and counts it as called.
    verdicts[6] = TVerdict::Down;
    QCOMPARE(q.Count(), 2);
    QCOMPARE(q.ProgressText(verdicts), QStringLiteral("Review: 1 of 2 fish called (50 %), 1 left"));
    TReviewQueue all;
    all.Build(list, verdicts, TQueueFilter());
    QCOMPARE(all.ProgressText(verdicts), QStringLiteral("Review: 7 of 10 records called (70 %), 3 left"));
    // 120 of 221: the percentage is rounded down.
    const TReviewQueue::TProgress season{221, 120};
    QCOMPARE(season.Percent(), 54);
    QCOMPARE(season.Left(), 101);
    QCOMPARE(TReviewQueue::TProgress{}.Percent(), 0);
}

void tst_ReviewQueue::progressByQueueKind_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("called"); // after a verdict on its first record, and rebuilt

    QTest::newRow("fish without verdict") << QStringList{"--kind", "fish", "--unreviewed"}
                                          << "Review: 0 of 2 fish called (0 %), 2 left"
                                          << "Review: 1 of 2 fish called (50 %), 1 left";
    QTest::newRow("disagreements") << QStringList{"--disagree"} << "Review: 0 of 3 records called (0 %), 3 left"
                                   << "Review: 1 of 3 records called (33 %), 2 left";
    QTest::newRow("every record") << QStringList{} << "Review: 6 of 10 records called (60 %), 4 left"
                                  << "Review: 7 of 10 records called (70 %), 3 left";
}

void tst_ReviewQueue::progressByQueueKind()
{
    QFETCH(QStringList, options);
    QFETCH(QString, start);
    QFETCH(QString, called);
    TQueueFilter filter;
    QStringList rest;
    QString error;
    QVERIFY2(ParseQueueArgs(options, filter, rest, error), qPrintable(error));
    TReviewQueue q;
    q.Build(list, verdicts, filter);
    QCOMPARE(q.ProgressText(verdicts), start);
    // The first record without a verdict, else the first: a disagreement kept as it was
    // counts once it is given here.
    int r = q.FirstOpenFrom(0, verdicts);
    if (r < 0)
        r = q.Records().front();
    if (verdicts[size_t(r)] == TVerdict::None)
        verdicts[size_t(r)] = TVerdict::Up;
    q.Confirm(r);
    QCOMPARE(q.ProgressText(verdicts), called);
    // Chosen again with the same filter it goes on from there, also after a restart.
    TReviewQueue rebuilt;
    rebuilt.Build(list, verdicts, filter, &q);
    QCOMPARE(rebuilt.ProgressText(verdicts), called);
    QVERIFY(rebuilt.Contains(r));
    rebuilt.Save(log);
    TReviewQueue back;
    QStringList warnings;
    QVERIFY(back.Load(log, list, warnings));
    QCOMPARE(back.ProgressText(verdicts), called);
}

void tst_ReviewQueue::stepsInFileOrder()
{
    TReviewQueue q;
    TQueueFilter f;
    f.Channels = {1};
    q.Build(list, verdicts, f); // 0, 2, 6, 9
    QCOMPARE(q.NextAfter(-1), 0);
    QCOMPARE(q.NextAfter(0), 2);
    QCOMPARE(q.NextAfter(3), 6); // from a record outside the queue
    QCOMPARE(q.NextAfter(9), -1);
    QCOMPARE(q.PriorBefore(6), 2);
    QCOMPARE(q.PriorBefore(0), -1);
    QCOMPARE(q.FirstOpenFrom(0, verdicts), 6); // 0 and 2 have verdicts
    QVERIFY(q.Contains(9));
    QVERIFY(!q.Contains(1));
}

void tst_ReviewQueue::keptBesidePictureSettings()
{
    TPictureSettings pictures;
    pictures.Store = QStringLiteral("/srv/pictures");
    pictures.OffsetSeconds = 3;
    pictures.Save(log);
    TReviewQueue q;
    TQueueFilter f;
    f.Channels = {1, 2};
    f.Direction = TQueueFilter::TDirection::Up;
    f.From = 45717.0;
    f.Unreviewed = true;
    f.Signal = std::pair<int, int>(40, 50);
    q.Build(list, verdicts, f);
    q.SetPlace(8);
    q.Save(log);
    // The picture settings stay; saving them again keeps the queue.
    TPictureSettings again;
    QVERIFY(again.Load(log));
    QCOMPARE(again.Store, QStringLiteral("/srv/pictures"));
    again.WithinSeconds = 20;
    again.Save(log);
    TReviewQueue back;
    QStringList warnings;
    QVERIFY(back.Load(log, list, warnings));
    QVERIFY(warnings.isEmpty());
    QCOMPARE(back.Filter(), q.Filter());
    QCOMPARE(back.Records(), q.Records());
    QCOMPARE(back.Place(), 8);
    QVERIFY(again.Load(log));
    QCOMPARE(again.WithinSeconds, 20.0);
    QCOMPARE(again.OffsetSeconds, 3.0);
}

void tst_ReviewQueue::upIsWhatTheCountsCountUp()
{
    // A fish of a letter other than U or D ("Unkn") is counted Up, and queued as up.
    const QString unkn = files->Write(QStringLiteral("unkn.lg2"),
                                      CrLf({StartRecord("01/03/25 10:00:07", 1, 'U', false), "F 1",
                                            StartRecord("01/03/25 10:01:07", 1, 'X', false), "F 1",
                                            StartRecord("01/03/25 10:02:07", 2, 'D', false), "F 2",
                                            StartRecord("01/03/25 10:03:07", 2, 'E', false), "F 2"}));
    TEventList l;
    l.LoadFromFile(unkn);
    QCOMPARE(l.Count(), 4);
    QCOMPARE(QString::fromLatin1(DirectionName(l.Event(1)->Direction())), QStringLiteral("Unkn"));
    TEventCounts counts(l, TCountPeriod::Day);
    int up = 0, down = 0;
    for (int c = 1; c <= 4; ++c) {
        up += counts.Total(c).Up;
        down += counts.Total(c).Down;
    }
    QCOMPARE(up, 2);
    for (const auto &[direction, expected] :
         {std::pair{TQueueFilter::TDirection::Up, std::vector<int>{0, 1}},
          std::pair{TQueueFilter::TDirection::Down, std::vector<int>{2}}}) {
        TQueueFilter f;
        f.Direction = direction;
        TReviewQueue q;
        q.Build(l, {}, f);
        QCOMPARE(q.Records(), expected);
        QCOMPARE(q.Count(), direction == TQueueFilter::TDirection::Up ? up : down);
    }
}

void tst_ReviewQueue::largeQueueLeavesSettingsSmall()
{
    // Up and down by turns: the up fish are every other record, a queue that does not
    // shrink to ranges; its list alone is more than the 1 MiB the settings were read to.
    constexpr int Count = 400'000;
    QByteArray text;
    text.reserve(Count * 34);
    for (int i = 0; i < Count; ++i)
        text += i % 2 ? "S 01/03/25 10:00:00 100 1 D 080\r\n" : "S 01/03/25 10:00:00 100 1 U 080\r\n";
    const QString big = files->Write(QStringLiteral("big.lg2"), text);
    TEventList bigList;
    bigList.LoadFromFile(big);
    QCOMPARE(bigList.Count(), Count);
    TQueueFilter up;
    up.Direction = TQueueFilter::TDirection::Up;
    TReviewQueue q;
    q.Build(bigList, {}, up);
    QCOMPARE(q.Count(), Count / 2);
    QVERIFY(RecordRanges(q.Records()).size() > (1 << 20));
    TPictureSettings pictures;
    pictures.Store = QStringLiteral("/srv/pictures");
    pictures.Save(big);
    q.SetPlace(1001);
    q.Save(big);
    const QString ini = TReviewQueue::FileFor(big);
    QVERIFY(QFileInfo(ini).size() < 4096);
    QVERIFY(QFileInfo(TReviewQueue::RecordsFileFor(big)).size() > (1 << 20));
    // A step writes the place alone.
    const QDateTime recordsWritten = QFileInfo(TReviewQueue::RecordsFileFor(big)).lastModified();
    q.SetPlace(2001);
    q.SavePlace(big);
    QCOMPARE(QFileInfo(TReviewQueue::RecordsFileFor(big)).lastModified(), recordsWritten);
    TPictureSettings again;
    QVERIFY(again.Load(big));
    QCOMPARE(again.Store, QStringLiteral("/srv/pictures"));
    QVERIFY(again.Warnings.isEmpty());
    TReviewQueue back;
    QStringList warnings;
    QVERIFY(back.Load(big, bigList, warnings));
    QVERIFY(warnings.isEmpty());
    QCOMPARE(back.Records(), q.Records());
    QCOMPARE(back.Place(), 2001);

    // A settings file of the old kind, its records on a line of their own, well over 1 MiB:
    // the store and the queue are both read, and the next step moves the records out.
    QFile::remove(TReviewQueue::RecordsFileFor(big));
    files->Write(QStringLiteral("big.lg2.review.ini"), "store=/srv/old\n" + q.Lines());
    QVERIFY(QFileInfo(ini).size() > (1 << 20));
    QVERIFY(again.Load(big));
    QCOMPARE(again.Store, QStringLiteral("/srv/old"));
    TReviewQueue old;
    QVERIFY(old.Load(big, bigList, warnings));
    QCOMPARE(old.Records(), q.Records());
    old.SavePlace(big);
    QVERIFY(QFileInfo(ini).size() < 4096);
    QVERIFY(back.Load(big, bigList, warnings));
    QCOMPARE(back.Records(), q.Records());
    QVERIFY(again.Load(big));
    QCOMPARE(again.Store, QStringLiteral("/srv/old"));
}

void tst_ReviewQueue::savedQueueFitsTheLog_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QList<int>>("records"); // 1-based
    QTest::addColumn<int>("warnings");
    QTest::newRow("ranges") << QByteArray("queue.records=1-3,7,9-10\nqueue.place=7\n") << true
                            << QList<int>{1, 2, 3, 7, 9, 10} << 0;
    QTest::newRow("a place past the log passed over")
        << QByteArray("queue.records=1-3\nqueue.place=99\n") << true << QList<int>{1, 2, 3} << 1;
    QTest::newRow("past the log's end dropped")
        << QByteArray("queue.records=8-14\n") << true << QList<int>{8, 9, 10} << 0;
    QTest::newRow("all past the end: no queue") << QByteArray("queue.records=11-20\n") << false << QList<int>{} << 0;
    QTest::newRow("not ascending") << QByteArray("queue.records=5,3\n") << false << QList<int>{} << 1;
    QTest::newRow("a record twice") << QByteArray("queue.records=3,3\n") << false << QList<int>{} << 1;
    QTest::newRow("ranges that overlap") << QByteArray("queue.records=1-3,3-5\n") << false << QList<int>{} << 1;
    QTest::newRow("a bad channel passed over")
        << QByteArray("queue.channels=1,9\nqueue.records=2\n") << true << QList<int>{2} << 1;
    QTest::newRow("no queue lines") << QByteArray("store=/x\n") << false << QList<int>{} << 0;
}

void tst_ReviewQueue::savedQueueFitsTheLog()
{
    QFETCH(QByteArray, lines);
    QFETCH(bool, loaded);
    QFETCH(QList<int>, records);
    QFETCH(int, warnings);
    files->Write(QStringLiteral("queue.lg2.review.ini"), lines);
    TReviewQueue q;
    QStringList said;
    QCOMPARE(q.Load(log, list, said), loaded);
    QCOMPARE(int(said.size()), warnings);
    // Each names the file and the line, for a user to mend by hand.
    for (const QString &w : said)
        QVERIFY2(w.startsWith(files->Path(QStringLiteral("queue.lg2.review.ini")) + QStringLiteral(": line ")), qPrintable(w));
    QList<int> got;
    for (int i : q.Records())
        got << i + 1;
    QCOMPARE(got, records);
    // The place kept is where a review resumes.
    const int place = lines.contains("queue.place=7\n") ? 6 : -1;
    QCOMPARE(q.Place(), place);
}


void tst_ReviewQueue::ghostsAndSignal_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("records");
    // 1 ch1 U 80, 2 ch2 U 60 (ghost of 1), 3 ch3 E 20, 4 ch3 U 60 (ghost of 2), 5 ch1 D 10,
    // 6 ch4 U 90 (larger: none), 7 ch2 U without a signal size.
    QTest::newRow("ghosts") << QStringList{"--ghosts"} << QList<int>{2, 4};
    QTest::newRow("ghosts on channel 3") << QStringList{"--ghosts", "--channel", "3"} << QList<int>{4};
    QTest::newRow("signal range, ends included") << QStringList{"--signal", "20-60"} << QList<int>{2, 3, 4};
    QTest::newRow("one size") << QStringList{"--signal", "10-10"} << QList<int>{5};
    QTest::newRow("no event without a size") << QStringList{"--signal", "0-999"} << QList<int>{1, 2, 3, 4, 5, 6};
    QTest::newRow("ghosts of a size") << QStringList{"--ghosts", "--signal", "61-999"} << QList<int>{};
}

void tst_ReviewQueue::ghostsAndSignal()
{
    QFETCH(QStringList, options);
    QFETCH(QList<int>, records);
    const QByteArray text = CrLf({"S 01/03/25 10:00:00 100 1 U 080", "S 01/03/25 10:00:01 100 2 U 060",
                                  "S 01/03/25 10:00:01 100 3 E 020", "S 01/03/25 10:00:02 100 3 U 060",
                                  "S 01/03/25 10:00:02 100 1 D 010", "S 01/03/25 10:00:03 100 4 U 090",
                                  "S 01/03/25 10:00:04 100 2 U    "});
    const QString path = files->Write(QStringLiteral("ghosts.lg2"), text);
    TEventList ghostList;
    ghostList.LoadFromFile(path);
    QCOMPARE(ghostList.Count(), 7);
    TQueueFilter filter;
    QStringList rest;
    QString error;
    QVERIFY2(ParseQueueArgs(options, filter, rest, error), qPrintable(error));
    TReviewQueue q;
    q.Build(ghostList, {}, filter);
    QList<int> got;
    for (int i : q.Records())
        got << i + 1;
    QCOMPARE(got, records);
    if (q.IsEmpty())
        return;
    // Kept in the review file as chosen.
    q.Save(path);
    TReviewQueue back;
    QStringList warnings;
    QVERIFY(back.Load(path, ghostList, warnings));
    QVERIFY(warnings.isEmpty());
    QCOMPARE(back.Filter(), filter);
}

void tst_ReviewQueue::badSignalRange_data()
{
    QTest::addColumn<QString>("range");
    QTest::newRow("one number") << QStringLiteral("40");
    QTest::newRow("reversed") << QStringLiteral("70-40");
    QTest::newRow("open end") << QStringLiteral("40-");
    QTest::newRow("words") << QStringLiteral("low-high");
}

void tst_ReviewQueue::badSignalRange()
{
    QFETCH(QString, range);
    TQueueFilter filter;
    QStringList rest;
    QString error;
    QVERIFY(!ParseQueueArgs({QStringLiteral("--signal"), range}, filter, rest, error));
    QVERIFY(error.contains(QStringLiteral("--signal takes LO-HI")));
}

QTEST_GUILESS_MAIN(tst_ReviewQueue)
#include "tst_ReviewQueue.moc"
