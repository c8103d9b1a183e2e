#include "LogBuilder.h"
#include "LogRecords.h"
#include "TestSupport.h"
#include "ViewerFixture.h"
#include "GuiTestSupport.h"
#include "catalog/Catalog.h"
#include "review/ReviewFile.h"
#include "reviewwindows/OpenCatalogDialog.h"
#include "plots/PlotsWindow.h"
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
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QHeaderView>
#include <QStandardItemModel>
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
    void wrongNameMakesNoCatalog_data();
    void wrongNameMakesNoCatalog();
    void openCatalogRemembersNoPassword();
    void browseChoosesAFile();
    void tablesSortAndExport();
    void plotsOfTheChosenStation();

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
    QCOMPARE(boxes.Boxes()[0].Text,
             QStringLiteral("there is no catalog /nonexistent/folder/x.db: the file does not exist"));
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

void tst_SeasonWindow::wrongNameMakesNoCatalog_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "seasn.db" << QByteArray() << "there is no catalog %1: the file does not exist";
    QTest::newRow("empty file") << "empty.db" << QByteArray("") << "%1 is not a catalog (it has no catalog tables)";
    QTest::newRow("a log") << "k.lg2" << QByteArray("S 01/05/25 06:10:00 1 U\r\n")
                           << "%1 is not a catalog (it has no catalog tables)";
    QTest::newRow("other database") << "other.db" << QByteArray("sqlite")
                                    << "%1 is not a catalog (it has no catalog tables)";
}

void tst_SeasonWindow::wrongNameMakesNoCatalog()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString path = FFiles.Path(QStringLiteral("wrong-") + name);
    if (content == "sqlite") {
        // A SQLite file of another program: one table of its own.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE notes (t TEXT)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    } else if (!content.isNull()) {
        FFiles.Write(QStringLiteral("wrong-") + name, content);
    }
    const QByteArray before = content.isNull() ? QByteArray() : ReadAll(path);
    ScriptedResponder boxes;
    boxes.AllowAny();
    TfSeason w;
    QVERIFY(!w.Open(path));
    QCOMPARE(boxes.Boxes().size(), 1);
    QCOMPARE(boxes.Boxes()[0].Text, message.arg(path));
    QVERIFY(!w.Catalog());
    // Nothing made, nothing changed, no journal left beside it.
    QCOMPARE(QFileInfo::exists(path), !content.isNull());
    if (!content.isNull())
        QCOMPARE(ReadAll(path), before);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
    QVERIFY(!TfOpenCatalog::RecentCatalogs().contains(path));
}

void tst_SeasonWindow::openCatalogRemembersNoPassword()
{
    ScriptedResponder boxes;
    boxes.AllowAny();
    QSettings().clear();
    const QString secret = QStringLiteral("Sekr3t-pw");
    TfSeason w;
    {
        TfOpenCatalog dialog;
        QCOMPARE(dialog.edtPassword()->echoMode(), QLineEdit::Password);
        dialog.cmbbxCatalog()->setCurrentText(FDb);
        dialog.edtPassword()->setText(secret);
        QTimer::singleShot(0, &dialog, &QDialog::accept);
        QVERIFY(w.OpenChosen(dialog));
    }
    QVERIFY(w.Catalog());
    // A URI with a password in it that cannot be reached is not listed either.
    {
        TfOpenCatalog dialog;
        dialog.cmbbxCatalog()->setCurrentText(QStringLiteral("postgresql://fish:%1@127.0.0.1:1/season").arg(secret));
        dialog.edtPassword()->setText(secret);
        QTimer::singleShot(0, &dialog, &QDialog::accept);
        QVERIFY(!w.OpenChosen(dialog));
        QVERIFY(!boxes.Boxes().isEmpty());
        QVERIFY(!boxes.Boxes().last().Text.contains(secret));
    }
    QCOMPARE(TfOpenCatalog::RecentCatalogs(), QStringList{FDb});
    // The next dialog offers the catalog, with an empty password.
    TfOpenCatalog next;
    QCOMPARE(next.cmbbxCatalog()->count(), 1);
    QCOMPARE(next.cmbbxCatalog()->itemText(0), FDb);
    QVERIFY(next.edtPassword()->text().isEmpty());
    // The password is nowhere in the settings.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brenmoor"), QStringLiteral("Varlune"));
    settings.sync();
    QVERIFY(QFileInfo::exists(settings.fileName()));
    QVERIFY(!ReadAll(settings.fileName()).contains(secret.toUtf8()));

    // Cancelled: nothing opened, the window keeps its catalog.
    TfOpenCatalog cancelled;
    cancelled.cmbbxCatalog()->setCurrentText(FFiles.Path(QStringLiteral("other.db")));
    QTimer::singleShot(0, &cancelled, &QDialog::reject);
    QVERIFY(!w.OpenChosen(cancelled));
    QCOMPARE(w.Catalog()->Target().File, FDb);
    // The newest first, each once, at most MaxRecent.
    for (int i = 0; i < TfOpenCatalog::MaxRecent + 2; ++i)
        TfOpenCatalog::AddRecentCatalog(QStringLiteral("/c/%1.db").arg(i));
    TfOpenCatalog::AddRecentCatalog(QStringLiteral("/c/5.db"));
    const QStringList recent = TfOpenCatalog::RecentCatalogs();
    QCOMPARE(recent.size(), TfOpenCatalog::MaxRecent);
    QCOMPARE(recent.value(0), QStringLiteral("/c/5.db"));
    QCOMPARE(recent.value(1), QStringLiteral("/c/9.db"));
    QCOMPARE(recent.count(QStringLiteral("/c/5.db")), 1);
    QSettings().clear();
    TfOpenCatalog::AddRecentCatalog(FDb);
}

void tst_SeasonWindow::browseChoosesAFile()
{
    ScriptedFileDialogs dialogs;
    TfOpenCatalog dialog;
    dialogs.Choose(FDb);
    QTest::mouseClick(dialog.btnBrowse(), Qt::LeftButton);
    QVERIFY(dialogs.Done());
    QCOMPARE(dialogs.Requests().size(), 1);
    QCOMPARE(dialogs.Requests()[0].Kind, TFileDialogRequest::Kind::Open);
    QVERIFY(dialogs.Requests()[0].MustExist);
    QCOMPARE(dialog.Catalog(), FDb);
    // Cancelled: the text stays.
    dialogs.Cancel();
    dialog.Browse();
    QCOMPARE(dialog.Catalog(), FDb);
}

void tst_SeasonWindow::tablesSortAndExport()
{
    ScriptedResponder boxes;
    TfMain main;
    TfSeason w;
    QVERIFY(w.Open(FDb));
    w.OnOpenEvent = [&main](const TCatalog::TEventRow &r) { main.OpenLogAt(r.Log, int(r.Record - 1), r.Line); };
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Events by start, newest first: a click on the header, then another.
    QHeaderView *header = w.tblEvents()->horizontalHeader();
    const int start = 3;
    QCOMPARE(w.tblEvents()->model()->headerData(start, Qt::Horizontal).toString(), QStringLiteral("Start"));
    for (int click = 0; click < 2; ++click)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(start) + header->sectionSize(start) / 2, 5));
    const std::vector<TCatalog::TEventRow> &rows = w.Events();
    QCOMPARE(int(rows.size()), 6);
    for (size_t i = 1; i < rows.size(); ++i)
        QVERIFY(rows[i - 1].StartSeconds >= rows[i].StartSeconds);
    QCOMPARE(Cell(w.tblEvents()->model(), 0, start), QStringLiteral("2025-05-03 09:30:00"));
    // The row shown is the row opened.
    w.OpenEvent(0);
    QCOMPARE(main.Graphs(1)->ShownList()->Filename(), FKelso);
    QCOMPARE(main.Graphs(1)->RecordIndex(), int(rows[0].Record - 1));
    // Shown again (a filter): still in that order.
    QTest::mouseClick(w.btnShowEvents(), Qt::LeftButton);
    QCOMPARE(Cell(w.tblEvents()->model(), 0, start), QStringLiteral("2025-05-03 09:30:00"));

    // Days by Up, most first, numbers as numbers.
    w.tblSeason()->sortByColumn(2, Qt::DescendingOrder);
    QAbstractItemModel *days = w.tblSeason()->model();
    for (int r = 1; r < days->rowCount(); ++r)
        QVERIFY(days->data(days->index(r - 1, 2)).toInt() >= days->data(days->index(r, 2)).toInt());
    QCOMPARE(Cell(days, days->rowCount() - 1, 2), QStringLiteral("0"));

    // Export CSV writes each table as shown.
    ScriptedFileDialogs dialogs;
    const QString eventsOut = FFiles.Path(QStringLiteral("events.csv"));
    const QString daysOut = FFiles.Path(QStringLiteral("days.csv"));
    dialogs.Choose(eventsOut);
    QTest::mouseClick(w.btnExportEvents(), Qt::LeftButton);
    dialogs.Choose(daysOut);
    QTest::mouseClick(w.btnExportDays(), Qt::LeftButton);
    QVERIFY(dialogs.Done());
    QCOMPARE(dialogs.Requests()[0].Kind, TFileDialogRequest::Kind::Save);
    QVERIFY(dialogs.Requests()[0].OverwritePrompt);
    QCOMPARE(dialogs.Requests()[0].InitialName, FFiles.Path(QStringLiteral("season-events.csv")));
    const QList<QByteArray> events = ReadAll(eventsOut).split('\n');
    QCOMPARE(events.size(), 6 + 2); // header, rows, the end of the last line
    QCOMPARE(events[0], QByteArray("Station,Log,Record,Start,Ch,Dir,Kind,Samples,Secs,Peak,Verdict,Species"));
    QVERIFY2(events[1].startsWith("Kelso,k.lg2,"), events[1].constData());
    QVERIFY(events[1].contains(",2025-05-03 09:30:00,"));
    QVERIFY(events.last().isEmpty());
    const QList<QByteArray> dayLines = ReadAll(daysOut).split('\n');
    QCOMPARE(dayLines.size(), days->rowCount() + 2);
    QCOMPARE(dayLines[0], QByteArray("Day,Station,Up,Down,Net,Run"));
    for (int r = 0; r < days->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 6; ++c)
            cells << Cell(days, r, c);
        QCOMPARE(QString::fromUtf8(dayLines[r + 1]), cells.join(QLatin1Char(',')));
    }
    // Fields with commas and quotes are quoted.
    QStandardItemModel odd(1, 2);
    odd.setHorizontalHeaderLabels({QStringLiteral("a,b"), QStringLiteral("c")});
    odd.setItem(0, 0, new QStandardItem(QStringLiteral("say \"hi\"")));
    odd.setItem(0, 1, new QStandardItem(QStringLiteral("x")));
    QCOMPARE(TfSeason::TableCsv(odd), QByteArray("\"a,b\",c\n\"say \"\"hi\"\"\",x\n"));
}

// The Plots button draws the catalog's figures of the station chosen (or of all): the
// days plotted hold the fish the season table lists.
void tst_SeasonWindow::plotsOfTheChosenStation()
{
    ScriptedResponder boxes;
    TfSeason w;
    QVERIFY(w.Open(FDb));
    for (int station : {2, 0}) { // Kelso, then all stations
        w.cmbbxStation()->setCurrentIndex(station);
        QAbstractItemModel *m = w.tblSeason()->model();
        int up = 0, down = 0;
        for (int r = 0; r < m->rowCount(); ++r)
            if (Cell(m, r, 1) != QStringLiteral("All stations")) {
                up += Cell(m, r, 2).toInt();
                down += Cell(m, r, 3).toInt();
            }
        w.btnPlots()->click();
        auto *plots = w.findChild<TfPlots *>();
        QVERIFY(plots);
        plots->SetKind(TPlotKind::Daily);
        int plottedUp = 0, plottedDown = 0;
        for (const auto &[day, counts] : plots->Data().Days()) {
            plottedUp += counts.Up;
            plottedDown += counts.Down;
        }
        QVERIFY(up + down > 0);
        QCOMPARE(plottedUp, up);
        QCOMPARE(plottedDown, down);
        QVERIFY(plots->windowTitle().contains(station ? QStringLiteral("Kelso") : QStringLiteral("All stations")));
    }
}

QTEST_MAIN(tst_SeasonWindow)
#include "tst_SeasonWindow.moc"

