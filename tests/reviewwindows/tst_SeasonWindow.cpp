#include "LogBuilder.h"
#include "LogRecords.h"
#include "TestSupport.h"
#include "ViewerFixture.h"
#include "catalog/Catalog.h"
#include "review/ReviewFile.h"
#include "reviewwindows/SeasonWindow.h"
#include "viewer/EventGraph.h"
#include "viewer/Main.h"

#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTest>

namespace {
QString Cell(QAbstractItemModel *m, int row, int col)
{
    return m->data(m->index(row, col)).toString();
}
} // namespace

class tst_SeasonWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void daysOfEveryStation();
    void eventFilters();
    void doubleClickOpensTheRecord();
    void changedLogIsNotShownAtAnotherRecord();
    void unreachableCatalogSaysWhy();
    void verdictInAGraphReachesTheCatalog();

private:
    QString Log(const QString &station, const QString &name, const QList<QByteArray> &lines);
    TestFiles FFiles;
    QString FDb, FKelso, FEttrick;
};

QString tst_SeasonWindow::Log(const QString &station, const QString &name, const QList<QByteArray> &lines)
{
    QDir().mkpath(FFiles.Path(station));
    return QFileInfo(FFiles.Write(station + QLatin1Char('/') + name, CrLf(lines))).canonicalFilePath();
}

void tst_SeasonWindow::initTestCase()
{
    // Kelso: two days with a day between them; Ettrick: one day.
    FKelso = Log("Kelso", "k.lg2",
                 {StartRecord("01/05/25 06:10:00", '1', 'U'), "D @1@2", "F 1",
                  StartRecord("01/05/25 07:00:00", '2', 'D'), "F 2", StartRecord("03/05/25 09:00:00", '1', 'U'), "D A1",
                  "F 1", StartRecord("03/05/25 09:30:00", '3', 'E'), "F 3"});
    FEttrick = Log(
        "Ettrick", "e.lg2",
        {StartRecord("02/05/25 12:00:00", '4', 'U'), "F 4", StartRecord("02/05/25 12:05:00", '4', 'U', true), "F 4"});
    FDb = FFiles.Path("season.db");
    TCatalog c;
    QString error;
    QVERIFY2(c.Open(FDb, error), qPrintable(error));
    for (const QString &log : {FKelso, FEttrick}) {
        TCatalog::TAddResult r;
        QVERIFY2(c.AddLog(log, QString(), r, error), qPrintable(error));
    }
}

void tst_SeasonWindow::daysOfEveryStation()
{
    ScriptedResponder boxes;
    TfSeason w;
    QVERIFY(w.Open(FDb));
    QCOMPARE(w.cmbbxStation()->count(), 3);
    QCOMPARE(w.cmbbxStation()->itemText(1), QStringLiteral("Ettrick"));
    QAbstractItemModel *m = w.tblSeason()->model();
    // Ettrick 2 May; Kelso 1, 2 (empty) and 3 May; then all stations on 1, 2 and 3 May.
    QCOMPARE(m->rowCount(), 4 + 3);
    QCOMPARE(Cell(m, 0, 0), QStringLiteral("2025-05-02"));
    QCOMPARE(Cell(m, 0, 1), QStringLiteral("Ettrick"));
    QCOMPARE(Cell(m, 0, 2), QStringLiteral("1"));
    QCOMPARE(Cell(m, 1, 1), QStringLiteral("Kelso"));
    QCOMPARE(Cell(m, 1, 4), QStringLiteral("0")); // one up, one down
    QCOMPARE(Cell(m, 2, 2), QStringLiteral("0")); // the empty day
    QCOMPARE(Cell(m, 3, 2), QStringLiteral("1"));
    // Each station's net run, and the days of all stations added up.
    QCOMPARE(Cell(m, 3, 5), QStringLiteral("1"));
    QCOMPARE(Cell(m, 4, 1), QStringLiteral("All stations"));
    QCOMPARE(Cell(m, 4, 0), QStringLiteral("2025-05-01"));
    QCOMPARE(Cell(m, 5, 0), QStringLiteral("2025-05-02"));
    QCOMPARE(Cell(m, 5, 2), QStringLiteral("1")); // Ettrick's one up; Kelso had none that day
    int run = 0;
    for (int r = 4; r < 7; ++r) {
        run += Cell(m, r, 4).toInt();
        QCOMPARE(Cell(m, r, 5).toInt(), run);
    }
    QCOMPARE(w.chtSeason()->chart()->series().size(), 3); // bars, net and the cumulative net run
    // The chart has a bar per day of the season.
    auto *bars = qobject_cast<QStackedBarSeries *>(w.chtSeason()->chart()->series().value(0));
    QVERIFY(bars);
    QCOMPARE(bars->barSets().value(0)->count(), 3);

    w.cmbbxStation()->setCurrentIndex(2); // Kelso
    QCOMPARE(m->rowCount(), 3);
    QCOMPARE(int(w.Events().size()), 4);
    QCOMPARE(w.labCatalog()->text(), QStringLiteral("Catalog: ") + FDb);
}

void tst_SeasonWindow::eventFilters()
{
    ScriptedResponder boxes;
    TfSeason w;
    QVERIFY(w.Open(FDb));
    QCOMPARE(int(w.Events().size()), 6);
    w.cmbbxKind()->setCurrentIndex(1);      // fish
    w.cmbbxDirection()->setCurrentIndex(1); // up
    QTest::mouseClick(w.btnShowEvents(), Qt::LeftButton);
    QCOMPARE(int(w.Events().size()), 3);
    w.edtFrom()->setText(QStringLiteral("2025-05-02 00:00:00"));
    w.edtTo()->setText(QStringLiteral("2025-05-03 09:00:00"));
    QTest::mouseClick(w.btnShowEvents(), Qt::LeftButton);
    QCOMPARE(int(w.Events().size()), 2); // Ettrick's fish, Kelso's at 09:00 (both ends count)
    QCOMPARE(w.labEvents()->text(), QStringLiteral("2 events"));
    boxes.Expect(QStringLiteral("\"3 May\" is not a time as YYYY-MM-DD HH:MM:SS"));
    w.edtTo()->setText(QStringLiteral("3 May"));
    QTest::mouseClick(w.btnShowEvents(), Qt::LeftButton);
    QVERIFY(boxes.Done());
    QCOMPARE(int(w.Events().size()), 2);
}

void tst_SeasonWindow::doubleClickOpensTheRecord()
{
    ScriptedResponder boxes;
    TfMain main;
    TfSeason w;
    QVERIFY(w.Open(FDb));
    w.OnOpenEvent = [&main](const TCatalog::TEventRow &r) { main.OpenLogAt(r.Log, int(r.Record - 1), r.Line); };
    w.cmbbxStation()->setCurrentIndex(2); // Kelso
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QModelIndex third = w.tblEvents()->model()->index(2, 0);
    w.tblEvents()->scrollTo(third);
    const QRect cell = w.tblEvents()->visualRect(third);
    QTest::mouseClick(w.tblEvents()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(w.tblEvents()->viewport(), Qt::LeftButton, {}, cell.center());
    TEventGraph *g = main.Graphs(1);
    QCOMPARE(g->ShownList()->Filename(), FKelso);
    QCOMPARE(g->RecordIndex(), 2);
    QVERIFY(g->isVisibleTo(g->parentWidget()));
    QCOMPARE(g->Series(1)->NumPoints(), 1);
}

void tst_SeasonWindow::changedLogIsNotShownAtAnotherRecord()
{
    ScriptedResponder boxes;
    const QString log = Log("Gala", "g.lg2", {StartRecord("05/05/25 06:00:00", '1', 'U'), "F 1"});
    TfMain main;
    // The catalog knew record 1 at line 3: the log is not the one catalogued.
    boxes.Expect(log
                 + QStringLiteral(" holds no record 1 at line 3 now: it changed since it was catalogued; add it "
                                  "to the catalog again"));
    QVERIFY(!main.OpenLogAt(log, 0, 3));
    QVERIFY(boxes.Done());
    QVERIFY(!main.Graphs(1)->isVisibleTo(main.Graphs(1)->parentWidget()));
}

void tst_SeasonWindow::unreachableCatalogSaysWhy()
{
    ScriptedResponder boxes;
    boxes.AllowAny();
    TfSeason w;
    QVERIFY(!w.Open(QStringLiteral("/nonexistent/folder/x.db")));
    QCOMPARE(boxes.Boxes().size(), 1);
    QVERIFY(boxes.Boxes()[0].Text.startsWith(QStringLiteral("cannot open the catalog /nonexistent/folder/x.db")));
    QVERIFY(!w.Catalog());
}

void tst_SeasonWindow::verdictInAGraphReachesTheCatalog()
{
    ScriptedResponder boxes;
    TfMain main;
    QString error;
    QList<qint64> saved;
    main.OnVerdictSaved = [&](const QString &log, qint64 record, qint64 line) {
        saved << record << line;
        TCatalog c;
        QVERIFY2(c.Open(FDb, error) && c.SyncRecord(log, record, line, error), qPrintable(error));
    };
    QVERIFY(main.OpenLogAt(FKelso, 1, 4));
    QVERIFY(main.Graphs(1)->SetVerdict(TVerdict::Up));
    QCOMPARE(saved, (QList<qint64>{2, 4}));
    TfSeason w;
    QVERIFY(w.Open(FDb));
    w.chkbxVerified()->setChecked(true);
    QAbstractItemModel *m = w.tblSeason()->model();
    QCOMPARE(Cell(m, 1, 1), QStringLiteral("Kelso"));
    QCOMPARE(Cell(m, 1, 2), QStringLiteral("2")); // the down fish called up
    QCOMPARE(Cell(m, 1, 3), QStringLiteral("0"));
    w.chkbxUnreviewed()->setChecked(true);
    QTest::mouseClick(w.btnShowEvents(), Qt::LeftButton);
    QCOMPARE(int(w.Events().size()), 5);

    // An open Season window follows a verdict given in a graph.
    w.chkbxUnreviewed()->setChecked(false);
    QTest::mouseClick(w.btnShowEvents(), Qt::LeftButton);
    const auto row = [&w](qint64 record) {
        for (const TCatalog::TEventRow &r : w.Events())
            if (r.Station == QLatin1String("Kelso") && r.Record == record)
                return r;
        return TCatalog::TEventRow();
    };
    QCOMPARE(row(1).Verdict, QString());
    main.OnVerdictSaved = [&](const QString &log, qint64 record, qint64 line) {
        TCatalog c;
        QVERIFY2(c.Open(FDb, error) && c.SyncRecord(log, record, line, error), qPrintable(error));
        w.RefreshVerdict(log, record);
    };
    QVERIFY(main.OpenLogAt(FKelso, 0, 1));
    QVERIFY(main.Graphs(1)->SetVerdict(TVerdict::NotFish));
    QCOMPARE(row(1).Verdict, QStringLiteral("not-fish"));
    QCOMPARE(Cell(m, 1, 2), QStringLiteral("1")); // verified: the first up fish is none now
}

QTEST_MAIN(tst_SeasonWindow)
#include "tst_SeasonWindow.moc"
