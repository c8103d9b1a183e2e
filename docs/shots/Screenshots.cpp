// varlune-screenshots OUTDIR LOG DAMAGED_LOG PICTURE_STORE CATALOG: opens the program's real windows on real
// files, drives them as a user would (menus, list rows, buttons) and saves a picture of
// each state the user guide shows, as OUTDIR/NAME.png. Prints each file it wrote.
// Exit status 1 when a window did not appear or a picture could not be saved.
#include "capture/Videocap.h"
#include "dialogs/LogPrint.h"
#include "dialogs/LogSelect.h"
#include "dialogs/infoFile.h"
#include "logger/CameraForm.h"
#if __has_include("logger/MainLoggerForm.h")
#include "logger/MainLoggerForm.h"
#define VARLUNE_SHOTS_LOGGER 1
#endif
#include "pictures/PictureSettings.h"
#include "platform/Application.h"
#include "reviewwindows/CountsWindow.h"
#include "reviewwindows/EventsWindow.h"
#include "reviewwindows/OpenCatalogDialog.h"
#include "reviewwindows/SeasonWindow.h"
#include "viewer/EventGraph.h"
#include "viewer/Main.h"
#include "suggest/SuggestionSession.h"
#include "viewer/PictureStrip.h"
#include "viewer/PictureView.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {
QString gOutDir;
int gFailures = 0;

void Fail(const QString &what)
{
    std::fprintf(stderr, "varlune-screenshots: %s\n", qPrintable(what));
    ++gFailures;
}

// Lets the window paint what the last step changed.
void Settle(int ms = 150)
{
    QTest::qWait(ms);
}

// The window as its widgets paint it, at the size Qt laid it out (a screen grab under a
// display without a window manager can lag a resize).
void Shoot(QWidget *w, const QString &name)
{
    Settle();
    const QPixmap pix = w->grab();
    const QString path = QDir(gOutDir).filePath(name + QStringLiteral(".png"));
    if (pix.isNull() || !pix.save(path))
        Fail(QStringLiteral("could not save %1").arg(path));
    else
        std::printf("%s\n", qPrintable(path));
}

void Exposed(QWidget *w)
{
    if (!QTest::qWaitForWindowExposed(w))
        Fail(QStringLiteral("%1 was not shown").arg(w->windowTitle()));
}

// Runs action on the next modal window that opens in place of the one active now; a window
// the action leaves open is cancelled so the run never waits for a user.
void OnNextModal(const std::function<void(QWidget *)> &action, const QString &what)
{
    QWidget *before = QApplication::activeModalWidget();
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    const QDeadlineTimer deadline(15000);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == before) {
            if (deadline.hasExpired()) {
                timer->deleteLater();
                Fail(QStringLiteral("no window for %1").arg(what));
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        Exposed(w);
        QPointer<QWidget> guard(w);
        action(w);
        if (guard && guard->isVisible()) {
            if (auto *d = qobject_cast<QDialog *>(guard.data()))
                d->reject();
            else
                guard->close();
        }
    });
    timer->start();
}

void Click(QWidget *w, const char *name)
{
    if (auto *c = w->findChild<QWidget *>(QLatin1String(name)))
        QTest::mouseClick(c, Qt::LeftButton);
    else
        Fail(QStringLiteral("no control %1 in %2").arg(QLatin1String(name), w->windowTitle()));
}

void ClickRow(QWidget *dialog, int row)
{
    auto *view = dialog->findChild<QListView *>(QStringLiteral("lbLogs"));
    if (!view || row >= view->model()->rowCount()) {
        Fail(QStringLiteral("no row %1 in %2").arg(row).arg(dialog->windowTitle()));
        return;
    }
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// Picks row of a Select Log File dialog that holds a loaded log and confirms it.
std::function<void(QWidget *)> ChooseRow(int row, const QString &shot = QString(), const QString &load = QString())
{
    return [=](QWidget *w) {
        if (!load.isEmpty())
            if (auto *d = qobject_cast<TfrmLogSelect *>(w))
                d->LoadFile(load);
        ClickRow(w, row);
        if (!shot.isEmpty())
            Shoot(w, shot);
        Click(w, "bbtnOK");
    };
}

void Trigger(TfMain &w, const char *item)
{
    if (QAction *a = w.FindMenuItem(QLatin1String(item)))
        a->trigger();
    else
        Fail(QStringLiteral("no menu item %1").arg(QLatin1String(item)));
}

void ViewerShots(const QString &log)
{
    TfMain w;
    // Graph 1's dialog at start: the events of the log, one chosen.
    OnNextModal(ChooseRow(2, QStringLiteral("select-log")), QStringLiteral("the Select Log File dialog"));
    w.Start(log);
    w.resize(800, 560);
    w.show();
    Exposed(&w);
    for (int i = 0; i < 5; ++i) // the cursor a little into the trace, as after a click
        QTest::keyClick(&w, Qt::Key_PageDown);
    Shoot(&w, QStringLiteral("viewer"));

    OnNextModal([](QWidget *d) { Shoot(d, QStringLiteral("file-info")); }, QStringLiteral("File Information"));
    Trigger(w, "menuHelp1");

    // The Help menu, open.
    if (QAction *help = w.FindMenuItem(QStringLiteral("menuHelp")); help && help->menu()) {
        QMenu *menu = help->menu();
        menu->popup(w.mapToGlobal(w.menuBar()->actionGeometry(help).bottomLeft()));
        Exposed(menu);
        Shoot(menu, QStringLiteral("help-menu"));
        menu->hide();
    }
    OnNextModal([](QWidget *d) { Shoot(d, QStringLiteral("about")); }, QStringLiteral("About"));
    Trigger(w, "menuHelpAbout");

    // Multi Print: the sample's first fish ticked, 21 to a page.
    OnNextModal(
        [&](QWidget *d) {
            auto *edit = dynamic_cast<TfrmEdit *>(d);
            if (!edit) {
                Fail(QStringLiteral("Multi Print opened no Log File Edit dialog"));
                return;
            }
            edit->LoadFile(log);
            for (int index : {0, 2, 5, 7})
                edit->TickGroup(index, true);
            if (!edit->SelectFormat(QStringLiteral("3x7 Portrait")))
                Fail(QStringLiteral("no 3x7 Portrait format"));
            Shoot(d, QStringLiteral("multi-print"));
        },
        QStringLiteral("Log File Edit"));
    Trigger(w, "MultiPrint1");

    // Three more graphs, each on its own record, in a taller window.
    w.resize(800, 760);
    Settle(400);
    const int rows[] = {5, 9, 10};
    for (int row : rows) {
        OnNextModal(ChooseRow(row, QString(), log), QStringLiteral("an added graph's dialog"));
        Trigger(w, "menuGraphAdd");
    }
    Settle(400);
    Shoot(&w, QStringLiteral("four-graphs"));
    w.hide();
}

// A log with damaged lines: the first box the load shows, then the list of what it read.
void DamagedShots(const QString &log)
{
    TfMain w;
    bool shotBox = false;
    std::function<void(QWidget *)> step;
    step = [&](QWidget *m) {
        if (auto *box = qobject_cast<QMessageBox *>(m)) {
            if (!shotBox) {
                Shoot(box, QStringLiteral("damaged-log"));
                shotBox = true;
            }
            // The later boxes of the same load are passed over, as a user ticking the box would.
            if (auto *tick = box->checkBox())
                tick->setChecked(true);
            OnNextModal(step, QStringLiteral("the next window of the damaged load"));
            if (QAbstractButton *b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0))
                b->click();
            return;
        }
        ChooseRow(0, QStringLiteral("damaged-log-list"))(m);
    };
    OnNextModal(step, QStringLiteral("the damaged log's first box"));
    w.Start(log);
}

// The window of type T that a menu item opened, among the program's windows.
template <class T> T *OpenedWindow()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *t = qobject_cast<T *>(top); t && t->isVisible())
            return t;
        for (T *t : top->findChildren<T *>())
            if (t->isWindow() && t->isVisible())
                return t;
    }
    return nullptr;
}

template <class T> void ShootWindow(TfMain &w, const char *item, const QString &name)
{
    Trigger(w, item);
    T *window = OpenedWindow<T>();
    if (!window) {
        Fail(QStringLiteral("%1 opened no window").arg(QLatin1String(item)));
        return;
    }
    Exposed(window);
    Settle(400);
    Shoot(window, name);
    window->close();
}

// Reviewing: the picture store chosen for the log, the strip of the record's pictures,
// and a verdict given with its key.
void ReviewShots(const QString &log, const QString &store)
{
    TPictureSettings settings;
    settings.Store = store;
    try {
        settings.Save(log);
    } catch (const std::exception &e) {
        Fail(QStringLiteral("review settings: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    TfMain w;
    OnNextModal(ChooseRow(2), QStringLiteral("the Select Log File dialog"));
    w.Start(log);
    w.resize(800, 560);
    w.show();
    Exposed(&w);
    OnNextModal([](QWidget *d) { Shoot(d, QStringLiteral("picture-store")); }, QStringLiteral("Picture Store"));
    Trigger(w, "menuRvPic1");
    QTest::keyClick(&w, Qt::Key_R);                     // review mode
    QTest::keyClick(&w, Qt::Key_U);                     // called Up, which steps on to the next fish
    QTest::keyClick(&w, Qt::Key_Up, Qt::ShiftModifier); // back to see the call
    Settle(600);                                        // the thumbnails are read in the background
    Shoot(&w, QStringLiteral("review"));
    // A click on a picture of the strip shows it large.
    if (auto *strip = w.Graphs(1)->findChild<TPictureStrip *>(); strip && strip->HasSet()) {
        strip->OpenPicture(strip->MarkedIndex());
        if (TPictureView *view = strip->PictureView(); view && view->isVisible()) {
            Exposed(view);
            Shoot(view, QStringLiteral("picture-view"));
            view->close();
        } else {
            Fail(QStringLiteral("no picture window"));
        }
    } else {
        Fail(QStringLiteral("no picture strip with a set"));
    }
    // The review workspace: the picture pane and the review panel beside the graph.
    w.resize(1180, 600);
    Trigger(w, "menuViewPicturePane");
    Trigger(w, "menuViewReviewPanel");
    Settle(600);
    Shoot(&w, QStringLiteral("workspace"));
    // Review, Queue: what Review Mode walks.
    OnNextModal([](QWidget *d) { Shoot(d, QStringLiteral("review-queue")); }, QStringLiteral("Review Queue"));
    Trigger(w, "menuReviewQueue");
    Trigger(w, "menuViewPicturePane");
    Trigger(w, "menuViewReviewPanel");
    w.resize(800, 560);
    ShootWindow<TfCounts>(w, "menuVwCnt1", QStringLiteral("counts"));
    ShootWindow<TfEvents>(w, "menuVwEvt1", QStringLiteral("events"));
    w.hide();
}

#ifdef VARLUNE_SHOTS_LOGGER
// The logger window part way through a stream: the first events of the sample log as the
// counter sends them (lines ended by a carriage return), then its Configuration dialog.
void LoggerShots(const QString &log)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) {
        Fail(QStringLiteral("cannot read %1").arg(log));
        return;
    }
    QByteArray stream;
    for (int i = 0; i < 60 && !f.atEnd(); ++i)
        stream += f.readLine().trimmed() + '\r';
    TfrmLogger logger;
    logger.SetLogFileName(QDir::current().filePath(QStringLiteral("river.lg2")));
    logger.show();
    Exposed(&logger);
    logger.SetLogging(true);
    logger.SetDebug(true);
    logger.ReceiveBytes(stream);
    Settle(300);
    Shoot(&logger, QStringLiteral("logger"));
    OnNextModal([](QWidget *d) { Shoot(d, QStringLiteral("logger-config")); }, QStringLiteral("Configuration"));
    logger.SetLogging(false);
    logger.actnLogConfigExecute();
    logger.hide();
}
#endif

void CameraShot()
{
    TfrmCamera form;
    TVideoCap *cap = form.VideoCap1();
    try {
        cap->SetDriverName(QStringLiteral("Varlune test pattern"));
        cap->SetVideoPreview(true);
    } catch (const std::exception &e) {
        Fail(QStringLiteral("camera: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    form.SetClientWidth(cap->ImageWidth());
    form.SetClientHeight(cap->ImageHeight());
    form.show();
    Exposed(&form);
    Settle(600); // a few frames of the pattern
    Shoot(&form, QStringLiteral("camera"));
}
// The Season window of a catalog of two stations, its events shown.
void SeasonShot(const QString &catalog)
{
    TfSeason season;
    season.resize(1000, 720);
    if (!season.Open(catalog)) {
        Fail(QStringLiteral("the catalog %1 did not open").arg(catalog));
        return;
    }
    season.show();
    Exposed(&season);
    season.btnShowEvents()->click();
    Settle(300);
    if (season.Days().empty() || season.Events().empty())
        Fail(QStringLiteral("the Season window shows no days or no events"));
    Shoot(&season, QStringLiteral("season"));
    // Open Catalog: the catalog just opened is the recent one; a password shows as dots.
    TfOpenCatalog dialog;
    dialog.edtPassword()->setText(QStringLiteral("password"));
    dialog.show();
    Exposed(&dialog);
    Settle(200);
    Shoot(&dialog, QStringLiteral("open-catalog"));
}
// The review panel of a labelled log with verdicts: a record's suggested verdict in Review Mode.
void SuggestionShot(const QString &log)
{
    TfMain w;
    OnNextModal(ChooseRow(1), QStringLiteral("the Select Log File dialog"));
    w.Start(log);
    w.resize(1000, 560);
    w.show();
    Exposed(&w);
    TSuggestionSession *suggestions = w.Graphs(1)->Suggestions();
    suggestions->WaitIdle();
    Settle(300);
    Trigger(w, "menuViewReviewPanel");
    QTest::keyClick(&w, Qt::Key_R); // review mode: the first fish without a verdict
    Settle(400);
    if (suggestions->Caption(w.Graphs(1)->RecordIndex()).isEmpty())
        Fail(QStringLiteral("no suggestion: ") + suggestions->StatusText());
    Shoot(&w, QStringLiteral("suggestion"));
    QTest::keyClick(&w, Qt::Key_R);
    w.hide();
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("VARLUNE_TEST_CAMERA", "1");
    TApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fputs("usage: varlune-screenshots OUTDIR LOG DAMAGED_LOG PICTURE_STORE CATALOG LABELLED_LOG\n", stderr);
        return 2;
    }
    gOutDir = args.at(1);
    QDir().mkpath(gOutDir);
    // Never left waiting: a window that does not come ends the run as a failure.
    QTimer::singleShot(90000, [] {
        Fail(QStringLiteral("timed out"));
        std::exit(1);
    });
    ViewerShots(QFileInfo(args.at(2)).absoluteFilePath());
    DamagedShots(QFileInfo(args.at(3)).absoluteFilePath());
    ReviewShots(QFileInfo(args.at(2)).absoluteFilePath(), QFileInfo(args.at(4)).absoluteFilePath());
#ifdef VARLUNE_SHOTS_LOGGER
    LoggerShots(QFileInfo(args.at(2)).absoluteFilePath());
#endif
    CameraShot();
    SeasonShot(args.at(5));
    SuggestionShot(QFileInfo(args.at(6)).absoluteFilePath());
    return gFailures ? 1 : 0;
}
