#include "TestSupport.h"

#include "pictures/PictureSettings.h"
#include "pictures/PictureStore.h"

#include <QDir>
#include <QTest>
#include <limits>

namespace {
TDateTime At(int year, int month, int day, int h, int n, int s)
{
    TDateParts p;
    p.Year = year, p.Month = month, p.Day = day, p.Hour = h, p.Minute = n, p.Second = s;
    return EncodeDateTime(p);
}

// A store folder holding the given entries: a name ending in "/" is a folder.
QString MakeStore(const QTemporaryDir &root, const QStringList &entries)
{
    QDir dir(root.path());
    dir.mkdir(QStringLiteral("store"));
    const QString store = dir.filePath(QStringLiteral("store"));
    for (const QString &e : entries) {
        if (e.endsWith(QLatin1Char('/'))) {
            QDir(store).mkpath(e);
        } else {
            QFile f(QDir(store).filePath(e));
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot write fixture");
        }
    }
    return store;
}
} // namespace

class tst_PictureStore : public QObject {
    Q_OBJECT
private slots:
    void folderNames_data();
    void folderNames();
    void formatRoundTrip();
    void matching_data();
    void matching();
    void missingStore();
    void refreshSeesNewSets();
    void pictureFilesInNameOrder();
    void eventPicture_data();
    void eventPicture();
    void settingsKeptBesideLog();
    void nearestWithoutOverflow();
    void equalTimes_data();
    void equalTimes();
    void equalTimesInAStore();
    void settingsOutsideAYear_data();
    void settingsOutsideAYear();
    void settingsDefaultToGrphCfg();
};

void tst_PictureStore::folderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("year");
    QTest::newRow("default pattern") << "031215143005" << true << 2003;
    QTest::newRow("year 99 is the last century in 2026") << "991231235959" << true << 1999;
    QTest::newRow("year 75 is this century in 2026") << "750101000000" << true << 2075;
    QTest::newRow("year 76 is the last century in 2026") << "760101000000" << true << 1976;
    QTest::newRow("year 00") << "000229120000" << true << 2000;
    QTest::newRow("too short") << "0312151430" << false << 0;
    QTest::newRow("too long") << "0312151430051" << false << 0;
    QTest::newRow("month 13") << "031315143005" << false << 0;
    QTest::newRow("31 February") << "030231143005" << false << 0;
    QTest::newRow("hour 24") << "031215243005" << false << 0;
    QTest::newRow("second 60") << "031215143060" << false << 0;
    QTest::newRow("a letter") << "03121514300x" << false << 0;
    QTest::newRow("a sign") << "+31215143005" << false << 0;
    QTest::newRow("a copy's suffix") << "031215143005 (2)" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

void tst_PictureStore::folderNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(int, year);
    TDateTime when = 0;
    QCOMPARE(ParsePictureFolderName(name, when, 2026), valid);
    if (valid) {
        const TDateParts p = DecodeDateTime(when);
        QCOMPARE(p.Year, year);
        QCOMPARE(FormatPictureFolderName(when), name);
    }
}

void tst_PictureStore::formatRoundTrip()
{
    // The picture log names the folder of an event at 14:30:05 on 15 December 2003 so.
    QCOMPARE(FormatPictureFolderName(At(2003, 12, 15, 14, 30, 5)), QStringLiteral("031215143005"));
    const QString withLiterals = QStringLiteral("yyyy-mm-dd_hh.nn.ss");
    const QString name = FormatPictureFolderName(At(2026, 1, 2, 3, 4, 5), withLiterals);
    QCOMPARE(name, QStringLiteral("2026-01-02_03.04.05"));
    TDateTime back = 0;
    QVERIFY(ParsePictureFolderName(name, back, 2026, withLiterals));
    QCOMPARE(TPictureStore::ToMs(back), TPictureStore::ToMs(At(2026, 1, 2, 3, 4, 5)));
    QVERIFY(!ParsePictureFolderName(QStringLiteral("2026-01-02 03.04.05"), back, 2026, withLiterals));
}

void tst_PictureStore::matching_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("within");
    QTest::addColumn<QString>("expected"); // empty: no set

    // The record starts at 24/12/26 12:00:00.
    const QStringList two{"261224115957/", "261224120004/"};
    QTest::newRow("exact") << QStringList{"261224120000/"} << 0.0 << 10.0 << "261224120000";
    QTest::newRow("earlier one nearer") << two << 0.0 << 10.0 << "261224115957";
    QTest::newRow("later one nearer") << two << 2.0 << 10.0 << "261224120004";
    QTest::newRow("tie goes to the earlier")
        << QStringList{"261224120006/", "261224115954/"} << 0.0 << 10.0 << "261224115954";
    QTest::newRow("half-second offset breaks the tie")
        << QStringList{"261224120006/", "261224115954/"} << 0.5 << 10.0 << "261224120006";
    QTest::newRow("offset moves past the nearest") << two << 4.0 << 10.0 << "261224120004";
    QTest::newRow("negative offset") << QStringList{"261224115900/", "261224120000/"} << -55.0 << 10.0
                                     << "261224115900";
    QTest::newRow("computer an hour ahead")
        << QStringList{"261224120000/", "261224130002/"} << 3600.0 << 10.0 << "261224130002";
    QTest::newRow("window edge included") << QStringList{"261224120010/"} << 0.0 << 10.0 << "261224120010";
    QTest::newRow("just outside the window") << QStringList{"261224120011/"} << 0.0 << 10.0 << "";
    QTest::newRow("outside before") << QStringList{"261224115949/"} << 0.0 << 10.0 << "";
    QTest::newRow("narrow window") << two << 0.0 << 2.0 << "";
    QTest::newRow("zero window needs the same second")
        << QStringList{"261224120000/", "261224120001/"} << 1.0 << 0.0 << "261224120001";
    QTest::newRow("other day, same time") << QStringList{"261223120000/"} << 0.0 << 10.0 << "";
    QTest::newRow("folders that are not dates")
        << QStringList{"pictures/", "2612241200/", "261224120000x/", "261224126000/", "261224120001 copy/"} << 0.0
        << 10.0 << "";
    QTest::newRow("a file named like a set")
        << QStringList{"261224120000", "261224120009/"} << 0.0 << 10.0 << "261224120009";
    QTest::newRow("empty store") << QStringList{} << 0.0 << 10.0 << "";
    // Beyond a year either way nothing is found, and no sum overflows on the way.
    QTest::newRow("huge offset") << QStringList{"261224120000/"} << 9.22e15 << 10.0 << "";
    QTest::newRow("huge negative offset") << QStringList{"261224120000/"} << -9.22e15 << 10.0 << "";
    QTest::newRow("huge window") << QStringList{"261224120000/"} << 0.0 << 1e16 << "";
    QTest::newRow("a year's window") << QStringList{"251225120000/"} << 0.0 << 366.0 * 86400 << "251225120000";
    QTest::newRow("a year's offset") << QStringList{"271224120000/"} << 365.0 * 86400 << 10.0 << "271224120000";
    QTest::newRow("many sets") << QStringList{"261224110000/", "261224115950/", "261224115959/", "261224120002/",
                                              "261224130000/"}
                               << 0.0 << 10.0 << "261224115959";
}

void tst_PictureStore::matching()
{
    QFETCH(QStringList, entries);
    QFETCH(double, offset);
    QFETCH(double, within);
    QFETCH(QString, expected);
    QTemporaryDir root;
    const TPictureStore store(MakeStore(root, entries));
    const TPictureSet *set = store.SetFor(At(2026, 12, 24, 12, 0, 0), offset, within);
    QCOMPARE(set ? set->Name : QString(), expected);
    if (set)
        QCOMPARE(QFileInfo(set->Folder), QFileInfo(QDir(store.Folder()).filePath(expected)));
    // The sets are listed in time order, whatever order the folder gives them in.
    for (qsizetype i = 1; i < store.Sets().size(); ++i)
        QVERIFY(store.Sets()[i - 1].TimeMs < store.Sets()[i].TimeMs);
}

void tst_PictureStore::missingStore()
{
    QTemporaryDir root;
    const TPictureStore none(root.filePath(QStringLiteral("absent")));
    QVERIFY(none.Sets().isEmpty());
    QVERIFY(!none.SetFor(At(2026, 12, 24, 12, 0, 0), 0, 10));
    const TPictureStore empty;
    QVERIFY(!empty.SetFor(At(2026, 12, 24, 12, 0, 0), 0, 10));
}

void tst_PictureStore::refreshSeesNewSets()
{
    QTemporaryDir root;
    TPictureStore store(MakeStore(root, {"261224120000/"}));
    const TDateTime later = At(2026, 12, 24, 12, 5, 0);
    QVERIFY(!store.SetFor(later, 0, 10));
    // The logger stores another event while the viewer is open.
    QVERIFY(QDir(store.Folder()).mkdir(QStringLiteral("261224120501")));
    store.Refresh();
    QVERIFY(store.SetFor(later, 0, 10));
    QCOMPARE(store.SetFor(later, 0, 10)->Name, QStringLiteral("261224120501"));
    QVERIFY(QDir(store.Folder()).rmdir(QStringLiteral("261224120501")));
    store.Refresh();
    QVERIFY(!store.SetFor(later, 0, 10));
}

void tst_PictureStore::pictureFilesInNameOrder()
{
    QTemporaryDir root;
    const QString store =
        MakeStore(root, {"s/", "s/Image10.bmp", "s/Image02.bmp", "s/image01.bmp", "s/Image01.bmp", "s/inner/"});
    const QStringList files = TPictureStore::PictureFiles(QDir(store).filePath(QStringLiteral("s")));
    QStringList names;
    for (const QString &f : files) {
        QVERIFY(QFileInfo(f).isAbsolute());
        names << QFileInfo(f).fileName();
    }
    QCOMPARE(names, (QStringList{"Image01.bmp", "Image02.bmp", "Image10.bmp", "image01.bmp"}));
    QVERIFY(TPictureStore::PictureFiles(root.filePath(QStringLiteral("absent"))).isEmpty());
}

void tst_PictureStore::eventPicture_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    // Stored on tick count / 2 + 1 after the event: the rest were taken before it.
    QTest::newRow("20: 9 before, 11 after") << 20 << 9;
    QTest::newRow("5: 2 before, 3 after") << 5 << 2;
    QTest::newRow("1") << 1 << 0;
    QTest::newRow("none") << 0 << -1;
}

void tst_PictureStore::eventPicture()
{
    QFETCH(int, count);
    QFETCH(int, index);
    QCOMPARE(TPictureStore::EventPictureIndex(count), index);
}

void tst_PictureStore::settingsKeptBesideLog()
{
    TestFiles files;
    const QString log = files.Write(QStringLiteral("day.lg2"), "S 24/12/26 12:00:00 123 1 U 045\r\nF 1\r\n");
    TPictureSettings s;
    QVERIFY(!s.Load(log));
    QCOMPARE(s.WithinSeconds, 10.0);
    s.Store = files.Path(QStringLiteral("pictures dir"));
    s.OffsetSeconds = -12.5;
    s.WithinSeconds = 4;
    s.Save(log);
    QVERIFY(QFileInfo::exists(log + QStringLiteral(".review.ini")));
    TPictureSettings back;
    QVERIFY(back.Load(log));
    QCOMPARE(back.Store, s.Store);
    QCOMPARE(back.OffsetSeconds, -12.5);
    QCOMPARE(back.WithinSeconds, 4.0);

    // A damaged value keeps its default; the others are still read.
    files.Write(QStringLiteral("day.lg2.review.ini"), "offset=abc\r\nwithin=-3\nstore=/x\ngarbage\n");
    QVERIFY(back.Load(log));
    QCOMPARE(back.Store, QStringLiteral("/x"));
    QCOMPARE(back.OffsetSeconds, 0.0);
    QCOMPARE(back.WithinSeconds, 10.0);

    // Line ends inside a folder name become blanks; read back, the name keeps its length
    // (a carriage return at its end used to be taken for half a CR LF line end).
    TPictureSettings odd;
    odd.Store = QStringLiteral("/a\nb\r\r");
    TPictureSettings again;
    again.Parse(odd.Text());
    QCOMPARE(again.Store, QStringLiteral("/a b  "));
}

void tst_PictureStore::nearestWithoutOverflow()
{
    const QVector<qint64> times{std::numeric_limits<qint64>::min() + 1, 0, std::numeric_limits<qint64>::max() - 1};
    QCOMPARE(TPictureStore::Nearest(times, std::numeric_limits<qint64>::max(), 10), 2);
    QCOMPARE(TPictureStore::Nearest(times, std::numeric_limits<qint64>::min(), 10), 0);
    QCOMPARE(TPictureStore::Nearest(times, std::numeric_limits<qint64>::max() / 2, 10), -1);
    QCOMPARE(TPictureStore::Nearest({0}, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max() - 1),
             -1);
    QCOMPARE(TPictureStore::ToMs(1e300), TPictureStore::ToMs(1e299));
}

// Sets of the same time: the first of them (in name order) is the one found, from either side.
void tst_PictureStore::equalTimes_data()
{
    QTest::addColumn<QVector<qint64>>("times");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<int>("found");
    const QVector<qint64> pair{100, 200, 200, 300};
    QTest::newRow("after the pair") << pair << qint64(210) << 1;
    QTest::newRow("before the pair") << pair << qint64(190) << 1;
    QTest::newRow("on the pair") << pair << qint64(200) << 1;
    QTest::newRow("three alike, after") << QVector<qint64>{200, 200, 200} << qint64(240) << 0;
    QTest::newRow("pair nearer than the next") << QVector<qint64>{0, 500, 500, 560} << qint64(529) << 1;
    QTest::newRow("next nearer than the pair") << QVector<qint64>{0, 500, 500, 560} << qint64(531) << 3;
}

void tst_PictureStore::equalTimes()
{
    QFETCH(QVector<qint64>, times);
    QFETCH(qint64, target);
    QFETCH(int, found);
    QCOMPARE(TPictureStore::Nearest(times, target, 1000), found);
}

void tst_PictureStore::equalTimesInAStore()
{
    // A format that names the seconds twice gives different folders the same time; they
    // are listed in name order, whatever order the folder gives them in.
    QTemporaryDir root;
    QStringList entries, names;
    for (int i = 9; i >= 0; --i) {
        entries << QStringLiteral("26122412000%1_05/").arg(i);
        names.prepend(QStringLiteral("26122412000%1_05").arg(i));
    }
    const TPictureStore store(MakeStore(root, entries), QStringLiteral("yymmddhhnnss_ss"));
    QStringList listed;
    for (const TPictureSet &set : store.Sets()) {
        QCOMPARE(set.TimeMs, store.Sets()[0].TimeMs);
        listed << set.Name;
    }
    QCOMPARE(listed, names);
    for (const double offset : {0.0, 10.0})
        QCOMPARE(store.SetFor(At(2026, 12, 24, 12, 0, 0), offset, 10)->Name, names.first());
}

void tst_PictureStore::settingsOutsideAYear_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("within");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::newRow("within") << QByteArray("within=1e16\n") << 0.0 << 10.0
                            << "within=1e16 is not seconds from 0 to a year; 10 is used";
    QTest::newRow("offset") << QByteArray("offset=9.22e15\nwithin=4\n") << 0.0 << 4.0
                            << "offset=9.22e15 is not seconds within a year either way; 0 is used";
    QTest::newRow("negative offset") << QByteArray("offset=-31622401\n") << 0.0 << 10.0
                                     << "offset=-31622401 is not seconds within a year either way; 0 is used";
    QTest::newRow("a year") << QByteArray("offset=-31622400\nwithin=31622400\n") << -31622400.0 << 31622400.0 << "";
}

void tst_PictureStore::settingsOutsideAYear()
{
    QFETCH(QByteArray, text);
    QFETCH(double, offset);
    QFETCH(double, within);
    QFETCH(QString, warning);
    TPictureSettings s;
    s.Parse(text);
    QCOMPARE(s.OffsetSeconds, offset);
    QCOMPARE(s.WithinSeconds, within);
    QCOMPARE(s.Warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
}

void tst_PictureStore::settingsDefaultToGrphCfg()
{
    TestFiles files;
    const QString log = files.Write(QStringLiteral("day.lg2"), "");
    const QString old = QDir::currentPath();
    QTemporaryDir cwd;
    QVERIFY(QDir::setCurrent(cwd.path()));
    QCOMPARE(TPictureSettings::ForLog(log).Store, QString());
    QFile cfg(QStringLiteral("grph.cfg"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write("port : 1\r\nlogfile : /tmp/a.lg2\r\ncamerastore : /data/pictures/\r\n");
    cfg.close();
    QCOMPARE(TPictureSettings::ForLog(log).Store, QStringLiteral("/data/pictures/"));
    // Settings kept beside the log win over grph.cfg.
    TPictureSettings mine;
    mine.Store = QStringLiteral("/elsewhere");
    mine.Save(log);
    QCOMPARE(TPictureSettings::ForLog(log).Store, QStringLiteral("/elsewhere"));
    QVERIFY(QDir::setCurrent(old));
}

QTEST_GUILESS_MAIN(tst_PictureStore)
#include "tst_PictureStore.moc"
