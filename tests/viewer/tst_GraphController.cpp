// The graph controller alone: no window, no widget, no message box.
#include "viewer/GraphController.h"

#include "ViewerFixture.h"
#include "eventlog/EventList.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>
#include <QTest>

namespace {
// Fish, event, dummy, fish, event, a minute apart from 10:00:07: the fish are 0 and 3.
QList<TRec> StepLog()
{
    return {Fish(1, Ramp(40, -60, 3)), PlainEvent(2, Ramp(40, 0, 1)), DummyEvent(1, Ramp(40, 5, 1)),
            Fish(3, Ramp(40, 10, -1)), PlainEvent(1, Ramp(40, 30, -2))};
}

// A controller showing path at record index, as a confirmed dialog leaves it.
void Show(TGraphController &c, const QString &path, int index = 0)
{
    c.Load(path, false);
    c.TakeDialogList(index);
    c.LoadRecordTrace();
}
} // namespace

class tst_GraphController : public QObject {
    Q_OBJECT
private slots:
    void init();
    void steps_data();
    void steps();
    void goTo_data();
    void goTo();
    void goToOnEmptyList();
    void exportNames();
    void exportWithoutRecordOrOntoLog();
    void keepShownWhileDialogLoads();
    void prefetch_data();
    void prefetch();

private:
    QStringList said(const QSignalSpy &spy) const;
    std::unique_ptr<TestFiles> files;
    QString logPath;
};

void tst_GraphController::init()
{
    files = std::make_unique<TestFiles>();
    logPath = files->Write(QStringLiteral("steps.lg2"), CrLf(LogLines(StepLog())));
}

QStringList tst_GraphController::said(const QSignalSpy &spy) const
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << args.at(1).toString();
    return texts;
}

void tst_GraphController::steps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("message"); // said instead of a step
    QTest::newRow("next event") << 0 << "NextEvent" << 1 << "";
    QTest::newRow("next event at the last") << 4 << "NextEvent" << 4 << "No more events to display";
    QTest::newRow("prior event onto a dummy") << 3 << "PriorEvent" << 2 << "";
    QTest::newRow("prior event at the first") << 0 << "PriorEvent" << 0 << "At first event";
    QTest::newRow("next fish skips event and dummy") << 0 << "NextFish" << 3 << "";
    QTest::newRow("next fish after the last fish") << 3 << "NextFish" << 3 << "No more fish events to display";
    QTest::newRow("prior fish skips dummy and event") << 3 << "PriorFish" << 0 << "";
    QTest::newRow("prior fish at a first fish") << 0 << "PriorFish" << 0 << "At first fish event";
    QTest::newRow("first") << 3 << "FirstRecord" << 0 << "";
    QTest::newRow("last") << 1 << "LastRecord" << 4 << "";
}

void tst_GraphController::steps()
{
    QFETCH(int, from);
    QFETCH(QString, step);
    QFETCH(int, to);
    QFETCH(QString, message);
    TGraphController c;
    Show(c, logPath, from);
    QSignalSpy spy(&c, &TGraphController::Say);
    QSignalSpy current(c.Session(), &TReviewSession::CurrentChanged);
    using TStep = bool (TGraphController::*)();
    const QHash<QString, TStep> steps{{QStringLiteral("NextEvent"), &TGraphController::NextEvent},
                                      {QStringLiteral("PriorEvent"), &TGraphController::PriorEvent},
                                      {QStringLiteral("NextFish"), &TGraphController::NextFish},
                                      {QStringLiteral("PriorFish"), &TGraphController::PriorFish},
                                      {QStringLiteral("FirstRecord"), &TGraphController::FirstRecord},
                                      {QStringLiteral("LastRecord"), &TGraphController::LastRecord}};
    QVERIFY(steps.contains(step));
    const bool moved = (c.*steps.value(step))();
    QCOMPARE(moved, message.isEmpty());
    QCOMPARE(c.RecordIndex(), to);
    QCOMPARE(said(spy), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty())
        QCOMPARE(spy.first().at(0).value<TGraphController::TSay>(), TGraphController::TSay::Information);
    // A move tells the other views; the caller shows the record itself.
    QCOMPARE(current.size(), moved ? 1 : 0);
    QVERIFY(!c.Driving());
    c.LoadRecordTrace();
    QCOMPARE(c.Series(StepLog()[to].Channel)->Event(), c.ShownList()->Event(to));
}

void tst_GraphController::goTo_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("to"); // -1: the message, and the record stays
    QTest::addColumn<QString>("message");
    QTest::newRow("number") << "3" << 2 << QString();
    QTest::newRow("number with blanks") << " 5 " << 4 << QString();
    QTest::newRow("exact start") << "01/03/25 10:03:07" << 3 << QString();
    QTest::newRow("between two starts") << "01/03/25 10:01:30" << 2 << QString();
    QTest::newRow("before the first") << "01/03/25 09:00:00" << 0 << QString();
    QTest::newRow("number beyond") << "99" << -1 << "There is no record 99; the log holds records 1 to 5";
    QTest::newRow("zero") << "0" << -1 << "There is no record 0; the log holds records 1 to 5";
    QTest::newRow("a huge number") << "99999999999" << -1
                                   << "There is no record 2147483647; the log holds records 1 to 5";
    QTest::newRow("after the last") << "01/03/25 11:00:00" << -1 << "No event starts at or after 01/03/25 11:00:00";
    QTest::newRow("neither") << "tomorrow" << -1
                             << "Type a record number, a date and time as d/m/yy hh:nn[:ss], or a time hh:nn[:ss] "
                                "of the shown day";
    QTest::newRow("short date, no seconds") << "1/3/25 10:01" << 1 << QString();
    QTest::newRow("short date, four-digit year") << "1/3/2025 10:01:30" << 2 << QString();
    QTest::newRow("a time of the shown day") << "10:03" << 3 << QString();
    QTest::newRow("a time with seconds") << "10:00:07" << 0 << QString();
    QTest::newRow("another day, after the log") << "1/4/25 12:00" << -1 << "No event starts at or after 1/4/25 12:00";
    QTest::newRow("a time that does not exist") << "25:00" << -1
                                                << "Type a record number, a date and time as d/m/yy hh:nn[:ss], or a "
                                                   "time hh:nn[:ss] of the shown day";
}

void tst_GraphController::goTo()
{
    QFETCH(QString, text);
    QFETCH(int, to);
    QFETCH(QString, message);
    TGraphController c;
    Show(c, logPath, 1);
    QSignalSpy spy(&c, &TGraphController::Say);
    QCOMPARE(c.GoTo(text), to >= 0);
    QCOMPARE(c.RecordIndex(), to >= 0 ? to : 1);
    QCOMPARE(said(spy), message.isEmpty() ? QStringList() : QStringList{message});
}

void tst_GraphController::goToOnEmptyList()
{
    TGraphController c;
    QSignalSpy spy(&c, &TGraphController::Say);
    QCOMPARE(c.GoToPrompt(), QString());
    QVERIFY(!c.GoTo(QStringLiteral("1")));
    QVERIFY(!c.LastRecord());
    QCOMPARE(said(spy), (QStringList{QStringLiteral("No records to display"), QStringLiteral("No records to display"),
                                     QStringLiteral("No records to display")}));
    Show(c, logPath);
    QCOMPARE(c.GoToPrompt(), QStringLiteral("Record number (1 to 5), date and time (d/m/yy hh:nn), or a time of the "
                                            "shown day (hh:nn):"));
}

void tst_GraphController::exportNames()
{
    TGraphController c;
    QCOMPARE(c.ExportFileName(TTraceFormat::Ascii), QString());
    Show(c, logPath, 2);
    const QDir dir = QFileInfo(logPath).absoluteDir();
    QCOMPARE(c.ExportFileName(TTraceFormat::Ascii), dir.filePath(QStringLiteral("steps_3_ascii.dat")));
    QCOMPARE(c.ExportFileName(TTraceFormat::Kvr), dir.filePath(QStringLiteral("steps_3_kvr.dat")));
    // A verdict is in the name; the record moved to is the one named.
    QCOMPARE(c.SetVerdict(TVerdict::NotFish), TReviewSession::TVerdictStep::Saved);
    QCOMPARE(c.ExportFileName(TTraceFormat::Kvr), dir.filePath(QStringLiteral("steps_3_not-fish_kvr.dat")));
    QVERIFY(c.NextEvent());
    QCOMPARE(c.ExportFileName(TTraceFormat::Ascii), dir.filePath(QStringLiteral("steps_4_ascii.dat")));
}

void tst_GraphController::exportWithoutRecordOrOntoLog()
{
    TGraphController c;
    QSignalSpy spy(&c, &TGraphController::Say);
    const QString out = files->Path(QStringLiteral("out.dat"));
    // Nothing shown: the file is made, empty, and that is said in a plain box.
    c.ExportTrace(out, TTraceFormat::Ascii);
    QVERIFY(QFileInfo(out).isFile());
    QCOMPARE(QFileInfo(out).size(), 0);
    QCOMPARE(said(spy), QStringList{QStringLiteral("No active graph found")});
    QCOMPARE(spy.first().at(0).value<TGraphController::TSay>(), TGraphController::TSay::Plain);
    Show(c, logPath, 3);
    spy.clear();
    const QByteArray before = ReadAll(logPath);
    c.ExportTrace(logPath, TTraceFormat::Kvr);
    QCOMPARE(ReadAll(logPath), before);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).value<TGraphController::TSay>(), TGraphController::TSay::Error);
    spy.clear();
    c.ExportTrace(out, TTraceFormat::Ascii);
    QCOMPARE(spy.size(), 0);
    QCOMPARE(ReadAll(out).count('\n'), 40);
}

void tst_GraphController::keepShownWhileDialogLoads()
{
    const QString other = files->Write(QStringLiteral("other.lg2"), CrLf(LogLines({Fish(2, Ramp(10, 0, 1))})));
    TGraphController c;
    c.SetKeepShownOnCancel(true);
    Show(c, logPath, 3);
    TEventList *shown = c.ShownList();
    QSignalSpy dropped(&c, &TGraphController::TraceDropped);
    QSignalSpy loaded(&c, &TGraphController::LoadEnded);
    QSignalSpy replaced(&c, &TGraphController::ShownListChanged);
    // The dialog loads another file: it goes into a list of its own, the record stays.
    const TEventList *before = c.EventList();
    const quint64 generation = before->Generation();
    c.Load(other, false);
    QVERIFY(c.EventList() != shown);
    QCOMPARE(c.ShownList(), shown);
    QCOMPARE(dropped.size(), 0);
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.first().at(0).value<TEventList *>(), c.EventList());
    QVERIFY(!c.ShownListReloaded(before, generation));
    QCOMPARE(c.RecordIndex(), 3);
    QVERIFY(c.ShowsRecord());
    // Confirmed: the new list is shown and the old one goes.
    c.TakeDialogList(0);
    QCOMPARE(c.ShownList(), c.EventList());
    QCOMPARE(replaced.size(), 1);
    QCOMPARE(c.Session()->LogFile(), other);
    QVERIFY(!c.ShowsRecord());
    // Without keep mode a load goes into the shown list, which lets its trace go first.
    c.SetKeepShownOnCancel(false);
    c.LoadRecordTrace();
    QVERIFY(c.ShowsRecord());
    const quint64 again = c.EventList()->Generation();
    c.Load(logPath, false);
    QCOMPARE(dropped.size(), 1);
    QVERIFY(!c.ShowsRecord());
    QVERIFY(c.ShownListReloaded(c.EventList(), again));
}

void tst_GraphController::prefetch_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<std::vector<int>>("indexes");
    QTest::newRow("next is an event, then the fish") << 0 << std::vector<int>{1, 3};
    QTest::newRow("next is the fish") << 2 << std::vector<int>{3};
    QTest::newRow("no fish after") << 3 << std::vector<int>{4};
    QTest::newRow("the last") << 4 << std::vector<int>{};
    QTest::newRow("out of the list") << 7 << std::vector<int>{};
}

void tst_GraphController::prefetch()
{
    QFETCH(int, at);
    QFETCH(std::vector<int>, indexes);
    TGraphController c;
    Show(c, logPath);
    c.Session()->Place(at);
    QCOMPARE(c.PrefetchIndexes(), indexes);
}

QTEST_GUILESS_MAIN(tst_GraphController)
#include "tst_GraphController.moc"
