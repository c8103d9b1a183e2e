#include "ViewerFixture.h"

#include "GuiTestSupport.h"

#include "dialogs/LogSelect.h"
#include "review/ReviewFile.h"
#include "review/ReviewQueue.h"
#include "review/ReviewStore.h"
#include "pictures/PictureFolderName.h"
#include "reviewwindows/CountsWindow.h"
#include "reviewwindows/QueueDialog.h"
#include "viewer/ButtonPanel.h"
#include "viewer/EventGraph.h"
#include "viewer/GraphImage.h"
#include "viewer/Main.h"
#include "viewer/PictureStrip.h"
#include "viewer/PictureView.h"
#include "viewer/ReviewWorkspace.h"
#include "viewer/ThumbnailCache.h"
#include "suggest/SuggestionSession.h"
#include "LogGenerator.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStatusBar>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Records a minute apart from 01/03/25 10:00:07 (see LogLines): fish, event, fish, fish.
QList<TRec> ReviewLog()
{
    return {Fish(1, Ramp(60, -50, 2)), PlainEvent(2, Ramp(20, 0, 1)), Fish(1, Constant(30, 40)),
            Fish(3, Ramp(50, 30, -1))};
}

QRgb PictureColour(int set, int picture)
{
    return QColor::fromHsv((set * 70 + picture * 17) % 360, 200, 90 + picture * 30).rgb();
}

// A picture store: set k (by name) holding count BMP pictures of plain colours.
QString MakeStore(const QString &root, const QStringList &sets, int count)
{
    QDir(root).mkpath(QStringLiteral("store"));
    const QString store = QDir(root).filePath(QStringLiteral("store"));
    for (qsizetype k = 0; k < sets.size(); ++k) {
        QDir(store).mkpath(sets[k]);
        for (int i = 1; i <= count; ++i) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(PictureColour(int(k), i));
            image.save(QStringLiteral("%1/%2/Image%3.bmp").arg(store, sets[k]).arg(i, 2, 10, QLatin1Char('0')), "BMP");
        }
    }
    return store;
}

// A graph with its own Select Log File dialog, as a slot of the main window has them.
struct ReviewRig {
    TfrmLogSelect dlg;
    TEventGraph g;
    explicit ReviewRig(const QString &log)
    {
        g.SetFormSelectLog(&dlg);
        g.resize(500 + TButtonPanel::PanelWidth, 300);
        dlg.LoadFile(log);
        g.ShowRecord();
    }
    TPictureStrip *strip() { return g.PictureStrip(); }
    void use(const QString &store, double offset = 0, bool keep = false, double within = 10)
    {
        TPictureSettings s;
        s.Store = store;
        s.OffsetSeconds = offset;
        s.WithinSeconds = within;
        g.SetPictureSettings(s, keep);
        g.ShowRecord();
    }
    QString setName() { return strip()->HasSet() ? strip()->Set().Name : QString(); }
};

// A main window showing the log in graph 1, selected.
struct MainRig {
    TfMain w;
    explicit MainRig(const QString &log)
    {
        w.SelectDialog(1)->LoadFile(log);
        auto run = OnNextModal([](QWidget *d) { Click(d, "bbtnOK"); });
        w.Graphs(1)->AddGraph();
        if (!run->Seen || run->LeftOpen)
            qWarning("graph 1 not added");
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            qWarning("window not exposed");
    }
    TEventGraph *graph() { return w.Graphs(1); }
    void key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&w, key, mods); }
};

// The verdicts of the review file beside log by record number, as text.
QMap<qint64, QString> ReviewRows(const QString &log)
{
    TReviewFile review;
    QStringList warnings;
    QMap<qint64, QString> rows;
    if (!review.Read(TReviewFile::PathFor(log), warnings))
        return rows;
    for (const TReviewRow &r : review.Rows())
        rows.insert(r.Record, r.Verdict);
    return rows;
}
} // namespace

class tst_Review : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stripHiddenUntilStoreChosen();
    void sharedSetSaysWhoseItIs();
    void stripFollowsRecordSteps();
    void thumbnailsShowTheSet();
    void pictureEnlargedAndStepped();
    void storeChosenInDialogKeptBesideLog();
    void relativeStoreKeptAbsolute();
    void dialogDefaultsToGrphCfg();
    void verdictKeys_data();
    void verdictKeys();
    void deleteClearsVerdict();
    void secondViewerSeesVerdictsAfterReload();
    void reviewModeStepsToNextFish();
    void reviewModeShowsProgressAndResumes();
    void queueChosenInDialog();
    void workspacePanesAndKeys();
    void verdictDrawnBesideLabelsNotOverTrace();
    void damagedReviewFileLeftAlone_data();
    void damagedReviewFileLeftAlone();
    void countsWindowShowsReviewProgress();
    void commandLinePicturesShowVerdicts();
    void exportNameSaysVerdict();
    void stepPassesCalledFish_data();
    void stepPassesCalledFish();
    void keysOutsideReviewMode();
    void shortcutsActOnceAndNoteTakesLetters();
    void verdictOnCurrentGraphOnly();
    void anyPressMakesGraphCurrent_data();
    void anyPressMakesGraphCurrent();
    void heldVerdictKeyActsOnce();
    void noteFieldGivesKeysBack_data();
    void noteFieldGivesKeysBack();
    void pendingNoteKeptOnStep();
    void speciesKeysWithPanelHidden();
    void layoutFollowsDocks();
    void graphAddedInReviewModeShowsProgress();
    void workspaceKeptBetweenRuns();
    void undoAndRedoKeys();
    void lockHeldShowsBox();
    void anotherWriterSeen();
    void suggestionTakenWithEnter();

private:
    std::unique_ptr<ModalWatchdog> watchdog;
    std::unique_ptr<ScriptedResponder> boxes;
    std::unique_ptr<TestFiles> files;
    QString log;
};

void tst_Review::initTestCase()
{
    qputenv("VARLUNE_REVIEWER", "tester");
}

void tst_Review::init()
{
    watchdog = std::make_unique<ModalWatchdog>();
    files = std::make_unique<TestFiles>();
    log = files->Write(QStringLiteral("day.lg2"), CrLf(LogLines(ReviewLog())));
    boxes = std::make_unique<ScriptedResponder>();
}

void tst_Review::cleanup()
{
    const QStringList leftOpen = watchdog->Closed();
    watchdog.reset();
    QVERIFY2(leftOpen.isEmpty(), qPrintable(QStringLiteral("left open: ") + leftOpen.join(QStringLiteral(", "))));
    QVERIFY(boxes->Done());
    boxes.reset();
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_Review::stripHiddenUntilStoreChosen()
{
    ReviewRig r(log);
    QVERIFY(r.strip()->isHidden());
    QCOMPARE(r.g.ScrollBox()->geometry(), QRect(0, 0, 500, 300));
    r.use(MakeStore(files->Path(QString()), {"250301100007"}, 3));
    QVERIFY(!r.strip()->isHidden());
    const QRect box = r.g.ScrollBox()->geometry();
    const QRect strip = r.strip()->geometry();
    QCOMPARE(box.top(), 0);
    QCOMPARE(box.width(), 500);
    QCOMPARE(strip.top(), box.bottom() + 1);
    QCOMPARE(strip.bottom(), 299);
    QCOMPARE(strip.width(), 500);
    // The picture fits the smaller box: the trace is not drawn under the strip.
    QCOMPARE(r.g.GraphImage()->height(), box.height());
    r.use(QString());
    QVERIFY(r.strip()->isHidden());
    QCOMPARE(r.g.ScrollBox()->geometry(), QRect(0, 0, 500, 300));
}

// One set between records 3 (10:02:07) and 4 (10:03:07), within 40 s of both and nearer 3:
// record 4 shows it too, and says whose it is.
void tst_Review::sharedSetSaysWhoseItIs()
{
    const QString store = MakeStore(files->Path(QString()), {"250301100230"}, 2);
    ReviewRig r(log);
    r.use(store, 0, false, 40);
    r.g.GoToRecord(2);
    QCOMPARE(r.setName(), QStringLiteral("250301100230"));
    QVERIFY2(!r.strip()->Caption().contains(QStringLiteral("'s, nearer")), qPrintable(r.strip()->Caption()));
    r.g.GoToRecord(3);
    QCOMPARE(r.setName(), QStringLiteral("250301100230"));
    QVERIFY2(r.strip()->Caption().contains(QStringLiteral("250301100230 (Rec 3's, nearer its time)")),
             qPrintable(r.strip()->Caption()));
}

void tst_Review::stripFollowsRecordSteps()
{
    // Sets for records 1, 3 and 4; none near record 2; one folder that is no set.
    const QString store =
        MakeStore(files->Path(QString()), {"250301100008", "250301100215", "250301100307", "250301100107 old"}, 2);
    ReviewRig r(log);
    r.use(store);
    QCOMPARE(r.setName(), QStringLiteral("250301100008"));
    r.g.NextEvent(nullptr);
    QCOMPARE(r.g.RecordIndex(), 1);
    QVERIFY(!r.strip()->HasSet());
    QVERIFY(r.strip()->Files().isEmpty());
    QVERIFY(r.strip()->Caption().contains(QStringLiteral("no pictures")));
    r.g.NextFish(nullptr);
    QCOMPARE(r.setName(), QStringLiteral("250301100215"));
    QVERIFY(r.strip()->Caption().contains(QStringLiteral("8 s after")));
    r.g.NextFish(nullptr);
    QCOMPARE(r.setName(), QStringLiteral("250301100307"));
    r.g.PriorEvent(nullptr);
    QCOMPARE(r.setName(), QStringLiteral("250301100215"));
    QCOMPARE(r.strip()->Files().size(), 2);
    // A clock offset moves a record to another set: record 3 (10:02:07) + 55 s is
    // 10:03:02, nearest 10:03:07.
    r.use(store, 55);
    QCOMPARE(r.setName(), QStringLiteral("250301100307"));
    // A set the logger stores while the viewer is open is found at the next step.
    QDir(store).mkdir(QStringLiteral("250301100203"));
    r.use(store, 0);
    r.g.PriorEvent(nullptr);
    r.g.NextEvent(nullptr);
    QCOMPARE(r.setName(), QStringLiteral("250301100203"));
}

void tst_Review::thumbnailsShowTheSet()
{
    const QString store = MakeStore(files->Path(QString()), {"250301100007"}, 5);
    ReviewRig r(log);
    r.use(store);
    r.g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r.g));
    TPictureStrip *strip = r.strip();
    QCOMPARE(strip->Files().size(), 5);
    QCOMPARE(strip->MarkedIndex(), 2); // stored on the 3rd tick: 2 before the event, 3 after
    QTRY_VERIFY(strip->AllShown());
    const QImage shot = strip->grab().toImage();
    for (int i = 0; i < 5; ++i) {
        const QRect cell = strip->CellRect(i);
        QVERIFY(cell.width() > 4 && cell.height() > 4);
        QCOMPARE(shot.pixel(cell.center()), PictureColour(0, i + 1));
    }
    // The event's picture is framed; the others are not.
    const QRect marked = strip->CellRect(2);
    QCOMPARE(QColor(shot.pixel(marked.left() - 1, marked.center().y())), QColor(220, 0, 0));
    const QRect other = strip->CellRect(0);
    QVERIFY(QColor(shot.pixel(other.left() - 1, other.center().y())) != QColor(220, 0, 0));
    // In time order, left to right.
    QVERIFY(strip->CellRect(0).right() < strip->CellRect(1).left());
    QVERIFY(strip->Cache()->Bytes() <= strip->Cache()->MaxBytes());
}

void tst_Review::pictureEnlargedAndStepped()
{
    const QString store = MakeStore(files->Path(QString()), {"250301100007", "250301100107"}, 4);
    ReviewRig r(log);
    r.use(store);
    r.g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r.g));
    TPictureStrip *strip = r.strip();
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->CellRect(1).center());
    TPictureView *view = strip->PictureView();
    QVERIFY(view);
    QVERIFY(view->isVisible());
    QCOMPARE(view->CurrentFile(), strip->Files()[1]);
    QCOMPARE(view->Image().pixel(10, 10), PictureColour(0, 2));
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->Index(), 2);
    QCOMPARE(view->Image().pixel(10, 10), PictureColour(0, 3));
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(view->Index(), 3);
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->Index(), 3);
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(view->Index(), 0);
    // The large view follows the record steps too, starting at the event's picture.
    r.g.NextEvent(nullptr);
    QCOMPARE(view->Files(), strip->Files());
    QCOMPARE(view->Index(), strip->MarkedIndex());
    QCOMPARE(view->Image().pixel(10, 10), PictureColour(1, strip->MarkedIndex() + 1));
    view->close();
}

void tst_Review::storeChosenInDialogKeptBesideLog()
{
    const QString store = MakeStore(files->Path(QString()), {"250301100037"}, 2);
    {
        ReviewRig r(log);
        auto run = OnNextModal([&](QWidget *d) {
            Child<QLineEdit>(d, "edtStore")->setText(store);
            Child<QDoubleSpinBox>(d, "edtOffset")->setValue(30);
            Child<QDoubleSpinBox>(d, "edtWithin")->setValue(2);
            Click(d, "bbtnOK");
        });
        r.g.ChoosePictureStore(nullptr);
        QVERIFY(run->Seen);
        QVERIFY(!run->LeftOpen);
        QVERIFY(!r.strip()->isHidden());
        QCOMPARE(r.setName(), QStringLiteral("250301100037"));
    }
    QVERIFY(QFileInfo::exists(log + QStringLiteral(".review.ini")));
    // The next review of the log finds the store and the offset again.
    ReviewRig next(log);
    QVERIFY(!next.strip()->isHidden());
    QCOMPARE(next.strip()->Settings().Store, store);
    QCOMPARE(next.strip()->Settings().OffsetSeconds, 30.0);
    QCOMPARE(next.strip()->Settings().WithinSeconds, 2.0);
    QCOMPARE(next.setName(), QStringLiteral("250301100037"));
    // Another log in the same folder has its own settings.
    const QString other = files->Write(QStringLiteral("other.lg2"), CrLf(LogLines(ReviewLog())));
    ReviewRig third(other);
    QVERIFY(third.strip()->isHidden());
}

void tst_Review::relativeStoreKeptAbsolute()
{
    const QString store = MakeStore(files->Path(QString()), {"250301100007"}, 1);
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(files->Path(QString())));
    {
        ReviewRig r(log);
        auto run = OnNextModal([&](QWidget *d) {
            Child<QLineEdit>(d, "edtStore")->setText(QStringLiteral("store"));
            Click(d, "bbtnOK");
        });
        r.g.ChoosePictureStore(nullptr);
        QVERIFY(run->Seen);
    }
    QVERIFY(QDir::setCurrent(old));
    // Found again from another folder.
    ReviewRig next(log);
    QCOMPARE(QFileInfo(next.strip()->Settings().Store), QFileInfo(store));
    QCOMPARE(next.setName(), QStringLiteral("250301100007"));
}

void tst_Review::dialogDefaultsToGrphCfg()
{
    const QString old = QDir::currentPath();
    QTemporaryDir cwd;
    QVERIFY(QDir::setCurrent(cwd.path()));
    QFile cfg(QStringLiteral("grph.cfg"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write("port : 1\r\ncamerastore : /var/pictures/\r\n");
    cfg.close();
    ReviewRig r(log);
    QString shown;
    auto run = OnNextModal([&](QWidget *d) {
        shown = Child<QLineEdit>(d, "edtStore")->text();
        Click(d, "bbtnCancel");
    });
    r.g.ChoosePictureStore(nullptr);
    QVERIFY(QDir::setCurrent(old));
    QVERIFY(run->Seen);
    QCOMPARE(shown, QStringLiteral("/var/pictures/"));
    // Cancelled: nothing shown, nothing kept.
    QVERIFY(r.strip()->isHidden());
    QVERIFY(!QFileInfo::exists(log + QStringLiteral(".review.ini")));
}

void tst_Review::verdictKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("verdict"); // empty: the key sets none
    QTest::newRow("U") << int(Qt::Key_U) << int(Qt::NoModifier) << "up";
    QTest::newRow("D") << int(Qt::Key_D) << int(Qt::NoModifier) << "down";
    QTest::newRow("N") << int(Qt::Key_N) << int(Qt::NoModifier) << "not-fish";
    QTest::newRow("?") << int(Qt::Key_Question) << int(Qt::ShiftModifier) << "unsure";
    QTest::newRow("shift U") << int(Qt::Key_U) << int(Qt::ShiftModifier) << "up";
    QTest::newRow("ctrl U") << int(Qt::Key_U) << int(Qt::ControlModifier) << "";
    QTest::newRow("alt D") << int(Qt::Key_D) << int(Qt::AltModifier) << "";
    QTest::newRow("X") << int(Qt::Key_X) << int(Qt::NoModifier) << "";
}

void tst_Review::verdictKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, verdict);
    MainRig m(log);
    m.key(Qt::Key_R);
    m.graph()->NextFish(nullptr); // record 3
    QCOMPARE(m.graph()->RecordIndex(), 2);
    m.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    const QMap<qint64, QString> rows = ReviewRows(log);
    if (verdict.isEmpty()) {
        QVERIFY(rows.isEmpty());
        QCOMPARE(m.graph()->Verdict(2), TVerdict::None);
        QCOMPARE(m.graph()->RecordIndex(), 2);
        return;
    }
    QCOMPARE(rows, (QMap<qint64, QString>{{3, verdict}}));
    TVerdict expected = TVerdict::None;
    QVERIFY(ParseVerdict(verdict, expected));
    QCOMPARE(m.graph()->Verdict(2), expected);
    // The row names the record's start line, so a review of another log is caught.
    TReviewFile review;
    QStringList warnings;
    QVERIFY(review.Read(TReviewFile::PathFor(log), warnings));
    QCOMPARE(review.Rows().front().Line, qint64(m.graph()->EventList()->Event(2)->LineNo()));
    // Who gave it and when.
    QCOMPARE(review.Rows().front().Reviewer, QStringLiteral("tester"));
    QVERIFY(QDateTime::fromString(review.Rows().front().Time.Text(), Qt::ISODate).isValid());
    // On to the next fish.
    QCOMPARE(m.graph()->RecordIndex(), 3);
}

void tst_Review::deleteClearsVerdict()
{
    MainRig m(log);
    m.key(Qt::Key_R);
    m.key(Qt::Key_D);
    QCOMPARE(m.graph()->RecordIndex(), 2);
    m.graph()->PriorEvent(nullptr); // the plain event, gone to on purpose
    m.key(Qt::Key_N);
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "down"}, {2, "not-fish"}}));
    m.graph()->PriorEvent(nullptr);
    m.key(Qt::Key_U); // a second verdict replaces the first
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "down"}, {2, "up"}}));
    m.graph()->PriorEvent(nullptr);
    // Also written where a long trace's label block may be out of view.
    QCOMPARE(m.graph()->PictureStrip()->Note(), QStringLiteral("Reviewed: Up"));
    m.key(Qt::Key_Delete);
    QCOMPARE(m.graph()->PictureStrip()->Note(), QString());
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "down"}}));
    QCOMPARE(m.graph()->Verdict(1), TVerdict::None);
    QCOMPARE(m.graph()->Verdict(0), TVerdict::Down);
}

void tst_Review::secondViewerSeesVerdictsAfterReload()
{
    ReviewRig first(log);
    ReviewRig second(log);
    QVERIFY(first.g.SetVerdict(TVerdict::Up));
    QCOMPARE(second.g.Verdict(0), TVerdict::None);
    // varlune-cli writes the same file.
    const CliResult cli = RunCli({QStringLiteral("verdict"), log, QStringLiteral("4"), QStringLiteral("down")});
    QCOMPARE(cli.Status, 0);
    second.dlg.LoadFile(log);
    second.g.ShowRecord();
    QCOMPARE(second.g.Verdict(0), TVerdict::Up);
    QCOMPARE(second.g.Verdict(3), TVerdict::Down);
    // The second viewer's verdict keeps both rows written before it.
    second.g.NextFish(nullptr);
    QVERIFY(second.g.SetVerdict(TVerdict::Unsure));
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "up"}, {3, "unsure"}, {4, "down"}}));
    first.g.ReloadReview();
    QCOMPARE(first.g.Verdict(2), TVerdict::Unsure);
    // And the command line counts what the viewer wrote.
    const CliResult counts = RunCli({QStringLiteral("counts"), log, QStringLiteral("--verified")});
    QCOMPARE(counts.Status, 0);
}

void tst_Review::reviewModeStepsToNextFish()
{
    MainRig m(log);
    QAction *mode = m.w.FindMenuItem(QStringLiteral("menuReviewMode"));
    QVERIFY(mode && mode->isCheckable() && !mode->isChecked());
    m.key(Qt::Key_R);
    QVERIFY(mode->isChecked());
    QVERIFY(m.graph()->ReviewMode());
    m.key(Qt::Key_U);
    QCOMPARE(m.graph()->RecordIndex(), 2); // the plain event at index 1 is passed over
    m.key(Qt::Key_D);
    QCOMPARE(m.graph()->RecordIndex(), 3);
    // A clear stays on its record.
    m.key(Qt::Key_Delete);
    QCOMPARE(m.graph()->RecordIndex(), 3);
    // The queue is the fish without a verdict: at its end the record stays.
    boxes->Expect(QStringLiteral("No more fish without a verdict"));
    m.key(Qt::Key_N);
    QCOMPARE(m.graph()->RecordIndex(), 3);
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "up"}, {3, "down"}, {4, "not-fish"}}));
    QCOMPARE(m.graph()->ButtonPanel()->RecordNo(), 4);
    // Off again: the keys write nothing.
    m.key(Qt::Key_R);
    QVERIFY(!mode->isChecked());
    m.graph()->PriorFish(nullptr);
    m.key(Qt::Key_U);
    QCOMPARE(m.graph()->RecordIndex(), 2);
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "up"}, {3, "down"}, {4, "not-fish"}}));
}

void tst_Review::reviewModeShowsProgressAndResumes()
{
    {
        MainRig m(log);
        QLabel *status = m.w.ReviewStatusLabel();
        QVERIFY(status);
        QVERIFY(status->text().isEmpty());
        m.graph()->NextEvent(nullptr); // on the plain event: Review Mode goes to the first fish
        m.key(Qt::Key_R);
        QCOMPARE(m.graph()->RecordIndex(), 0);
        QCOMPARE(status->text(), QStringLiteral("Review: 0 of 3 fish called (0 %), 3 left"));
        m.key(Qt::Key_U);
        QCOMPARE(status->text(), QStringLiteral("Review: 1 of 3 fish called (33 %), 2 left"));
        QCOMPARE(m.graph()->RecordIndex(), 2);
        m.key(Qt::Key_R); // off: the status says nothing
        QVERIFY(status->text().isEmpty());
    }
    // Another run of the viewer takes the queue up where it was left.
    QFile ini(TReviewQueue::FileFor(log)), records(TReviewQueue::RecordsFileFor(log));
    QVERIFY(ini.open(QIODevice::ReadOnly) && records.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QCOMPARE(records.readAll(), QByteArray("queue.records=1,3-4\n"));
    QVERIFY2(!text.contains("queue.records="), text.constData());
    QVERIFY2(text.contains("queue.place=3\n"), text.constData());
    ini.close();
    {
        MainRig again(log);
        QCOMPARE(again.graph()->RecordIndex(), 0);
        again.key(Qt::Key_R);
        QCOMPARE(again.graph()->RecordIndex(), 2);
        QCOMPARE(again.w.ReviewStatusLabel()->text(), QStringLiteral("Review: 1 of 3 fish called (33 %), 2 left"));
        again.key(Qt::Key_R);
    }
    // The place is where it resumes, not the first fish without a verdict: record 3 is
    // still open, the place says record 4.
    QVERIFY(ini.open(QIODevice::ReadWrite));
    const QByteArray moved = ini.readAll().replace("queue.place=3\n", "queue.place=4\n");
    QVERIFY(ini.resize(0) && ini.write(moved) == moved.size());
    ini.close();
    MainRig later(log);
    later.key(Qt::Key_R);
    QCOMPARE(later.graph()->RecordIndex(), 3);
    boxes->Expect(QStringLiteral("No more fish without a verdict")); // record 3 lies behind
    later.key(Qt::Key_D);
    QCOMPARE(ReviewRows(log).value(4), QStringLiteral("down"));
}

void tst_Review::queueChosenInDialog()
{
    MainRig m(log);
    QVERIFY(m.graph()->SetVerdict(TVerdict::Up)); // record 1
    // Review, Queue: channel 1 only, every kind. The count follows the choice.
    auto run = OnNextModal([](QWidget *d) {
        auto *q = qobject_cast<TfrmQueue *>(d);
        QVERIFY(q);
        QVERIFY(q->labCount()->text().endsWith(QStringLiteral(": 2 records"))); // fish without a verdict
        Child<QCheckBox>(d, "chkbxChannel1")->setChecked(true);
        Child<QCheckBox>(d, "chkbxUnreviewed")->setChecked(false);
        Child<QComboBox>(d, "cmbbxKind")->setCurrentIndex(0);
        QCOMPARE(q->labCount()->text(), QStringLiteral("every record on channel 1: 2 records"));
        q->accept();
    });
    m.w.FindMenuItem(QStringLiteral("menuReviewQueue"))->trigger();
    QVERIFY(run->Seen);
    QVERIFY(m.w.FindMenuItem(QStringLiteral("menuReviewMode"))->isChecked());
    QCOMPARE(m.graph()->ReviewSession()->Queue().Records(), (std::vector<int>{0, 2}));
    // The first record without a verdict; a verdict steps in file order inside the queue.
    QCOMPARE(m.graph()->RecordIndex(), 2);
    QCOMPARE(m.w.ReviewStatusLabel()->text(), QStringLiteral("Review: 1 of 2 records called (50 %), 1 left"));
    boxes->Expect(QStringLiteral("No more records in the review queue (every record on channel 1)"));
    m.key(Qt::Key_N);
    QCOMPARE(m.graph()->RecordIndex(), 2);
    QCOMPARE(m.w.ReviewStatusLabel()->text(), QStringLiteral("Review: 2 of 2 records called (100 %), 0 left"));
    // A choice that takes nothing says so and keeps the queue.
    auto none = OnNextModal([](QWidget *d) {
        Child<QCheckBox>(d, "chkbxChannel4")->setChecked(true);
        Child<QCheckBox>(d, "chkbxChannel1")->setChecked(false);
        qobject_cast<QDialog *>(d)->accept();
    });
    boxes->Expect(QStringLiteral("No record of this log is every record on channel 4"));
    m.w.FindMenuItem(QStringLiteral("menuReviewQueue"))->trigger();
    QCOMPARE(m.graph()->ReviewSession()->Queue().Count(), 2);
}

void tst_Review::workspacePanesAndKeys()
{
    // Sets for records 1 and 3 (both fish), five pictures each.
    const QString store = MakeStore(files->Path(QString()), {"250301100007", "250301100207"}, 5);
    TReviewPanel::SetSpecies({});
    MainRig m(log);
    TPictureSettings settings;
    settings.Store = store;
    m.graph()->SetPictureSettings(settings, false);
    m.graph()->ShowRecord();
    m.w.FindMenuItem(QStringLiteral("menuViewPicturePane"))->setChecked(true);
    m.w.FindMenuItem(QStringLiteral("menuViewReviewPanel"))->setChecked(true);
    QVERIFY(m.w.PictureDock()->isVisible() && m.w.ReviewDock()->isVisible());
    QTRY_COMPARE(m.w.PicturePane()->Files().size(), 5);
    TPicturePane *pane = m.w.PicturePane();
    // The framed picture, large, its aspect kept (64 x 48 pictures).
    QCOMPARE(pane->Index(), m.graph()->PictureStrip()->MarkedIndex());
    const QRect r = pane->PictureRect();
    QVERIFY(r.width() > 64);
    QVERIFY(qAbs(r.width() * 48 - r.height() * 64) <= 64);
    // The graphs keep to the room the panes leave.
    QVERIFY(m.graph()->geometry().right() < m.w.PictureDock()->geometry().left());
    // [ and ] step through the set, sent to the pane itself: keys reach the window.
    const int framed = pane->Index();
    QTest::keyClick(pane, Qt::Key_BracketLeft);
    QCOMPARE(pane->Index(), framed - 1);
    QCOMPARE(pane->Image().pixel(5, 5), PictureColour(0, framed));
    QTest::keyClick(m.graph()->PictureStrip(), Qt::Key_BracketRight);
    QTest::keyClick(pane, Qt::Key_BracketRight);
    QCOMPARE(pane->Index(), framed + 1);
    // Space plays at the capture rate to the set's end.
    QTest::keyClick(pane, Qt::Key_Space);
    QVERIFY(pane->Playing());
    QTRY_COMPARE_WITH_TIMEOUT(pane->Index(), 4, 3000);
    QTRY_VERIFY(!pane->Playing());
    // The review panel: the counter's call and the verdict in words.
    TReviewPanel *panel = m.w.ReviewPanel();
    QCOMPARE(panel->labCall()->text(), QStringLiteral("Counter: Rec 1, Ch1 Up Fish"));
    QCOMPARE(panel->labVerdict()->text(), QStringLiteral("Verdict: none yet"));
    QCOMPARE(panel->lbSpecies()->count(), 4);
    // Verdict keys from the pane and from the strip, in Review Mode.
    m.key(Qt::Key_R);
    QTest::keyClick(pane, Qt::Key_U);
    QCOMPARE(m.graph()->RecordIndex(), 2);
    QTRY_COMPARE(panel->labCall()->text(), QStringLiteral("Counter: Rec 3, Ch1 Up Fish"));
    QTRY_COMPARE(pane->Files().size(), 5);
    QCOMPARE(pane->Image().pixel(5, 5), PictureColour(1, pane->Index() + 1));
    // Species by key 2 and a note: both in the review file's columns, the verdict kept.
    QTest::keyClick(m.graph()->PictureStrip(), Qt::Key_2);
    QVERIFY(panel->SetNote(QStringLiteral("scarred, large")));
    QTest::keyClick(m.graph()->PictureStrip(), Qt::Key_D);
    QCOMPARE(m.graph()->RecordIndex(), 3);
    TReviewFile review;
    QStringList warnings;
    QVERIFY(review.Read(TReviewFile::PathFor(log), warnings));
    const TReviewRow *row = review.RowOf(3);
    QVERIFY(row);
    QCOMPARE(row->Verdict, QStringLiteral("down"));
    QCOMPARE(row->Species, QStringLiteral("Sea trout"));
    QCOMPARE(row->Note, QStringLiteral("scarred, large"));
    QCOMPARE(review.RowOf(1)->Verdict, QStringLiteral("up"));
    m.graph()->PriorFish(nullptr);
    QTRY_COMPARE(panel->labVerdict()->text(), QStringLiteral("Verdict: Down"));
    QCOMPARE(panel->edtNote()->text(), QStringLiteral("scarred, large"));
    // Panes below the graphs.
    m.w.FindMenuItem(QStringLiteral("menuViewPanesBelow"))->setChecked(true);
    QCOMPARE(m.w.dockWidgetArea(m.w.PictureDock()), Qt::BottomDockWidgetArea);
}

void tst_Review::verdictDrawnBesideLabelsNotOverTrace()
{
    ReviewRig r(log);
    r.g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r.g));
    const TColor c = TGraphImage::ChannelColour(1);
    const QRgb traceRgb = qRgb(c.R, c.G, c.B);
    const QRgb markRgb = QColor(QRgb(VerdictColour(TVerdict::Down))).rgb();
    const QImage before = r.g.GraphImage()->Picture();
    QCOMPARE(CountColour(before, before.rect(), markRgb), 0);
    QVERIFY(r.g.SetVerdict(TVerdict::Down));
    const QImage after = r.g.GraphImage()->Picture();
    QVERIFY(CountColour(after, after.rect(), markRgb) > 20);
    // Every trace pixel is still there.
    QCOMPARE(CountColour(after, after.rect(), traceRgb), CountColour(before, before.rect(), traceRgb));
    // Beside the label block, at its height.
    int top = after.height(), bottom = -1;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if ((after.pixel(x, y) & 0xFFFFFF) == (markRgb & 0xFFFFFF)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    QVERIFY(top >= after.height() / 4 - 2);
    QVERIFY(bottom < after.height() / 4 + 3 * QFontMetrics(r.g.GraphImage()->font()).height());

    // Paper shows it too.
    QImage page(1200, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    r.g.GraphImage()->SetPrintRect(100, 100, 1000, 600);
    {
        QPainter p(&page);
        r.g.GraphImage()->DrawToCanvas(p);
    }
    QVERIFY(CountColour(page, page.rect(), markRgb) > 20);
    // A record without a verdict prints none.
    r.g.NextEvent(nullptr);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        r.g.GraphImage()->DrawToCanvas(p);
    }
    QCOMPARE(CountColour(page, page.rect(), markRgb), 0);
}

void tst_Review::damagedReviewFileLeftAlone_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no line column") << QByteArray("record,verdict\r\n1,up\r\n") << "line 1: the header has no line column";
    QTest::newRow("semicolons, as a spreadsheet saves")
        << QByteArray("record;line;verdict;note;species;reviewer;time\r\n1;1;up;;;ann;2025-03-01T10:00:00\r\n")
        << "line 1: the header has no";
}

void tst_Review::damagedReviewFileLeftAlone()
{
    QFETCH(QByteArray, damaged);
    QFETCH(QString, reason);
    files->Write(QStringLiteral("day.lg2.review.csv"), damaged);
    boxes->AllowAny();
    MainRig m(log);
    // Said when the log is opened: once in a box and in the status bar, naming the file and line.
    QCOMPARE(boxes->Boxes().size(), 1);
    QCOMPARE(boxes->Boxes().front().Kind, TMsgDlgType::Error);
    const QString said = boxes->Boxes().front().Text;
    QVERIFY2(said.startsWith(TReviewFile::PathFor(log) + QStringLiteral(": ") + reason), qPrintable(said));
    QCOMPARE(m.w.statusBar()->currentMessage(), said);
    // Read again (as after a step back to it), it is not said again.
    m.graph()->ReviewSession()->ReloadReview();
    QCOMPARE(boxes->Boxes().size(), 1);
    m.key(Qt::Key_R);
    m.key(Qt::Key_U);
    QCOMPARE(boxes->Boxes().size(), 2);
    QCOMPARE(boxes->Boxes().back().Kind, TMsgDlgType::Error);
    QVERIFY(boxes->Boxes().back().Text.startsWith(QStringLiteral("The verdict was not saved: ")));
    QVERIFY(boxes->Boxes().back().Text.contains(QStringLiteral("left as it is")));
    QFile f(TReviewFile::PathFor(log));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), damaged);
    QCOMPARE(m.graph()->Verdict(0), TVerdict::None);
}

void tst_Review::countsWindowShowsReviewProgress()
{
    MainRig m(log);
    m.w.FindMenuItem(QStringLiteral("menuVwCnt1"))->trigger();
    auto *counts = m.w.findChild<TfCounts *>();
    QVERIFY(counts && counts->isVisible());
    auto progress = [&] { return counts->Progress(); };
    QCOMPARE(progress().Fish, 3);
    QCOMPARE(progress().Reviewed, 0);
    QCOMPARE(progress().Left(), 3);
    QCOMPARE(progress().CounterUp, 3);
    QCOMPARE(progress().VerifiedUp, 3);
    QVERIFY(counts->labProgress()->text().contains(QStringLiteral("0 of 3 fish have verdicts, 3 left")));

    // Verdicts given in the graph show at once.
    m.key(Qt::Key_R);
    m.key(Qt::Key_D);
    QCOMPARE(progress().Reviewed, 1);
    QCOMPARE(progress().Left(), 2);
    QCOMPARE(progress().VerifiedUp, 2);
    QCOMPARE(progress().VerifiedDown, 1);
    QCOMPARE(progress().CounterUp, 3);
    QCOMPARE(progress().CounterDown, 0);
    m.graph()->GoToRecord(1); // the plain event
    m.key(Qt::Key_U);
    QCOMPARE(progress().Others, 1);
    QCOMPARE(progress().Reviewed, 1);
    QCOMPARE(progress().VerifiedUp, 3);
    QCOMPARE(m.graph()->RecordIndex(), 2);
    m.key(Qt::Key_N);
    QCOMPARE(progress().Reviewed, 2);
    QCOMPARE(progress().Left(), 1);
    QCOMPARE(progress().VerifiedUp, 2);
    QCOMPARE(progress().VerifiedDown, 1);
    QVERIFY(counts->labProgress()->text().contains(QStringLiteral("counter 3 / 0, verified 2 / 1")));
    // With the verified switch on, the table follows the verdicts too.
    counts->SetVerified(true);
    int up = 0;
    for (int ch = 1; ch <= 4; ++ch)
        up += counts->Shown()->Total(ch).Up;
    QCOMPARE(up, 2);
    m.graph()->PriorFish(nullptr);
    m.key(Qt::Key_Delete);
    up = 0;
    for (int ch = 1; ch <= 4; ++ch)
        up += counts->Shown()->Total(ch).Up;
    QCOMPARE(up, 3);
    QCOMPARE(progress().Left(), 2);
    counts->close();
}

void tst_Review::commandLinePicturesShowVerdicts()
{
    // render and print draw what the graph draws, the verdict included.
    const QRgb mark = QColor(QRgb(VerdictColour(TVerdict::Unsure))).rgb();
    const QString png = files->Path(QStringLiteral("r.png"));
    auto render = [&] {
        const CliResult r = RunCli({QStringLiteral("render"), log, QStringLiteral("1"), png});
        if (r.Status != 0)
            qWarning("%s", r.Err.constData());
        QImage image(png);
        return image.isNull() ? -1 : CountColour(image, image.rect(), mark);
    };
    QCOMPARE(render(), 0);
    QCOMPARE(RunCli({QStringLiteral("verdict"), log, QStringLiteral("1"), QStringLiteral("unsure")}).Status, 0);
    QVERIFY(render() > 20);
}

void tst_Review::exportNameSaysVerdict()
{
    ScriptedFileDialogs dialogs;
    ReviewRig r(log);
    QVERIFY(r.g.SetVerdict(TVerdict::NotFish));
    dialogs.Cancel();
    r.g.SaveTrace(r.g.SaveKvrItem());
    QCOMPARE(QFileInfo(dialogs.Requests().last().InitialName).fileName(), QStringLiteral("day_1_not-fish_kvr.dat"));
    r.g.NextEvent(nullptr);
    dialogs.Cancel();
    r.g.SaveTrace(r.g.SaveKvrItem());
    QCOMPARE(QFileInfo(dialogs.Requests().last().InitialName).fileName(), QStringLiteral("day_2_kvr.dat"));
    QVERIFY(dialogs.Done());
}

void tst_Review::stepPassesCalledFish_data()
{
    QTest::addColumn<bool>("meanwhile");
    QTest::newRow("called before Review Mode") << false;
    // After the queue of fish without a verdict was made: the step still goes round it.
    QTest::newRow("called during the review") << true;
}

void tst_Review::stepPassesCalledFish()
{
    QFETCH(bool, meanwhile);
    // Record 3 was called by someone else: the pass goes round it.
    const QStringList call{QStringLiteral("verdict"), log, QStringLiteral("3"), QStringLiteral("up")};
    if (!meanwhile)
        QCOMPARE(RunCli(call).Status, 0);
    MainRig m(log);
    m.key(Qt::Key_R);
    if (meanwhile)
        QCOMPARE(RunCli(call).Status, 0);
    m.key(Qt::Key_U);
    QCOMPARE(m.graph()->RecordIndex(), 3);
    boxes->Expect(QStringLiteral("No more fish without a verdict"));
    m.key(Qt::Key_D);
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "up"}, {3, "up"}, {4, "down"}}));
    // Gone to on purpose, a called fish takes a new verdict.
    m.graph()->PriorFish(nullptr);
    QCOMPARE(m.graph()->RecordIndex(), 2);
    boxes->Expect(QStringLiteral("No more fish without a verdict"));
    m.key(Qt::Key_N);
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "up"}, {3, "not-fish"}, {4, "down"}}));
    QCOMPARE(m.graph()->RecordIndex(), 2);
}

void tst_Review::keysOutsideReviewMode()
{
    MainRig m(log);
    QAction *up = m.w.FindMenuItem(QStringLiteral("menuVerdictUp"));
    QVERIFY(!up->isEnabled());
    QVERIFY(m.w.ReviewModeLabel()->isHidden());
    m.key(Qt::Key_U);
    const QString hint = m.w.statusBar()->currentMessage();
    QVERIFY2(hint.contains(QStringLiteral("Review Mode")), qPrintable(hint));
    m.w.statusBar()->clearMessage();
    // Once: further keys say nothing more, and nothing is written at all.
    for (Qt::Key k : {Qt::Key_D, Qt::Key_N, Qt::Key_Delete, Qt::Key_U})
        m.key(k);
    m.key(Qt::Key_Question, Qt::ShiftModifier);
    QCOMPARE(m.w.statusBar()->currentMessage(), QString());
    QVERIFY(!QFileInfo::exists(TReviewFile::PathFor(log)));
    QCOMPARE(m.graph()->RecordIndex(), 0);
    // Review Mode shows in the window while it is on.
    m.key(Qt::Key_R);
    QVERIFY(up->isEnabled());
    QVERIFY(m.w.ReviewModeLabel()->isVisible());
    const QPoint spot(TButtonPanel::PanelWidth - 3, 2);
    QCOMPARE(m.graph()->ButtonPanel()->grab().toImage().pixel(spot), TButtonPanel::ReviewingColour().rgb());
    m.key(Qt::Key_R);
    QVERIFY(m.w.ReviewModeLabel()->isHidden());
    // Off and on again, the hint is given again.
    m.key(Qt::Key_D);
    QVERIFY(m.w.statusBar()->currentMessage().contains(QStringLiteral("Review Mode")));
}

void tst_Review::shortcutsActOnceAndNoteTakesLetters()
{
    MainRig m(log);
    m.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m.w));
    // The menu items carry their keys from the key table.
    QCOMPARE(m.w.Menus().ReviewMode->shortcut(), QKeySequence(Qt::Key_R));
    QCOMPARE(m.w.Menus().VerdictClear->shortcut(), QKeySequence(Qt::Key_Delete));
    QCOMPARE(m.w.Menus().Redo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    // A key the menus do not carry has a QAction of the window; through it a key acts
    // once, not once more from the window's own key handling.
    QAction *next = nullptr;
    for (QAction *a : m.w.actions())
        if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+Down")))
            next = a;
    QVERIFY(next);
    QSignalSpy stepped(next, &QAction::triggered);
    m.key(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(stepped.size(), 1);
    QCOMPARE(m.graph()->RecordIndex(), 1);
    m.key(Qt::Key_Home);
    QSignalSpy mode(m.w.Menus().ReviewMode, &QAction::triggered);
    m.key(Qt::Key_R);
    QCOMPARE(mode.size(), 1);
    QVERIFY(m.graph()->ReviewMode() && m.w.ReviewMode());
    QSignalSpy up(m.w.Menus().VerdictUp, &QAction::triggered);
    m.key(Qt::Key_U);
    QCOMPARE(up.size(), 1);
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "up"}}));
    QCOMPARE(m.graph()->RecordIndex(), 2);
    // Letters typed in the note field are the note's, not verdicts; keys it does not use
    // still reach the graphs.
    m.w.Menus().ReviewPanel->trigger();
    QLineEdit *note = m.w.ReviewPanel()->edtNote();
    QTRY_VERIFY(note->isVisible() && note->isEnabled());
    note->setFocus();
    QTRY_VERIFY(note->hasFocus());
    QTest::keyClicks(note, QStringLiteral("ud n?"));
    QCOMPARE(note->text(), QStringLiteral("ud n?"));
    QCOMPARE(up.size(), 1);
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "up"}}));
    QCOMPARE(m.graph()->RecordIndex(), 2);
    QTest::keyClick(note, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(m.graph()->RecordIndex(), 3);
    // The menu item shows the sessions' Review Mode, whoever turned it off.
    for (int n = 1; n <= 4; ++n)
        m.w.Graphs(n)->SetReviewMode(false);
    QVERIFY(!m.w.Menus().ReviewMode->isChecked());
    QVERIFY(!m.w.Menus().VerdictUp->isEnabled());
    QVERIFY(m.w.ReviewModeLabel()->isHidden());
}

void tst_Review::verdictOnCurrentGraphOnly()
{
    const QString logs[4] = {QString(), files->Write(QStringLiteral("one.lg2"), CrLf(LogLines(ReviewLog()))),
                             files->Write(QStringLiteral("two.lg2"), CrLf(LogLines(ReviewLog()))),
                             files->Write(QStringLiteral("three.lg2"), CrLf(LogLines(ReviewLog())))};
    MainRig m(logs[1]);
    for (int n = 2; n <= 3; ++n) {
        m.w.SelectDialog(n)->LoadFile(logs[n]);
        auto run = OnNextModal([](QWidget *d) { Click(d, "bbtnOK"); });
        m.w.Graphs(n)->AddGraph();
        QVERIFY(run->Seen);
    }
    QCOMPARE(m.w.CurrentGraph(), m.w.Graphs(3));
    QTest::mouseClick(m.w.Graphs(2)->GraphImage(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(m.w.CurrentGraph(), m.w.Graphs(2));
    m.w.Graphs(2)->RemoveGraph(nullptr);
    // Both neighbours take the keys, one of them is current: the one above.
    QVERIFY(m.w.Graphs(1)->IsSelected() && m.w.Graphs(3)->IsSelected());
    QCOMPARE(m.w.CurrentGraph(), m.w.Graphs(1));
    QVERIFY(m.w.Graphs(1)->ButtonPanel()->Current() && !m.w.Graphs(3)->ButtonPanel()->Current());
    m.key(Qt::Key_R);
    m.key(Qt::Key_U);
    QCOMPARE(ReviewRows(logs[1]), (QMap<qint64, QString>{{1, "up"}}));
    QVERIFY(!QFileInfo::exists(TReviewFile::PathFor(logs[3])));
    QCOMPARE(m.w.Graphs(3)->RecordIndex(), 0);
    // A click on graph 3 makes it the current one.
    QTest::mouseClick(m.w.Graphs(3)->GraphImage(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(m.w.CurrentGraph(), m.w.Graphs(3));
    m.key(Qt::Key_D);
    QCOMPARE(ReviewRows(logs[3]), (QMap<qint64, QString>{{1, "down"}}));
    QCOMPARE(ReviewRows(logs[1]), (QMap<qint64, QString>{{1, "up"}}));
    QVERIFY(!QFileInfo::exists(TReviewFile::PathFor(logs[2])));
}

void tst_Review::anyPressMakesGraphCurrent_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("thumbnail") << "thumbnail";
    QTest::newRow("panel, off the buttons") << "panel";
    QTest::newRow("trace") << "trace";
}

void tst_Review::anyPressMakesGraphCurrent()
{
    QFETCH(QString, where);
    const QString store = MakeStore(files->Path(QString()), {"250301100007"}, 5);
    const QString other = files->Write(QStringLiteral("other.lg2"), CrLf(LogLines(ReviewLog())));
    MainRig m(log);
    m.w.SelectDialog(2)->LoadFile(other);
    auto run = OnNextModal([](QWidget *d) { Click(d, "bbtnOK"); });
    m.w.Graphs(2)->AddGraph();
    QVERIFY(run->Seen);
    TPictureSettings s;
    s.Store = store;
    m.graph()->SetPictureSettings(s, false);
    m.graph()->ShowRecord();
    QCOMPARE(m.w.CurrentGraph(), m.w.Graphs(2));
    m.key(Qt::Key_R);
    QWidget *target = nullptr;
    QPoint at;
    if (where == "thumbnail") {
        TPictureStrip *strip = m.graph()->PictureStrip();
        QTRY_VERIFY(strip->isVisible() && strip->Files().size() == 5);
        target = strip;
        at = strip->CellRect(0).center();
    } else if (where == "panel") {
        target = m.graph()->ButtonPanel();
        at = QPoint(target->width() / 2, target->height() - 3);
    } else {
        target = m.graph()->GraphImage();
        at = QPoint(20, 20);
    }
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    QCOMPARE(m.w.CurrentGraph(), m.graph());
    QVERIFY(m.graph()->ButtonPanel()->Current() && !m.w.Graphs(2)->ButtonPanel()->Current());
    if (TPictureView *view = m.graph()->PictureStrip()->PictureView())
        view->close();
    m.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m.w));
    m.key(Qt::Key_U);
    QCOMPARE(ReviewRows(log).value(1), QStringLiteral("up"));
    QVERIFY(!QFileInfo::exists(TReviewFile::PathFor(other)));
}

void tst_Review::heldVerdictKeyActsOnce()
{
    MainRig m(log);
    m.key(Qt::Key_R);
    QVERIFY(m.w.ReviewMode());
    // A shortcut fires on a repeated press only when its action repeats.
    for (QAction *a : {m.w.Menus().VerdictUp, m.w.Menus().VerdictDown, m.w.Menus().VerdictNotFish,
                       m.w.Menus().VerdictUnsure, m.w.Menus().VerdictClear, m.w.Menus().ReviewMode})
        QVERIFY2(!a->autoRepeat(), qPrintable(a->text()));
    // The window's own handling: Shift+U held is one verdict; Ctrl+Down held steps each time.
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods, bool repeat) {
        QKeyEvent e(QEvent::KeyPress, key, mods, QString(), repeat);
        QApplication::sendEvent(&m.w, &e);
    };
    press(Qt::Key_U, Qt::ShiftModifier, false);
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "up"}}));
    QCOMPARE(m.graph()->RecordIndex(), 2);
    for (int i = 0; i < 5; ++i)
        press(Qt::Key_U, Qt::ShiftModifier, true);
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "up"}}));
    QCOMPARE(m.graph()->RecordIndex(), 2);
    press(Qt::Key_Up, Qt::ControlModifier, true);
    QCOMPARE(m.graph()->RecordIndex(), 1);
}

namespace {
// The review file's row of record as "verdict|note|species", or empty.
QString RowText(const QString &log, qint64 record)
{
    TReviewFile review;
    QStringList warnings;
    if (!review.Read(TReviewFile::PathFor(log), warnings))
        return QString();
    const TReviewRow *r = review.RowOf(record);
    return r ? r->Verdict + QLatin1Char('|') + r->Note + QLatin1Char('|') + r->Species : QString();
}
} // namespace

void tst_Review::noteFieldGivesKeysBack_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

void tst_Review::noteFieldGivesKeysBack()
{
    QFETCH(int, key);
    MainRig m(log);
    m.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m.w));
    m.key(Qt::Key_R);
    m.w.Menus().ReviewPanel->trigger();
    QLineEdit *note = m.w.ReviewPanel()->edtNote();
    QTRY_VERIFY(note->isVisible() && note->isEnabled());
    note->setFocus();
    QTRY_VERIFY(note->hasFocus());
    QTest::keyClicks(note, QStringLiteral("tagged"));
    QTest::keyClick(note, Qt::Key(key));
    QCOMPARE(RowText(log, 1), QStringLiteral("|tagged|"));
    QVERIFY(!note->hasFocus());
    QCOMPARE(m.graph()->RecordIndex(), 0); // Enter kept the note, it took no suggestion
    // The next letter is a verdict again, not more of the note.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &m.w, Qt::Key_D);
    QCOMPARE(RowText(log, 1), QStringLiteral("down|tagged|"));
    QTRY_COMPARE(note->text(), QString()); // record 3's note, none yet
    QCOMPARE(m.graph()->RecordIndex(), 2);
}

void tst_Review::pendingNoteKeptOnStep()
{
    MainRig m(log);
    m.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m.w));
    m.w.Menus().ReviewPanel->trigger();
    QLineEdit *note = m.w.ReviewPanel()->edtNote();
    QTRY_VERIFY(note->isVisible() && note->isEnabled());
    note->setFocus();
    QTRY_VERIFY(note->hasFocus());
    QTest::keyClicks(note, QStringLiteral("half typed"));
    QTest::keyClick(note, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(m.graph()->RecordIndex(), 1);
    // The panel follows the step at once after it, and keeps the note for record 1 first.
    QTRY_COMPARE(RowText(log, 1), QStringLiteral("|half typed|"));
    QTRY_COMPARE(note->text(), QString());
    // Stepping back shows it; stepping again without typing writes nothing more.
    QTest::keyClick(note, Qt::Key_Up, Qt::ControlModifier);
    QTRY_COMPARE(note->text(), QStringLiteral("half typed"));
    QTest::keyClick(note, Qt::Key_Down, Qt::ControlModifier);
    QTest::qWait(100);
    QCOMPARE(RowText(log, 2), QString());
}

void tst_Review::speciesKeysWithPanelHidden()
{
    MainRig m(log);
    QVERIFY(!m.w.ReviewPanel() || !m.w.ReviewPanel()->isVisible());
    m.key(Qt::Key_1); // outside Review Mode: nothing written
    QCOMPARE(RowText(log, 1), QString());
    m.key(Qt::Key_R);
    m.key(Qt::Key_2);
    QCOMPARE(RowText(log, 1), QStringLiteral("||") + TReviewPanel::Species().value(1));
    QVERIFY(m.w.statusBar()->currentMessage().contains(TReviewPanel::Species().value(1)));
    m.key(Qt::Key_9); // no ninth species by default
    QVERIFY(m.w.statusBar()->currentMessage().contains(QStringLiteral("no species 9")));
}

void tst_Review::graphAddedInReviewModeShowsProgress()
{
    const QString other = files->Write(QStringLiteral("other.lg2"), CrLf(LogLines(ReviewLog())));
    MainRig m(log);
    m.key(Qt::Key_R);
    m.w.SelectDialog(2)->LoadFile(other);
    auto run = OnNextModal([](QWidget *d) { Click(d, "bbtnOK"); });
    m.w.Graphs(2)->AddGraph();
    QVERIFY(run->Seen);
    QCOMPARE(m.w.CurrentGraph(), m.w.Graphs(2));
    QVERIFY(!m.w.Graphs(2)->ReviewSession()->Queue().IsEmpty());
    QCOMPARE(m.w.ReviewStatusLabel()->text(), QStringLiteral("Review: 0 of 3 fish called (0 %), 3 left"));
}

void tst_Review::layoutFollowsDocks()
{
    MainRig m(log);
    m.w.resize(1000, 600);
    QTRY_COMPARE(m.graph()->width(), m.w.centralWidget()->width());
    // The picture pane starts at half the window's width; the graph takes the rest at once.
    m.w.Menus().PicturePane->trigger();
    QTRY_VERIFY(m.w.PicturePane()->isVisible());
    QTRY_COMPARE(m.graph()->width(), m.w.centralWidget()->width());
    QTRY_VERIFY2(qAbs(m.w.PicturePane()->parentWidget()->width() - m.w.width() / 2) < 30,
             qPrintable(QString::number(m.w.PicturePane()->parentWidget()->width())));
    const int beside = m.graph()->width();
    m.w.Menus().PanesBelow->trigger();
    QTRY_VERIFY(m.graph()->width() > beside);
    QTRY_COMPARE(m.graph()->width(), m.w.centralWidget()->width());
    QTRY_COMPARE(m.graph()->height(), m.w.centralWidget()->height());
    m.w.Menus().PicturePane->trigger();
    QTRY_COMPARE(m.graph()->height(), m.w.ClientHeight() - m.w.StatusBar1()->height());
}

void tst_Review::workspaceKeptBetweenRuns()
{
    {
        MainRig m(log);
        m.w.RestoreWorkspace(); // nothing kept yet
        QVERIFY(!m.w.ReviewMode());
        m.w.resize(900, 640);
        m.w.Menus().ReviewPanel->trigger();
        m.key(Qt::Key_R);
        QVERIFY(m.w.ReviewMode());
        QTRY_VERIFY(m.w.ReviewPanel()->isVisible());
        m.w.ShowCounts(1);
        m.w.CountsWindow(1)->chkbxVerified()->setChecked(true);
        m.w.CountsWindow(1)->close();
        m.w.CatalogShown = [] { return true; };
        m.w.SaveWorkspace();
        m.key(Qt::Key_R);
    }
    MainRig again(log);
    int offered = 0;
    again.w.OnOpenCatalog = [&] { ++offered; };
    again.w.RestoreWorkspace();
    QVERIFY(again.w.ReviewMode());
    // The catalog shown last run is offered again, once the window is up.
    QCOMPARE(offered, 0);
    QTRY_COMPARE(offered, 1);
    again.w.ShowCounts(1);
    QVERIFY(again.w.CountsWindow(1)->Verified());
    again.w.CountsWindow(1)->chkbxVerified()->setChecked(false);
    again.w.CountsWindow(1)->close();
    QTRY_VERIFY(again.w.ReviewPanel()->isVisible());
    QVERIFY(again.w.Menus().ReviewPanel->isChecked());
    QCOMPARE(again.w.size(), QSize(900, 640));
    // A window made without taking it up starts plain.
    MainRig plain(log);
    QVERIFY(!plain.w.ReviewMode());
    plain.w.ShowCounts(1);
    QVERIFY(!plain.w.CountsWindow(1)->Verified());
    plain.w.CountsWindow(1)->close();
    again.key(Qt::Key_R);
    again.w.SaveWorkspace();
    MainRig last(log);
    last.w.OnOpenCatalog = [&] { ++offered; };
    last.w.RestoreWorkspace();
    last.w.ShowCounts(1);
    QVERIFY(!last.w.CountsWindow(1)->Verified());
    last.w.CountsWindow(1)->close();
    QTest::qWait(20);
    QCOMPARE(offered, 1); // nothing was shown: nothing is offered
}

void tst_Review::undoAndRedoKeys()
{
    {
        MainRig m(log);
        m.key(Qt::Key_R);
        m.key(Qt::Key_U); // record 1, then on to 3
        m.key(Qt::Key_D); // record 3, then on to 4
        QCOMPARE(m.graph()->RecordIndex(), 3);
        m.key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "up"}}));
        QCOMPARE(m.graph()->RecordIndex(), 2); // the record taken back is shown
        QCOMPARE(m.graph()->Verdict(2), TVerdict::None);
    }
    // After a restart the history still knows what to take back and give back.
    MainRig m(log);
    m.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "up"}, {3, "down"}}));
    QCOMPARE(m.graph()->RecordIndex(), 2);
    m.key(Qt::Key_Z, Qt::ControlModifier);
    m.key(Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(ReviewRows(log).isEmpty());
    QCOMPARE(m.graph()->RecordIndex(), 0);
    m.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(m.w.statusBar()->currentMessage(), QStringLiteral("Nothing to undo on this log"));
    // Another reviewer's change is not this reviewer's to take back.
    qputenv("VARLUNE_REVIEWER", "someone else");
    QCOMPARE(RunCli({QStringLiteral("verdict"), log, QStringLiteral("4"), QStringLiteral("unsure")}).Status, 0);
    qputenv("VARLUNE_REVIEWER", "tester");
    m.w.FindMenuItem(QStringLiteral("menuVerdictRedo"))->trigger();
    QCOMPARE(ReviewRows(log), (QMap<qint64, QString>{{1, "up"}, {4, "unsure"}}));
    const QByteArray history = ReadAll(log + QStringLiteral(".review-history.csv"));
    QCOMPARE(history.count('\n'), 1 + 2 + 4 + 1 + 1);
}

void tst_Review::lockHeldShowsBox()
{
    MainRig m(log);
    m.key(Qt::Key_R);
    const QByteArray lockName = QFile::encodeName(log + QStringLiteral(".review.lock"));
    const int fd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    QCOMPARE(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    TReviewStore::SetLockWaitMs(200);
    boxes->Expect(QStringLiteral("The verdict was not saved: ") + TReviewFile::PathFor(log)
                  + QStringLiteral(" is being changed by another program; try again"));
    m.key(Qt::Key_U);
    TReviewStore::SetLockWaitMs(10000);
    ::close(fd);
    QVERIFY(!QFileInfo::exists(TReviewFile::PathFor(log)));
    QCOMPARE(m.graph()->RecordIndex(), 0); // nothing written, no step
}

void tst_Review::anotherWriterSeen()
{
    MainRig m(log);
    m.w.ShowCounts(1);
    TfCounts *counts = m.w.CountsWindow(1);
    QVERIFY(counts);
    QCOMPARE(m.graph()->Verdict(2), TVerdict::None);
    QCOMPARE(RunCli({QStringLiteral("verdict"), log, QStringLiteral("3"), QStringLiteral("not-fish")}).Status, 0);
    // The file changed on disk: the graph reads it, and the open Counts window follows.
    QTRY_COMPARE_WITH_TIMEOUT(m.graph()->Verdict(2), TVerdict::NotFish, 5000);
    QCOMPARE(counts->Progress().Reviewed, 1);
    QCOMPARE(RunCli({QStringLiteral("verdict"), log, QStringLiteral("3"), QStringLiteral("clear")}).Status, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m.graph()->Verdict(2), TVerdict::None, 5000);
    QCOMPARE(counts->Progress().Reviewed, 0);
    counts->close();
}

// Enter in Review Mode takes the suggestion as the verdict through the verdict
// transaction: the review file and its history say so, the history's note "suggested",
// and the review steps on. The panel and the caption show the suggestion; Enter in the
// note field keeps the note instead.
void tst_Review::suggestionTakenWithEnter()
{
    const QString lab = files->Path(QStringLiteral("lab.lg2"));
    TLogGenOptions o;
    o.Seed = 42;
    o.TargetEvents = 200;
    o.Labelled = true;
    const TLogGenSummary s = GenerateLogFile(o, lab.toStdString());
    QByteArray review = "record,line,verdict,note,species,reviewer,time\r\n";
    for (size_t i = 1; i < s.EventList.size(); i += 4)
        review += QByteArray::number(qint64(i + 1)) + ',' + QByteArray::number(s.EventList[i].LineNo) + ',' +
                  TruthVerdict(s.EventList[i].Shape) + ",,,t,2027-01-01T00:00:00+00:00\r\n";
    files->Write(QStringLiteral("lab.lg2.review.csv"), review);
    MainRig m(lab);
    m.w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m.w));
    TSuggestionSession *suggestions = m.graph()->Suggestions();
    suggestions->WaitIdle();
    QTRY_COMPARE(suggestions->LearnedFrom(), 50);
    m.w.Menus().ReviewPanel->trigger();
    m.key(Qt::Key_R);
    QVERIFY(m.graph()->ReviewMode());
    // Review Mode's queue: the fish without a verdict.
    const int first = m.graph()->RecordIndex();
    QCOMPARE(m.graph()->Verdict(first), TVerdict::None);
    const TSuggestion suggested = suggestions->Suggestion(first);
    QVERIFY(suggested.Verdict != TVerdict::None);
    QTRY_COMPARE(m.w.ReviewPanel()->labSuggestion()->text(), suggestions->Caption(first) + QStringLiteral(" (Enter takes it)"));
    QVERIFY(m.w.ReviewPanel()->labLearned()->text().endsWith(QStringLiteral(" from 50 verdicts")));
    QString caption;
    QColor colour;
    QVERIFY(m.graph()->GraphImage()->RecordMark(first, caption, colour));
    QCOMPARE(caption, suggestions->Caption(first));

    m.key(Qt::Key_Return);
    QCOMPARE(ReviewRows(lab).value(first + 1), VerdictText(suggested.Verdict));
    QVERIFY(m.graph()->RecordIndex() > first);
    TReviewFile after;
    QStringList warnings;
    QVERIFY(after.Read(TReviewFile::PathFor(lab), warnings));
    QCOMPARE(after.RowOf(first + 1)->Note, QStringLiteral("suggested"));
    QCOMPARE(after.RowOf(first + 1)->Reviewer, QStringLiteral("tester"));
    const std::vector<TReviewHistoryRow> history = TReviewStore(lab).ReadHistory();
    QCOMPARE(history.size(), size_t(1));
    QCOMPARE(history[0].Record, qint64(first + 1));
    QCOMPARE(history[0].New, VerdictText(suggested.Verdict));
    QCOMPARE(history[0].Note, QStringLiteral("suggested"));
    // A verdict now: the caption says the verdict, not the suggestion.
    QVERIFY(m.graph()->GraphImage()->RecordMark(first, caption, colour));
    QCOMPARE(caption, VerdictCaption(suggested.Verdict));
    // The keypad's Enter takes the next one.
    const int second = m.graph()->RecordIndex();
    m.key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(ReviewRows(lab).value(second + 1), VerdictText(suggestions->Suggestion(second).Verdict));

    // In the note field Enter keeps the note and takes no suggestion.
    const int third = m.graph()->RecordIndex();
    QLineEdit *note = m.w.ReviewPanel()->edtNote();
    QTRY_VERIFY(note->isVisible() && note->isEnabled());
    note->setFocus();
    QTRY_VERIFY(note->hasFocus());
    QTest::keyClicks(note, QStringLiteral("fin clipped"));
    QTest::keyClick(note, Qt::Key_Return);
    QCOMPARE(m.graph()->RecordIndex(), third);
    QVERIFY(!ReviewRows(lab).contains(third + 1) || ReviewRows(lab).value(third + 1).isEmpty());
    QVERIFY(after.Read(TReviewFile::PathFor(lab), warnings));
    QCOMPARE(after.RowOf(third + 1)->Note, QStringLiteral("fin clipped"));
    // Out of Review Mode Enter writes nothing.
    note->clearFocus();
    m.key(Qt::Key_R);
    QVERIFY(!m.graph()->ReviewMode());
    const QMap<qint64, QString> before = ReviewRows(lab);
    m.key(Qt::Key_Return);
    QCOMPARE(ReviewRows(lab), before);
}

QTEST_MAIN(tst_Review)
#include "tst_Review.moc"
