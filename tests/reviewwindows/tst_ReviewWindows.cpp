#include "LogBuilder.h"
#include "LogRecords.h"
#include "TestSupport.h"
#include "ViewerFixture.h"
#include "eventlog/EventCounts.h"
#include "eventlog/EventList.h"
#include "reviewwindows/CountsModel.h"
#include "reviewwindows/CountsWindow.h"
#include "reviewwindows/EventsModel.h"
#include "reviewwindows/EventsWindow.h"
#include "reviewwindows/QueueDialog.h"
#include "support/GuiTestSupport.h"
#include "viewer/EventGraph.h"
#include "viewer/Main.h"

#include <QAction>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTest>
#include <QThread>

namespace {
QString Cell(QAbstractItemModel *m, int row, int col)
{
    return m->data(m->index(row, col)).toString();
}

// Four days, the third without events; records 1 to 6.
QList<QByteArray> SeasonLines()
{
    return {StartRecord("01/05/25 06:10:00", '1', 'U'),
            "D @1@2A3",
            "F 1",
            StartRecord("01/05/25 06:50:00", '2', 'D'),
            "D P9",
            "F 2",
            StartRecord("02/05/25 21:00:00", '1', 'U'),
            "F 1",
            StartRecord("02/05/25 21:30:00", '3', 'E'),
            "F 3",
            StartRecord("04/05/25 06:05:00", '4', 'U', true),
            "F 4",
            StartRecord("04/05/25 23:59:59", '1', 'D'),
            "D G0",
            "F 1"};
}
} // namespace

class tst_ReviewWindows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void countsTableAndCharts();
    void queueDialogSignalAndGhosts();
    void countsHeadersAreNotCutOff();
    void verifiedSwitch();
    void exportWritesWhatCountsWrites_data();
    void exportWritesWhatCountsWrites();
    void exportFailureIsReported();
    void eventsRowsAreTheFeatures();
    void eventsSortAndDoubleClick_data();
    void eventsSortAndDoubleClick();
    void eventsStaleScanIsDropped();
    void viewMenuOpensWindowsAndShowsRecord();

private:
    TEventList *Load(const QString &path);
    TestFiles FFiles;
    QString FLog;
    std::unique_ptr<TEventList> FList;
};

void tst_ReviewWindows::init()
{
    FLog = FFiles.Write(QStringLiteral("season.lg2"), CrLf(SeasonLines()));
    QFile::remove(FLog + QStringLiteral(".review.csv"));
}

TEventList *tst_ReviewWindows::Load(const QString &path)
{
    FList = std::make_unique<TEventList>();
    try {
        FList->LoadFromFile(path);
    } catch (const Exception &) {
        // A load that stops at a bad line keeps the events before it, as in the graph.
    }
    return FList.get();
}

void tst_ReviewWindows::countsTableAndCharts()
{
    TfCounts w;
    w.ShowLog(Load(FLog));
    QAbstractItemModel *m = w.tblCounts()->model();
    QCOMPARE(m->rowCount(), 4 + 1); // 1 to 4 May and the total
    QCOMPARE(m->columnCount(), int(TCountsModel::ColCount));
    QCOMPARE(Cell(m, 0, TCountsModel::ColDay), QStringLiteral("2025-05-01"));
    QCOMPARE(Cell(m, 2, TCountsModel::ColDay), QStringLiteral("2025-05-03"));
    QCOMPARE(Cell(m, 4, TCountsModel::ColDay), QStringLiteral("Total"));
    QCOMPARE(m->headerData(TCountsModel::ColChannels + 4, Qt::Horizontal).toString(), QStringLiteral("Ch 2 Down"));
    // 1 May: channel 1 up, channel 2 down.
    QCOMPARE(Cell(m, 0, TCountsModel::ColChannels + 0), QStringLiteral("1"));
    QCOMPARE(Cell(m, 0, TCountsModel::ColChannels + 4), QStringLiteral("1"));
    QCOMPARE(Cell(m, 0, TCountsModel::ColChannels + 5), QStringLiteral("-1"));
    QCOMPARE(Cell(m, 0, TCountsModel::ColTotalNet), QStringLiteral("0"));
    // 4 May: a dummy on channel 4 and a fish down on channel 1.
    QCOMPARE(Cell(m, 3, TCountsModel::ColDummies), QStringLiteral("1"));
    QCOMPARE(Cell(m, 3, TCountsModel::ColTotalDown), QStringLiteral("1"));
    // Totals.
    QCOMPARE(Cell(m, 4, TCountsModel::ColTotalUp), QStringLiteral("2"));
    QCOMPARE(Cell(m, 4, TCountsModel::ColTotalDown), QStringLiteral("2"));
    QCOMPARE(Cell(m, 4, TCountsModel::ColEvents), QStringLiteral("1"));
    QCOMPARE(Cell(m, 4, TCountsModel::ColChannels + 1), QStringLiteral("1")); // channel 1 down

    // The daily chart: Up above, Down below, and the net.
    QChart *daily = w.chtDaily()->chart();
    QCOMPARE(daily->series().size(), 2);
    auto *bars = qobject_cast<QStackedBarSeries *>(daily->series()[0]);
    QVERIFY(bars);
    QCOMPARE(bars->barSets()[0]->count(), 4);
    QCOMPARE(bars->barSets()[0]->at(1), 1.0);  // 2 May up
    QCOMPARE(bars->barSets()[1]->at(3), -1.0); // 4 May down
    auto *net = qobject_cast<QLineSeries *>(daily->series()[1]);
    QVERIFY(net);
    QCOMPARE(net->count(), 4);
    QCOMPARE(net->at(3).y(), -1.0);
    QCOMPARE(net->at(2).y(), 0.0);

    // The hourly profile over the whole log.
    QCOMPARE(w.HourUp(6), 1);
    QCOMPARE(w.HourDown(6), 1);
    QCOMPARE(w.HourUp(21), 1);
    QCOMPARE(w.HourDown(23), 1);
    int all = 0;
    for (int h = 0; h < 24; ++h)
        all += w.HourUp(h) + w.HourDown(h);
    QCOMPARE(all, 4);
}

void tst_ReviewWindows::countsHeadersAreNotCutOff()
{
    TfCounts w;
    w.ShowLog(Load(FLog));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QHeaderView *header = w.tblCounts()->horizontalHeader();
    for (int col = 0; col < TCountsModel::ColCount; ++col) {
        const QString text = w.tblCounts()->model()->headerData(col, Qt::Horizontal).toString();
        QVERIFY2(header->sectionSize(col) >= header->sectionSizeHint(col),
                 qPrintable(QStringLiteral("%1: %2 px for a caption needing %3")
                                .arg(text)
                                .arg(header->sectionSize(col))
                                .arg(header->sectionSizeHint(col))));
    }
}

void tst_ReviewWindows::verifiedSwitch()
{
    TfCounts w;
    w.ShowLog(Load(FLog));
    QAbstractItemModel *m = w.tblCounts()->model();
    QVERIFY(!w.Verified());
    QCOMPARE(Cell(m, 4, TCountsModel::ColTotalUp), QStringLiteral("2"));

    // Verdicts written after the window opened are read when the switch is turned on.
    FFiles.Write(QStringLiteral("season.lg2.review.csv"),
                 "record,line,verdict,note\r\n1,1,not-fish,weed\r\n2,4,up,\r\n4,9,down,\r\n6,14,up,wrong line\r\n");
    QTest::mouseClick(w.chkbxVerified(), Qt::LeftButton);
    QVERIFY(w.Verified());
    QCOMPARE(Cell(m, 0, TCountsModel::ColChannels + 0), QStringLiteral("0")); // record 1 is no fish
    QCOMPARE(Cell(m, 0, TCountsModel::ColChannels + 3), QStringLiteral("1")); // record 2 up
    QCOMPARE(Cell(m, 1, TCountsModel::ColChannels + 7), QStringLiteral("1")); // record 4 (an event) down
    QCOMPARE(Cell(m, 1, TCountsModel::ColEvents), QStringLiteral("1"));       // still a plain event
    QCOMPARE(Cell(m, 4, TCountsModel::ColTotalUp), QStringLiteral("2"));
    QCOMPARE(Cell(m, 4, TCountsModel::ColTotalDown), QStringLiteral("2"));
    QVERIFY2(w.labReview()->text().startsWith(QStringLiteral("3 verdicts applied")), qPrintable(w.labReview()->text()));
    auto *warnings = w.findChild<QPlainTextEdit *>(QStringLiteral("memWarnings"));
    QVERIFY(warnings && !warnings->isHidden());
    QVERIFY(warnings->toPlainText().contains(QStringLiteral("record 6 starts at line 13 of the log, not line 14")));
    QCOMPARE(w.labReview()->textFormat(), Qt::PlainText);
    // The hourly profile follows the switch: at 06 record 1 is no fish and record 2 went up;
    // record 4 (21:30) is a fish down.
    QCOMPARE(w.HourUp(6), 1);
    QCOMPARE(w.HourDown(6), 0);
    QCOMPARE(w.HourDown(21), 1);

    // Back to the counter's calls.
    w.SetVerified(false);
    QCOMPARE(Cell(m, 0, TCountsModel::ColChannels + 0), QStringLiteral("1"));
    QCOMPARE(w.HourDown(6), 1);
    QCOMPARE(w.HourDown(21), 0);
    QVERIFY(warnings->isHidden());
}

void tst_ReviewWindows::exportWritesWhatCountsWrites_data()
{
    QTest::addColumn<bool>("verified");
    QTest::newRow("counter's") << false;
    QTest::newRow("verified") << true;
}

void tst_ReviewWindows::exportWritesWhatCountsWrites()
{
    QFETCH(bool, verified);
    FFiles.Write(QStringLiteral("season.lg2.review.csv"), "record,line,verdict,note\r\n1,1,down,\r\n3,7,not-fish,\r\n");
    TfCounts w;
    w.ShowLog(Load(FLog));
    w.SetVerified(verified);
    ScriptedFileDialogs dialogs;
    const QString out = FFiles.Path(QStringLiteral("export.csv"));
    FFiles.Write(QStringLiteral("export.csv"), "old text, longer than nothing");
    dialogs.Choose(out);
    QVERIFY(w.ExportCsv());
    QCOMPARE(dialogs.Requests().size(), 1);
    QCOMPARE(dialogs.Requests()[0].Kind, TFileDialogRequest::Kind::Save);
    QCOMPARE(dialogs.Requests()[0].DefaultExt, QStringLiteral("csv"));
    QVERIFY(dialogs.Requests()[0].OverwritePrompt);

    QStringList args{QStringLiteral("counts"), FLog};
    if (verified)
        args << QStringLiteral("--verified");
    const CliResult cli = RunCli(args);
    QCOMPARE(cli.Status, 0);
    QCOMPARE(ReadAll(out), cli.Out);
    // The two differ, so each export really follows the switch.
    QCOMPARE(ReadAll(out) == RunCli({QStringLiteral("counts"), FLog, QStringLiteral("--verified")}).Out, verified);

    // Every row parses: 7 fields, numbers where numbers belong, net = up - down.
    const QList<QByteArray> lines = ReadAll(out).split('\n');
    QCOMPARE(lines[0], QByteArray("period,channel,up,down,net,events,dummies"));
    for (int i = 1; i < lines.size() - 1; ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        QCOMPARE(f.size(), 7);
        bool ok[5];
        const int up = f[2].toInt(&ok[0]), down = f[3].toInt(&ok[1]), net = f[4].toInt(&ok[2]);
        f[5].toInt(&ok[3]);
        f[6].toInt(&ok[4]);
        QVERIFY(ok[0] && ok[1] && ok[2] && ok[3] && ok[4]);
        QCOMPARE(net, up - down);
    }
    QVERIFY(lines.last().isEmpty());

    // Cancelled: nothing written.
    dialogs.Cancel();
    QFile::remove(out);
    QVERIFY(!w.ExportCsv());
    QVERIFY(!QFile::exists(out));
}

void tst_ReviewWindows::exportFailureIsReported()
{
    TfCounts w;
    w.ShowLog(Load(FLog));
    ScriptedFileDialogs dialogs;
    ScriptedResponder boxes;
    boxes.AllowAny();
    dialogs.Choose(FFiles.Path(QStringLiteral("no-such-folder/counts.csv")));
    QVERIFY(!w.ExportCsv());
    QCOMPARE(boxes.Boxes().size(), 1);
    QCOMPARE(boxes.Boxes()[0].Kind, TMsgDlgType::Error);
    QVERIFY(boxes.Boxes()[0].Text.contains(QStringLiteral("no-such-folder")));
}

void tst_ReviewWindows::eventsRowsAreTheFeatures()
{
    // A chain, a trace longer than the graph's series, and a trace that cannot be read.
    LogBuilder b;
    b.Start('2').Samples(2, 8200).Start('1', 1).Samples(1, 30).Start('2', 2).Samples(2, 10).Finish('2');
    b.Finish('1').Start('3', 3).Samples(3, 5).Line("X broken");
    const QString path = FFiles.Write(QStringLiteral("features.lg2"), b.Text());
    TfEvents w;
    w.ShowLog(Load(path));
    TEventsModel *m = w.Model();
    QCOMPARE(m->rowCount(), 4);
    QCOMPARE(w.labStatus()->textFormat(), Qt::PlainText);
    QTRY_VERIFY_WITH_TIMEOUT(w.Done(), 10000);

    const CliResult cli = RunCli({QStringLiteral("features"), path});
    QCOMPARE(cli.Status, 1);
    const QList<QByteArray> lines = cli.Out.trimmed().split('\n');
    QCOMPARE(lines.size(), 1 + 4);
    QStringList header;
    for (int c = 0; c < m->columnCount(); ++c)
        header << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(header.join(QLatin1Char(',')).toLatin1(), lines[0]);
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < m->columnCount(); ++c)
            row << Cell(m, r, c);
        QCOMPARE(row.join(QLatin1Char(',')).toLatin1(), lines[r + 1]);
    }
    QVERIFY(
        m->data(m->index(3, TEventsModel::ColSamples), Qt::ToolTipRole).toString().contains(QStringLiteral("col 1")));
    QVERIFY(w.labStatus()->text().contains(QStringLiteral("1 traces could not be read")));
}

void tst_ReviewWindows::eventsSortAndDoubleClick_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("firstEvent"); // event index in the first row
    // Peaks: record 1 100, record 2 30 (no samples for 3), record 4 -120 (abs 120).
    QTest::newRow("peak_abs descending") << int(TEventsModel::ColPeakAbs) << int(Qt::DescendingOrder) << 3;
    QTest::newRow("peak_abs ascending") << int(TEventsModel::ColPeakAbs) << int(Qt::AscendingOrder) << 2;
    QTest::newRow("max descending") << int(TEventsModel::ColMax) << int(Qt::DescendingOrder) << 0;
    QTest::newRow("samples descending") << int(TEventsModel::ColSamples) << int(Qt::DescendingOrder) << 3;
    QTest::newRow("start descending") << int(TEventsModel::ColStart) << int(Qt::DescendingOrder) << 3;
    QTest::newRow("record ascending") << int(TEventsModel::ColRecord) << int(Qt::AscendingOrder) << 0;
}

void tst_ReviewWindows::eventsSortAndDoubleClick()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(int, firstEvent);
    LogBuilder b;
    b.Start('1').Data({{1, 100}, {1, 5}}).Finish('1').Start('2', 1).Data({{2, 30}}).Finish('2');
    b.Start('3', 2).Finish('3').Start('4', 3).Data({{4, 7}, {4, -120}, {4, 1}}).Finish('4');
    TfEvents w;
    w.ShowLog(Load(FFiles.Write(QStringLiteral("sort.lg2"), b.Text())));
    QTRY_VERIFY_WITH_TIMEOUT(w.Done(), 10000);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QTableView *table = w.tblEvents();
    table->sortByColumn(column, Qt::SortOrder(order));
    TEventsModel *m = w.Model();
    QCOMPARE(m->EventIndex(0), firstEvent);
    // Every row is still there once.
    QList<int> seen;
    for (int r = 0; r < m->rowCount(); ++r)
        seen << m->EventIndex(r);
    std::sort(seen.begin(), seen.end());
    QCOMPARE(seen, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(Cell(m, 0, TEventsModel::ColRecord), QString::number(firstEvent + 1));

    int shown = -1;
    quint64 generation = 0;
    w.OnShowRecord = [&](int index, quint64 g) {
        shown = index;
        generation = g;
    };
    const QModelIndex first = m->index(0, TEventsModel::ColPeakAbs);
    table->scrollTo(first);
    const QPoint at = table->visualRect(first).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(shown, firstEvent);
    QCOMPARE(generation, FList->Generation());
}

void tst_ReviewWindows::eventsStaleScanIsDropped()
{
    LogBuilder small;
    for (int i = 0; i < 3; ++i)
        small.Start('1', i).Samples(1, 4).Finish('1');
    LogBuilder large;
    for (int i = 0; i < 20000; ++i)
        large.Start('2', i).Samples(2, 6).Finish('2');
    TEventList first, second;
    first.LoadFromFile(FFiles.Write(QStringLiteral("small.lg2"), small.Text()));
    second.LoadFromFile(FFiles.Write(QStringLiteral("large.lg2"), large.Text()));

    TfEvents w;
    w.ShowLog(&first);
    // The small scan ends and queues its result; the window thread has not run it yet.
    QThread::msleep(300);
    w.ShowLog(&second);
    // Each pass of the event loop runs the results queued before it: the small scan's
    // comes first and must neither end the large scan nor mark the window done.
    QElapsedTimer waited;
    waited.start();
    while (!w.Done() && waited.elapsed() < 30000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    QVERIFY(w.Done());
    TEventsModel *m = w.Model();
    QCOMPARE(m->rowCount(), 20000);
    for (int row : {0, 2, 3, 19999})
        QCOMPARE(Cell(m, row, TEventsModel::ColSamples), QStringLiteral("6"));
    QVERIFY(w.labStatus()->text().startsWith(QStringLiteral("20000 events. ")));
}

void tst_ReviewWindows::viewMenuOpensWindowsAndShowsRecord()
{
    ScriptedResponder boxes;
    const QString log = FFiles.Write(
        QStringLiteral("viewer.lg2"),
        CrLf(LogLines({Fish(1, Ramp(40, -50, 2)), PlainEvent(2, Ramp(20, 0, 1)), Fish(3, Ramp(60, 90, -3))})));
    TfMain w;
    auto run = OnNextModal([](QWidget *dlg) { QTest::keyClick(dlg, Qt::Key_Return); });
    w.Start(log);
    QVERIFY(run->Seen);
    QCOMPARE(w.Graphs(1)->RecordIndex(), 0);

    QAction *counts = w.FindMenuItem(QStringLiteral("menuVwCnt1"));
    QAction *events = w.FindMenuItem(QStringLiteral("menuVwEvt1"));
    QVERIFY(counts && events);
    QVERIFY(counts->isEnabled() && events->isEnabled());
    QVERIFY(!w.FindMenuItem(QStringLiteral("menuVwCnt2"))->isEnabled());

    counts->trigger();
    TfCounts *cw = w.CountsWindow(1);
    QVERIFY(cw && cw->isVisible());
    QCOMPARE(cw->Shown()->Total(1).Up + cw->Shown()->Total(3).Up, 2);

    events->trigger();
    TfEvents *ew = w.EventsWindow(1);
    QVERIFY(ew && ew->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(ew->Done(), 10000);
    ew->tblEvents()->sortByColumn(TEventsModel::ColPeakAbs, Qt::DescendingOrder);
    const int top = ew->Model()->EventIndex(0);
    QCOMPARE(top, 2); // record 3 starts at 90
    ew->ShowRow(0);
    QCOMPARE(w.Graphs(1)->RecordIndex(), 2);
    QCOMPARE(w.Graphs(1)->Series(3)->NumPoints(), 60);

    // After the graph loads another log, a row of the old one is not shown in it.
    const QString other = FFiles.Write(QStringLiteral("other.lg2"), CrLf(LogLines({Fish(2, Ramp(10, 0, 1))})));
    w.Graphs(1)->EventList()->LoadFromFile(other);
    boxes.Expect(QStringLiteral("The graph holds another log now: open its Events window again."));
    ew->ShowRow(1);
    QVERIFY(boxes.Done());
    QCOMPARE(w.Graphs(1)->EventList()->Count(), 1);
}

void tst_ReviewWindows::queueDialogSignalAndGhosts()
{
    TfrmQueue d;
    TQueueFilter f;
    f.Ghosts = true;
    f.Signal = std::pair<int, int>(20, 60);
    d.SetFilter(f);
    QCOMPARE(d.Filter(), f);
    QVERIFY(d.labCount()->text().contains(QStringLiteral("of signal size 20 to 60 that may be ghosts")));
    // Ends given the wrong way round make the same range; unticked, no range.
    Child<QSpinBox>(&d, "spinSignalLo")->setValue(70);
    Child<QSpinBox>(&d, "spinSignalHi")->setValue(30);
    QCOMPARE(d.Filter().Signal, (std::optional<std::pair<int, int>>(std::pair<int, int>(30, 70))));
    Child<QCheckBox>(&d, "chkbxSignal")->setChecked(false);
    Child<QCheckBox>(&d, "chkbxGhosts")->setChecked(false);
    QCOMPARE(d.Filter(), TQueueFilter());
}

QTEST_MAIN(tst_ReviewWindows)
#include "tst_ReviewWindows.moc"
