#include "viewer/Main.h"

#include "ViewerFixture.h"
#include "dialogs/EventListModel.h"
#include "dialogs/LogSelect.h"
#include "dialogs/infoFile.h"
#include "platform/Application.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"
#include "platform/Printer.h"
#include "support/GuiTestSupport.h"
#include "viewer/ButtonPanel.h"
#include "viewer/EventGraph.h"
#include "viewer/GraphImage.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>
#include <tuple>

namespace {
// Fish, event, dummy, fish, event: the fish steps reach 0 and 3 only.
QList<TRec> StepLog()
{
    return {Fish(1, Ramp(40, -60, 3)), PlainEvent(2, Ramp(40, 0, 1)), DummyEvent(1, Ramp(40, 5, 1)),
            Fish(3, Ramp(40, 10, -1)), PlainEvent(1, Ramp(40, 30, -2))};
}

void Wheel(QWidget *target, QPoint at, QPoint angle, Qt::KeyboardModifiers mods, QPoint pixels = QPoint())
{
    QWheelEvent e(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}
} // namespace

class tst_ViewerAdditions : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void keysStepRecords_data();
    void keysStepRecords();
    void keyToolTips();
    void goTo_data();
    void goTo();
    void goToFromMenu();

    void wheelScrolls_data();
    void wheelScrolls();
    void ctrlWheelZoomsAroundMouse();
    void zoomLimitsAndReset();
    void zoomPassingFixedScaleStops_data();
    void zoomPassingFixedScaleStops();
    void zoomedOutPartsMatchWhole();
    void paperKeepsFixedScale();
    void gridStep_data();
    void gridStep();

    void silencedLoadSummary_data();
    void silencedLoadSummary();
    void readPastFromDialog();

    void selectedGraphTinted();
    void labelBlockAtBothEnds();
    void fourGraphsFitDesignedWindow();
    void sixDigitRecordLine();
    void pathElision();

    void cancelKeepsShownRecord();
    void dialogEnlarges();
    void exportProposesName();
    void exportsOnGraphMenu();
    void highContrastTraces();
    void statusShowsCursorClock();
    void addDisabledWithFourGraphs();
    void openDialogStartsInLastFolder();
    void recentLogs();
    void dropOpensLogInDialog();

private:
    // Runs trigger, which must open slot's dialog; loads path there when given, picks
    // row when not negative, and presses button.
    void viaDialog(TfMain &w, int slot, const std::function<void()> &trigger, const QString &path, int row = -1,
                   const char *button = "bbtnOK");
    // A shown window with graphs 1 to n showing the step log.
    void withGraphs(TfMain &w, int n);
    QString write(const QString &name, const QList<TRec> &recs) { return files->Write(name, CrLf(LogLines(recs))); }

    std::unique_ptr<ScriptedResponder> boxes;
    std::unique_ptr<ScriptedFileDialogs> fileDialogs;
    std::unique_ptr<TestFiles> files;
    QString logPath;
};

void tst_ViewerAdditions::init()
{
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brenmoor"), QStringLiteral("Varlune"))
        .clear();
    TfrmLog::SetLastFolder(QString());
    files = std::make_unique<TestFiles>();
    logPath = write(QStringLiteral("steps.lg2"), StepLog());
    boxes = std::make_unique<ScriptedResponder>();
    fileDialogs = std::make_unique<ScriptedFileDialogs>();
}

void tst_ViewerAdditions::cleanup()
{
    QVERIFY(boxes->Done());
    QVERIFY(fileDialogs->Done());
    fileDialogs.reset();
    boxes.reset();
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_ViewerAdditions::viaDialog(TfMain &w, int slot, const std::function<void()> &trigger, const QString &path,
                                    int row, const char *button)
{
    if (!path.isEmpty())
        fileDialogs->Choose(path);
    auto run = OnNextModal([&](QWidget *dlg) {
        QCOMPARE(dlg, static_cast<QWidget *>(w.SelectDialog(slot)));
        if (!path.isEmpty())
            Click(dlg, "bbtnFile");
        if (row >= 0)
            ClickRow(dlg, row);
        Click(dlg, button);
    });
    trigger();
    QVERIFY(run->Seen);
    QVERIFY(!run->LeftOpen);
}

void tst_ViewerAdditions::withGraphs(TfMain &w, int n)
{
    viaDialog(
        w, 1, [&] { w.Start(); }, logPath);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int slot = 2; slot <= n; ++slot)
        viaDialog(
            w, slot, [&] { w.FindMenuItem(QStringLiteral("menuGraphAdd"))->trigger(); }, logPath);
}

void tst_ViewerAdditions::keysStepRecords_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("box"); // shown instead of a step
    const int shift = int(Qt::ShiftModifier), ctrl = int(Qt::ControlModifier);
    QTest::newRow("Shift+Down: next fish") << 0 << int(Qt::Key_Down) << shift << 3 << QString();
    QTest::newRow("Shift+Up: prior fish") << 4 << int(Qt::Key_Up) << shift << 3 << QString();
    QTest::newRow("Shift+Down past the last fish")
        << 3 << int(Qt::Key_Down) << shift << 3 << "No more fish events to display";
    QTest::newRow("Shift+Up before the first fish") << 0 << int(Qt::Key_Up) << shift << 0 << "At first fish event";
    QTest::newRow("Ctrl+Down: next event") << 1 << int(Qt::Key_Down) << ctrl << 2 << QString();
    QTest::newRow("Ctrl+Up: prior event") << 2 << int(Qt::Key_Up) << ctrl << 1 << QString();
    QTest::newRow("Ctrl+Down at the last") << 4 << int(Qt::Key_Down) << ctrl << 4 << "No more events to display";
    QTest::newRow("End") << 1 << int(Qt::Key_End) << 0 << 4 << QString();
    QTest::newRow("Home") << 3 << int(Qt::Key_Home) << 0 << 0 << QString();
    QTest::newRow("bare Down does nothing") << 1 << int(Qt::Key_Down) << 0 << 1 << QString();
}

void tst_ViewerAdditions::keysStepRecords()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(int, to);
    QFETCH(QString, box);
    TfMain w;
    withGraphs(w, 2);
    TEventGraph *g = w.Graphs(2);
    QVERIFY(g->GoToRecord(from));
    g->MoveCursor(7);
    if (!box.isEmpty())
        boxes->Expect(box);
    QTest::keyClick(&w, Qt::Key(key), Qt::KeyboardModifiers(mods));
    QCOMPARE(g->RecordIndex(), to);
    QCOMPARE(g->ButtonPanel()->RecordLine()->text(), QStringLiteral("Rec %1/5").arg(to + 1));
    QCOMPARE(g->Series(StepLog()[to].Channel)->Event(), g->ShownList()->Event(to));
    QCOMPARE(g->ButtonPanel()->XPos(), 7);
    // Only the selected graph steps.
    QCOMPARE(w.Graphs(1)->RecordIndex(), 0);
}

void tst_ViewerAdditions::keyToolTips()
{
    TButtonPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const struct {
        int Button;
        const char *Text;
    } expected[] = {{0, "Previous Fish Event (Shift+Up)"},
                    {1, "Previous Event (Ctrl+Up)"},
                    {2, "Next Event (Ctrl+Down)"},
                    {3, "Next Fish Event (Shift+Down)"}};
    for (const auto &e : expected) {
        QToolButton *b = panel.Button(e.Button);
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), b->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(b, &help);
        QTRY_COMPARE(QToolTip::text(), QString::fromLatin1(e.Text));
        // The button's own tool tip keeps its text.
        QVERIFY(!b->toolTip().contains(QLatin1Char('(')));
    }
    QVERIFY(TfMain::KeysHelpText().contains(QStringLiteral("Shift+Up, Shift+Down: previous, next fish")));
    TfMain w;
    boxes->Expect(TfMain::KeysHelpText());
    w.FindMenuItem(QStringLiteral("menuHelpKeys"))->trigger();
    QCOMPARE(boxes->Boxes().first().Kind, TMsgDlgType::Information);
}

void tst_ViewerAdditions::goTo_data()
{
    // The graph shows what its controller finds; the parsing's cases are the controller's.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("to"); // -1: the box, and the record stays
    QTest::addColumn<QString>("box");
    QTest::newRow("number") << "3" << 2 << QString();
    QTest::newRow("between two starts") << "01/03/25 10:01:30" << 2 << QString();
    QTest::newRow("a time of the shown day") << "10:03" << 3 << QString();
    QTest::newRow("number beyond") << "99" << -1 << "There is no record 99; the log holds records 1 to 5";
    QTest::newRow("neither") << "tomorrow" << -1
                             << "Type a record number, a date and time as d/m/yy hh:nn[:ss], or a time hh:nn[:ss] "
                                "of the shown day";
}

void tst_ViewerAdditions::goTo()
{
    QFETCH(QString, text);
    QFETCH(int, to);
    QFETCH(QString, box);
    TfMain w;
    withGraphs(w, 1);
    TEventGraph *g = w.Graphs(1);
    QVERIFY(g->GoToRecord(1));
    if (!box.isEmpty())
        boxes->Expect(box);
    QCOMPARE(g->GoTo(text), to >= 0);
    QCOMPARE(g->RecordIndex(), to >= 0 ? to : 1);
    QCOMPARE(g->ButtonPanel()->RecordNo(), (to >= 0 ? to : 1) + 1);
}

void tst_ViewerAdditions::goToFromMenu()
{
    TfMain w;
    withGraphs(w, 2);
    QAction *go1 = w.FindMenuItem(QStringLiteral("menuGrGo1"));
    QVERIFY(go1 && go1->isEnabled());
    QVERIFY(!w.FindMenuItem(QStringLiteral("menuGrGo3"))->isEnabled());
    auto run = OnNextModal([&](QWidget *d) {
        auto *input = qobject_cast<QInputDialog *>(d);
        QVERIFY(input);
        QCOMPARE(input->textValue(), QStringLiteral("1"));
        input->setTextValue(QStringLiteral("4"));
        input->accept();
    });
    go1->trigger();
    QVERIFY(run->Seen);
    QCOMPARE(w.Graphs(1)->RecordIndex(), 3);
    QCOMPARE(w.Graphs(2)->RecordIndex(), 0);
}

void tst_ViewerAdditions::wheelScrolls_data()
{
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<QPoint>("pixels");
    QTest::addColumn<int>("mods");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("by"); // expected change of the scroll position
    // The box is 400 pixels wide: a notch is an eighth of it.
    QTest::newRow("wheel down: later") << QPoint(0, -120) << QPoint() << 0 << 0 << 50;
    QTest::newRow("wheel up: earlier") << QPoint(0, 120) << QPoint() << 0 << 300 << -50;
    QTest::newRow("two notches") << QPoint(0, -240) << QPoint() << 0 << 0 << 100;
    QTest::newRow("Shift and wheel") << QPoint(0, -120) << QPoint() << int(Qt::ShiftModifier) << 0 << 50;
    QTest::newRow("sideways wheel") << QPoint(-120, 0) << QPoint() << 0 << 0 << 50;
    QTest::newRow("touchpad swipe") << QPoint(-60, 0) << QPoint(-37, 0) << 0 << 100 << 37;
    QTest::newRow("stops at the start") << QPoint(0, 120) << QPoint() << 0 << 10 << -10;
}

void tst_ViewerAdditions::wheelScrolls()
{
    QFETCH(QPoint, angle);
    QFETCH(QPoint, pixels);
    QFETCH(int, mods);
    QFETCH(int, from);
    QFETCH(int, by);
    TfrmLogSelect dlg;
    TEventGraph g;
    g.SetFormSelectLog(&dlg);
    g.resize(400 + TButtonPanel::PanelWidth, 300);
    g.show();
    dlg.LoadFile(write(QStringLiteral("long.lg2"), {Fish(1, Ramp(1000, -100, 1))}));
    auto run = OnNextModal([](QWidget *d) { Click(d, "bbtnOK"); });
    g.SelectLog();
    QVERIFY(run->Seen);
    QScrollBar *bar = g.ScrollBox()->horizontalScrollBar();
    QCOMPARE(bar->maximum(), 4000 - 400);
    bar->setValue(from);
    Wheel(g.ScrollBox()->viewport(), QPoint(200, 100), angle, Qt::KeyboardModifiers(mods), pixels);
    QCOMPARE(bar->value(), from + by);
    QCOMPARE(g.GraphImage()->Zoom(), 1.0);
}

void tst_ViewerAdditions::ctrlWheelZoomsAroundMouse()
{
    TfrmLogSelect dlg;
    TEventGraph g;
    g.SetFormSelectLog(&dlg);
    g.resize(400 + TButtonPanel::PanelWidth, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    dlg.LoadFile(write(QStringLiteral("long.lg2"), {Fish(1, Ramp(1000, -100, 1))}));
    auto run = OnNextModal([](QWidget *d) { Click(d, "bbtnOK"); });
    g.SelectLog();
    QVERIFY(run->Seen);
    TGraphImage *img = g.GraphImage();
    const QImage atOne = img->Picture();
    QScrollBar *bar = g.ScrollBox()->horizontalScrollBar();
    bar->setValue(1000);
    g.MoveCursor(300);
    bar->setValue(1000);
    QWidget *viewport = g.ScrollBox()->viewport();
    // The sample position under the mouse, in hundredths.
    auto under = [&](int x) { return (bar->value() + x) * 10000 / img->ScaleWidth(); };
    const int slack = 10000 / img->ScaleWidth() + 1; // a pixel of rounding
    for (const int x : {37, 250}) {
        const int before = under(x);
        for (const auto &[notches, low, high] : {std::tuple{120, 1.2, 1.3}, std::tuple{-120, 1.0, 1.0},
                                                 std::tuple{-120, 0.79, 0.81}, std::tuple{120, 1.0, 1.0}}) {
            Wheel(viewport, QPoint(x, 100), QPoint(0, notches), Qt::ControlModifier);
            QVERIFY(img->Zoom() >= low && img->Zoom() <= high);
            QVERIFY(qAbs(under(x) - before) <= 2 * slack);
        }
        // Passing through the fixed scale stops there exactly.
        QCOMPARE(img->Zoom(), 1.0);
    }
    // The cursor follows the shown scale.
    Wheel(viewport, QPoint(100, 100), QPoint(0, 360), Qt::ControlModifier);
    QCOMPARE(img->CursorX(), img->PosToX(300));
    QCOMPARE(img->PosToX(301) - img->PosToX(1), img->ScaleWidth() * 3);
    // Zoom 1 draws exactly what it drew before any zoom.
    g.ResetZoom();
    g.MoveCursor(1);
    QCOMPARE(img->Picture(), atOne);
}

void tst_ViewerAdditions::zoomLimitsAndReset()
{
    TfMain w;
    withGraphs(w, 1);
    TEventGraph *g = w.Graphs(1);
    viaDialog(
        w, 1, [&] { w.FindMenuItem(QStringLiteral("menuGrChg1"))->trigger(); },
        write(QStringLiteral("long.lg2"), {Fish(2, Ramp(8000, -128, 1))}));
    TGraphImage *img = g->GraphImage();
    const int box = g->ScrollBox()->width();
    QCOMPARE(img->width(), box * 80);
    // Out as far as it goes: the whole trace in the box, several samples a pixel.
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(&w, Qt::Key_Minus);
    QCOMPARE(img->width(), box);
    QVERIFY(img->PosToX(8000) < box);
    QVERIFY(img->PosToX(8000) > box * 8 / 10);
    // In as far as it goes: eight pixels a sample.
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(&w, Qt::Key_Plus);
    QCOMPARE(img->PosToX(1001) - img->PosToX(1), 8000);
    QTest::keyClick(&w, Qt::Key_0);
    QCOMPARE(img->Zoom(), 1.0);
    QCOMPARE(img->width(), box * 80);
    // The zoom stays, clamped, from record to record.
    QTest::keyClick(&w, Qt::Key_Minus);
    viaDialog(
        w, 1, [&] { w.FindMenuItem(QStringLiteral("menuGrChg1"))->trigger(); }, logPath);
    QCOMPARE(img->Zoom(), 1.0); // a 40-sample record cannot be zoomed out
}

void tst_ViewerAdditions::zoomPassingFixedScaleStops_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("to");
    QTest::newRow("out across 1") << 1.5 << 0.5 << 1.0;
    QTest::newRow("in across 1") << 0.6 << 2.0 << 1.0;
    QTest::newRow("out from 1") << 1.0 << 0.5 << 0.5;
    QTest::newRow("in from 1") << 1.0 << 1.5 << 1.5;
    QTest::newRow("out above 1") << 1.8 << 0.75 << 1.35;
    QTest::newRow("in below 1") << 0.4 << 1.5 << 0.6;
}

void tst_ViewerAdditions::zoomPassingFixedScaleStops()
{
    QFETCH(double, from);
    QFETCH(double, factor);
    QFETCH(double, to);
    TfrmLogSelect dlg;
    TEventGraph g;
    g.SetFormSelectLog(&dlg);
    g.resize(400 + TButtonPanel::PanelWidth, 300);
    g.show();
    dlg.LoadFile(write(QStringLiteral("long.lg2"), {Fish(1, Ramp(1000, -100, 1))}));
    auto run = OnNextModal([](QWidget *d) { Click(d, "bbtnOK"); });
    g.SelectLog();
    QVERIFY(run->Seen);
    TGraphImage *img = g.GraphImage();
    QVERIFY(img->MinZoom() < 0.4 && img->MaxZoom() > 1.8);
    QCOMPARE(img->SetZoom(from), from);
    g.ZoomBy(factor, 10);
    QVERIFY2(qAbs(img->Zoom() - to) < 1e-9, qPrintable(QString::number(img->Zoom())));
}

void tst_ViewerAdditions::zoomedOutPartsMatchWhole()
{
    // Zoomed out, the trace is filled column by column: any exposed part must show what
    // the whole picture has there, and the line has no gaps.
    TfrmLogSelect dlg;
    TEventGraph g;
    g.SetFormSelectLog(&dlg);
    g.resize(400 + TButtonPanel::PanelWidth, 300);
    g.show();
    QVector<int> zigzag;
    for (int i = 0; i < 3000; ++i)
        zigzag << (i % 40 < 20 ? -100 + 10 * (i % 20) : 100 - 10 * (i % 20));
    dlg.LoadFile(write(QStringLiteral("zigzag.lg2"), {Fish(3, zigzag)}));
    auto run = OnNextModal([](QWidget *d) { Click(d, "bbtnOK"); });
    g.SelectLog();
    QVERIFY(run->Seen);
    g.ZoomBy(0.05, 0);
    TGraphImage *img = g.GraphImage();
    QVERIFY(img->ScaleWidth() < 100);
    const QImage whole = img->Picture();
    for (const QRect &part :
         {QRect(0, 0, 37, 300), QRect(37, 10, 91, 200), QRect(128, 0, 1, 300), QRect(250, 100, 150, 150)})
        QCOMPARE(img->Picture(part), whole.copy(part & whole.rect()));
    const TColor c = TGraphImage::ChannelColour(3);
    const QRgb green = qRgb(c.R, c.G, c.B);
    const int lastX = img->PosToX(3000);
    for (int x = 1; x < lastX; ++x)
        QVERIFY2(CountColour(whole, QRect(x, 0, 1, whole.height()), green) > 0, qPrintable(QString::number(x)));
    QCOMPARE(CountColour(whole, QRect(lastX + 3, 0, 1, whole.height()), green), 0);
}

void tst_ViewerAdditions::paperKeepsFixedScale()
{
    TfrmLogSelect dlg;
    TEventGraph g;
    g.SetFormSelectLog(&dlg);
    g.resize(400 + TButtonPanel::PanelWidth, 300);
    g.show();
    dlg.LoadFile(write(QStringLiteral("long.lg2"), {Fish(1, Ramp(300, -100, 1))}));
    auto run = OnNextModal([](QWidget *d) { Click(d, "bbtnOK"); });
    g.SelectLog();
    QVERIFY(run->Seen);
    auto paper = [&] {
        QImage page(1200, 800, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        g.GraphImage()->SetPrintRect(100, 100, 1000, 600);
        g.GraphImage()->DrawToCanvas(p);
        return page;
    };
    const QImage fixed = paper();
    g.ZoomBy(3.0, 10);
    QCOMPARE(g.GraphImage()->Zoom(), g.GraphImage()->MaxZoom());
    QCOMPARE(paper(), fixed);
}

void tst_ViewerAdditions::gridStep_data()
{
    QTest::addColumn<int>("scaleWidth");
    QTest::addColumn<int>("labelWidth");
    QTest::addColumn<int>("step");
    // 12.5 positions a half second: scaleWidth / 8 pixels.
    QTest::newRow("fixed scale in a wide box") << 540 << 25 << 1;
    QTest::newRow("just room") << 264 << 25 << 1;
    QTest::newRow("just too little") << 263 << 25 << 2;
    QTest::newRow("a tenth") << 54 << 25 << 10;
    QTest::newRow("whole 8000-sample trace") << 7 << 25 << 40;
    QTest::newRow("zoomed in") << 4000 << 25 << 1;
}

void tst_ViewerAdditions::gridStep()
{
    QFETCH(int, scaleWidth);
    QFETCH(int, labelWidth);
    QFETCH(int, step);
    QCOMPARE(GraphMath::GridStep(scaleWidth, labelWidth), step);
}

void tst_ViewerAdditions::silencedLoadSummary_data()
{
    QTest::addColumn<bool>("tick");
    QTest::newRow("ticked") << true;
    QTest::newRow("left alone") << false;
}

void tst_ViewerAdditions::silencedLoadSummary()
{
    QFETCH(bool, tick);
    QList<QByteArray> lines = LogLines({Fish(1, {1, 2, 3})});
    for (int i = 0; i < 50; ++i)
        lines << StartRecord(QStringLiteral("3%1/02/25 10:00:00").arg(i % 2).toLatin1().constData(), 1, 'U');
    lines << LogLines({Fish(2, {4, 5})});
    const QString path = files->Write(QStringLiteral("fifty.lg2"), CrLf(lines));
    const QString first = QStringLiteral("Invalid date format in event %1 at line 4")
                              .arg(QString::fromLatin1(StartRecord("30/02/25 10:00:00", 1, 'U')));
    boxes->Expect(first, mrOk, tick);
    const QString listPath = files->Path(QStringLiteral("skipped.txt"));
    if (tick) {
        boxes->Expect(QStringLiteral("50 records were skipped, from line 4 on"), mrExtra);
    } else {
        boxes->AllowAny();
    }
    TfMain w;
    fileDialogs->Choose(path);
    if (tick)
        fileDialogs->Choose(listPath);
    auto run = OnNextModal([&](QWidget *d) {
        Click(d, "bbtnFile");
        Click(d, "bbtnOK");
    });
    w.Start();
    QVERIFY(run->Seen);
    QCOMPARE(w.Graphs(1)->EventList()->Count(), 2);
    if (!tick) {
        QCOMPARE(boxes->Boxes().size(), 50);
        QVERIFY(!QFile::exists(listPath));
        return;
    }
    QCOMPARE(boxes->Boxes().size(), 2);
    QCOMPARE(boxes->Boxes()[0].CheckBoxText, QStringLiteral("Do not show again during this load"));
    QCOMPARE(boxes->Boxes()[1].ExtraButton, QStringLiteral("&Save List..."));
    const TFileDialogRequest save = fileDialogs->Requests().last();
    QCOMPARE(save.Kind, TFileDialogRequest::Kind::Save);
    QCOMPARE(QFileInfo(save.InitialName).fileName(), QStringLiteral("fifty-skipped.txt"));
    const QList<QByteArray> saved = ReadAll(listPath).split('\n');
    QCOMPARE(saved.size(), 51); // and the last line feed
    QCOMPARE(saved[0], "Line 4: " + first.toLatin1());
    QVERIFY(saved[49].startsWith("Line 53: Invalid date format in event S 31/02/25 10:00:00"));
}

void tst_ViewerAdditions::readPastFromDialog()
{
    QList<QByteArray> lines = LogLines({Fish(1, {1, 2, 3}), Fish(2, {4})});
    lines.insert(3, QByteArray("\x07\x07noise"));
    lines << LogLines({PlainEvent(3, {9, 9}), Fish(4, {8})});
    const QString path = files->Write(QStringLiteral("noisy.lg2"), CrLf(lines));
    TfMain w;
    fileDialogs->Choose(path);
    // Read past, the line is reported as a bad start record is.
    boxes->Expect(QStringLiteral("Invalid file format: \x07 found in col 1 in line 4"));
    QString failure;
    auto run = OnNextModal([&](QWidget *d) {
        auto *dlg = static_cast<TfrmLogSelect *>(d);
        QVERIFY(Child<QPushButton>(d, "bbtnReadPast")->isHidden());
        try {
            dlg->bbtnFileClick();
        } catch (const Exception &e) {
            failure = e.Message();
        }
        QCOMPARE(dlg->EventListModel()->Count(), 1);
        QVERIFY(!Child<QPushButton>(d, "bbtnReadPast")->isHidden());
        Click(d, "bbtnReadPast");
        QCOMPARE(dlg->EventListModel()->Count(), 4);
        QVERIFY(Child<QPushButton>(d, "bbtnReadPast")->isHidden());
        ClickRow(d, 3);
        Click(d, "bbtnOK");
    });
    w.Start();
    QVERIFY(run->Seen);
    QCOMPARE(failure, QStringLiteral("Invalid file format: \x07 found in col 1 in line 4"));
    QCOMPARE(w.Graphs(1)->RecordIndex(), 3);
    QCOMPARE(w.Graphs(1)->Series(4)->NumPoints(), 1);
    QCOMPARE(w.Graphs(1)->EventList()->SkippedLines().size(), 1);
    // The next plain load is plain again.
    QVERIFY_THROWS_EXCEPTION(EInvalidFileFormat, w.SelectDialog(1)->LoadFile(path));
}

void tst_ViewerAdditions::selectedGraphTinted()
{
    TfMain w;
    withGraphs(w, 2);
    TButtonPanel *p1 = w.Graphs(1)->ButtonPanel(), *p2 = w.Graphs(2)->ButtonPanel();
    QVERIFY(!p1->Highlighted());
    QVERIFY(p2->Highlighted());
    // A spot of the panel free of buttons and lines.
    const QPoint spot(TButtonPanel::PanelWidth - 3, 2);
    // The graph added last is also the current one, with the deeper tint.
    QCOMPARE(p2->grab().toImage().pixel(spot), TButtonPanel::CurrentColour().rgb());
    QVERIFY(p1->grab().toImage().pixel(spot) != TButtonPanel::HighlightColour().rgb());
    QVERIFY(p1->grab().toImage().pixel(spot) != TButtonPanel::CurrentColour().rgb());
    QTest::mouseClick(w.Graphs(1)->GraphImage(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(p1->Highlighted());
    QVERIFY(!p2->Highlighted());
    QCOMPARE(w.CurrentGraph(), w.Graphs(1));
    QCOMPARE(p1->grab().toImage().pixel(spot), TButtonPanel::CurrentColour().rgb());
    // A button of a panel makes its graph selected and current as well.
    QTest::mouseClick(p2->Button(3), Qt::LeftButton);
    QVERIFY(p2->Highlighted() && !p1->Highlighted());
    QCOMPARE(w.CurrentGraph(), w.Graphs(2));
}

void tst_ViewerAdditions::labelBlockAtBothEnds()
{
    // One trace of three pieces: 3 samples, 245, then 2 at the very end.
    QList<QByteArray> lines{StartRecord("01/03/25 10:00:07", 1, 'U')};
    lines << DataLines(1, Constant(3, 10)) << StartRecord("01/03/25 10:00:08", 1, 'U')
          << DataLines(1, Constant(245, 20)) << StartRecord("01/03/25 10:00:18", 1, 'E')
          << DataLines(1, Constant(2, 30)) << "F 1";
    TfrmLogSelect dlg;
    TEventGraph g;
    g.SetFormSelectLog(&dlg);
    g.resize(400 + TButtonPanel::PanelWidth, 300);
    g.show();
    dlg.LoadFile(files->Write(QStringLiteral("pieces.lg2"), CrLf(lines)));
    auto run = OnNextModal([](QWidget *d) { Click(d, "bbtnOK"); });
    g.SelectLog();
    QVERIFY(run->Seen);
    TGraphImage *img = g.GraphImage();
    QCOMPARE(img->width(), 400 * 250 / 100);
    QImage pic = img->Picture();

    // Every pixel of text drawn on its own at (x, y) is ink in the picture there.
    const QFontMetrics fm(img->font());
    auto drawnAt = [&](const QString &text, int x, int y) {
        QImage t(fm.horizontalAdvance(text) + 2, fm.height(), QImage::Format_RGB32);
        t.fill(Qt::white);
        QPainter p(&t);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(img->font());
        p.drawText(0, fm.ascent(), text);
        p.end();
        int inked = 0;
        for (int ty = 0; ty < t.height(); ++ty)
            for (int tx = 0; tx < t.width(); ++tx)
                if (t.pixel(tx, ty) != qRgb(255, 255, 255)) {
                    ++inked;
                    if (!pic.rect().contains(x + tx, y + ty) || pic.pixel(x + tx, y + ty) == qRgb(255, 255, 255))
                        return false;
                }
        return inked > 20;
    };
    const TFormatSettings &fmt = DisplayFormat();
    const TEventList *list = g.ShownList();
    auto line1 = [&](int i) {
        return FormatDateTime(list->Event(i)->StartTime(), fmt.DateSeparator, fmt.TimeSeparator)
               + QStringLiteral(" Rec:%1").arg(i + 1);
    };
    const int top = img->height() / 4, h = fm.height();
    const int w = img->width();
    // The first piece, 3 samples at the left end: moved inward, clear of the level scale
    // at the left edge.
    const int inward = fm.horizontalAdvance(QStringLiteral("-96")) + 4 + h / 3;
    QVERIFY(drawnAt(line1(0), inward, top));
    QVERIFY(drawnAt(QStringLiteral("Ch1 Up Fish"), inward, top + h));
    // The last, 2 samples at the right end: ends at the picture's right edge.
    QVERIFY(drawnAt(line1(2), w - fm.horizontalAdvance(line1(2)), top));
    QVERIFY(drawnAt(QStringLiteral("Ch1   Event"), w - fm.horizontalAdvance(QStringLiteral("Ch1   Event")), top + h));
    // The middle piece's centre lies beyond the view (0 to 400): its block is held at the
    // view's right edge, so the call can be read without scrolling.
    const int b1 = fm.horizontalAdvance(line1(1)), b2 = fm.horizontalAdvance(QStringLiteral("Ch1 Up Fish"));
    const int block = std::max(b1, b2);
    QVERIFY(drawnAt(line1(1), 400 - block + (block - b1) / 2, top));
    // Scrolled so that its centre is in view: centred over its span as designed.
    g.ScrollBox()->horizontalScrollBar()->setValue(300);
    pic = img->Picture();
    // Its span: from its first sample (position 4) to its last (248).
    const int left = img->PosToX(4), span = img->PosToX(248) - left;
    QVERIFY(drawnAt(line1(1), left + (span - b1) / 2, top));
}

void tst_ViewerAdditions::fourGraphsFitDesignedWindow()
{
    TfMain w;
    withGraphs(w, 4);
    auto check = [&] {
        for (int n = 1; n <= 4; ++n) {
            TButtonPanel *p = w.Graphs(n)->ButtonPanel();
            QList<QRect> parts;
            for (int i = 0; i < 8; ++i)
                parts << p->Button(i)->geometry();
            for (QLabel *l : {p->XLine(), p->YLine(), p->FileLine(), p->RecordLine()})
                parts << l->geometry();
            for (qsizetype i = 0; i < parts.size(); ++i) {
                QVERIFY2(p->rect().contains(parts[i]), qPrintable(QStringLiteral("graph %1 part %2").arg(n).arg(i)));
                for (qsizetype j = i + 1; j < parts.size(); ++j)
                    QVERIFY2(!parts[i].intersects(parts[j]),
                             qPrintable(QStringLiteral("graph %1 parts %2 and %3").arg(n).arg(i).arg(j)));
            }
        }
    };
    QVERIFY(w.Graphs(4)->height() < TButtonPanel::CompactBelow);
    check();
    // The smallest window the user can make keeps it so.
    w.resize(w.minimumSize());
    QTRY_COMPARE(w.size(), w.minimumSize());
    check();
    QVERIFY(w.Graphs(4)->height() >= TButtonPanel::CompactHeight);
}

void tst_ViewerAdditions::sixDigitRecordLine()
{
    TButtonPanel panel;
    panel.SetCompactWhenShort(true);
    panel.resize(100, 300);
    panel.SetRecordNo(299999);
    panel.SetTotalRecords(300000);
    panel.SetXPos(8000);
    panel.SetYPos(-128);
    QCOMPARE(panel.RecordLine()->text(), QStringLiteral("Rec 299999/300000"));
    for (QLabel *l : {panel.RecordLine(), panel.XLine(), panel.YLine()})
        QVERIFY(l->geometry().right() < panel.width());
}

void tst_ViewerAdditions::pathElision()
{
    TfInfoFile d;
    const QFont font = d.font();
    const QFontMetrics fm(font);
    const QString name = QStringLiteral("river-season-2026.lg2");
    QString path = QStringLiteral("/data");
    while (fm.horizontalAdvance(path) < 3 * 217)
        path += QStringLiteral("/station");
    path += QLatin1Char('/') + name;
    // Broken as designed, the file name would be cut off on the second line.
    QVERIFY(fm.horizontalAdvance(TfInfoFile::BreakFileName(path, font, 217).section(QChar(13), 1)) > 217);

    const QString shown = TfInfoFile::ShownFileName(path, font, 217);
    const QStringList two = shown.split(QChar(13));
    QCOMPARE(two.size(), 2);
    QVERIFY(path.startsWith(two[0]));
    QVERIFY(fm.horizontalAdvance(two[0]) <= 217);
    QVERIFY(fm.horizontalAdvance(two[1]) <= 217);
    QVERIFY(two[1].endsWith(QLatin1Char('/') + name));
    QVERIFY(two[1].startsWith(QChar(0x2026)));

    // A path that fits two lines shows as designed.
    const QString shortPath = QStringLiteral("/data/") + name;
    QCOMPARE(TfInfoFile::ShownFileName(shortPath, font, 217), TfInfoFile::BreakFileName(shortPath, font, 217));

    TEventList list;
    list.SetFilename(path);
    d.Fill(&list, 0);
    auto *label = d.findChild<QLabel *>(QStringLiteral("labFileName"));
    QCOMPARE(label->toolTip(), path);
    QVERIFY(label->text().endsWith(name));
}

void tst_ViewerAdditions::cancelKeepsShownRecord()
{
    TfMain w;
    withGraphs(w, 1);
    TEventGraph *g = w.Graphs(1);
    QVERIFY(g->GoToRecord(2));
    g->MoveCursor(9);
    const QString other = write(QStringLiteral("other.lg2"), {Fish(4, {7, 8, 9}), PlainEvent(2, {-5})});
    viaDialog(
        w, 1, [&] { w.FindMenuItem(QStringLiteral("menuGrChg1"))->trigger(); }, other, -1, "bbtnCancel");
    // The dialog holds the new file; the graph still shows the earlier one.
    QCOMPARE(g->EventList()->Filename(), other);
    QCOMPARE(g->EventList()->Count(), 2);
    QCOMPARE(g->ShownList()->Filename(), logPath);
    QCOMPARE(g->RecordIndex(), 2);
    QCOMPARE(g->ButtonPanel()->Filename(), logPath);
    QCOMPARE(g->ButtonPanel()->RecordLine()->text(), QStringLiteral("Rec 3/5"));
    QCOMPARE(g->ButtonPanel()->XPos(), 9);
    QCOMPARE(g->Series(1)->Event(), g->ShownList()->Event(2));
    // Redraws and steps read the shown file.
    g->resize(g->width() - 10, g->height());
    QCOMPARE(g->Series(1)->NumPoints(), 40);
    QTest::keyClick(&w, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(g->RecordIndex(), 3);

    // Confirming without another load takes the dialog's file.
    viaDialog(
        w, 1, [&] { w.FindMenuItem(QStringLiteral("menuGrChg1"))->trigger(); }, QString(), 1);
    QCOMPARE(g->ShownList(), g->EventList());
    QCOMPARE(g->RecordIndex(), 1);
    QCOMPARE(g->ButtonPanel()->RecordLine()->text(), QStringLiteral("Rec 2/2"));
    QCOMPARE(g->Series(2)->Event(), g->EventList()->Event(1));
}

void tst_ViewerAdditions::dialogEnlarges()
{
    TfMain w;
    withGraphs(w, 1);
    TfrmLogSelect *dlg = w.SelectDialog(1);
    QCOMPARE(dlg->size(), QSize(430, 274));
    QCOMPARE(dlg->minimumSize(), QSize(430, 274));
    auto *list = dlg->findChild<QListView *>(QStringLiteral("lbLogs"));
    auto run = OnNextModal([&](QWidget *d) {
        d->resize(530, 354);
        QTRY_COMPARE(d->size(), QSize(530, 354));
        QCOMPARE(list->geometry(), QRect(16, 88, 405, 257));
        QCOMPARE(Child(d, "bbtnOK")->geometry(), QRect(436, 88, 89, 33));
        QCOMPARE(Child(d, "bbtnFile")->geometry(), QRect(436, 8, 89, 33));
        QCOMPARE(Child(d, "SpinEdit1")->geometry(), QRect(444, 320, 81, 23));
        QCOMPARE(Child(d, "eFileName")->width(), 373);
        Click(d, "bbtnCancel");
    });
    w.FindMenuItem(QStringLiteral("menuGrChg1"))->trigger();
    QVERIFY(run->Seen);
    // The next showing keeps the size.
    auto again = OnNextModal([&](QWidget *d) {
        QCOMPARE(d->size(), QSize(530, 354));
        Click(d, "bbtnCancel");
    });
    w.FindMenuItem(QStringLiteral("menuGrChg1"))->trigger();
    QVERIFY(again->Seen);
}

void tst_ViewerAdditions::exportsOnGraphMenu()
{
    TfMain w;
    QAction *ascii = w.FindMenuItem(QStringLiteral("menuGrAsc1"));
    QAction *kvr = w.FindMenuItem(QStringLiteral("menuGrKvr1"));
    QVERIFY(ascii && kvr);
    QVERIFY(!ascii->isEnabled() && !kvr->isEnabled());
    withGraphs(w, 1);
    QVERIFY(ascii->isEnabled() && kvr->isEnabled());
    QVERIFY(!w.FindMenuItem(QStringLiteral("menuGrKvr2"))->isEnabled());
    TEventGraph *g = w.Graphs(1);
    QVERIFY(g->GoToRecord(2));
    // Each format proposes a name of its own, so the two never append into one file.
    const QString a = files->Path(QStringLiteral("a.dat")), k = files->Path(QStringLiteral("k.dat"));
    fileDialogs->Choose(a);
    ascii->trigger();
    QCOMPARE(QFileInfo(fileDialogs->Requests().last().InitialName).fileName(), QStringLiteral("steps_3_ascii.dat"));
    fileDialogs->Choose(k);
    kvr->trigger();
    QCOMPARE(QFileInfo(fileDialogs->Requests().last().InitialName).fileName(), QStringLiteral("steps_3_kvr.dat"));
    QCOMPARE(ReadAll(a).count('\n'), 40);
    QCOMPARE(ReadAll(k).count('\n'), 1);
    QCOMPARE(ReadAll(k).size(), 2 * 40 + 2); // two characters a sample, one line
}

void tst_ViewerAdditions::highContrastTraces()
{
    // WCAG's contrast of a colour against white: (1.05) / (L + 0.05).
    auto contrast = [](const TColor &c) {
        auto lin = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        const double l = 0.2126 * lin(c.R) + 0.7152 * lin(c.G) + 0.0722 * lin(c.B);
        return 1.05 / (l + 0.05);
    };
    // The designed yellow is what the palette is for; every colour of the palette reads.
    QVERIFY(contrast(TGraphImage::ChannelColour(4)) < 1.5);
    for (int n = 1; n <= 4; ++n)
        QVERIFY2(contrast(TGraphImage::HighContrastColour(n)) >= 4.0, qPrintable(QString::number(n)));
    {
        TfMain w;
        QAction *item = w.FindMenuItem(QStringLiteral("menuViewHighContrast"));
        QVERIFY(item && item->isCheckable());
        item->setChecked(false);
        withGraphs(w, 1);
        TEventGraph *g = w.Graphs(1);
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(g->Series(n)->GraphColour(), TGraphImage::ChannelColour(n));
        item->setChecked(true);
        for (int m = 1; m <= 4; ++m)
            for (int n = 1; n <= 4; ++n)
                QCOMPARE(w.Graphs(m)->Series(n)->GraphColour(), TGraphImage::HighContrastColour(n));
    }
    // Kept for the next run; and back to the designed colours.
    TfMain again;
    QAction *item = again.FindMenuItem(QStringLiteral("menuViewHighContrast"));
    QVERIFY(item->isChecked());
    QCOMPARE(again.Graphs(2)->Series(4)->GraphColour(), TGraphImage::HighContrastColour(4));
    item->setChecked(false);
    QCOMPARE(again.Graphs(2)->Series(4)->GraphColour(), TGraphImage::ChannelColour(4));
}

void tst_ViewerAdditions::exportProposesName()
{
    TfMain w;
    withGraphs(w, 1);
    TEventGraph *g = w.Graphs(1);
    QVERIFY(g->GoToRecord(2));
    const QString out = files->Path(QStringLiteral("out.dat"));
    fileDialogs->Choose(out);
    g->SaveTrace(g->SaveAsciiItem());
    const TFileDialogRequest r = fileDialogs->Requests().last();
    QCOMPARE(r.Kind, TFileDialogRequest::Kind::Save);
    QCOMPARE(r.InitialName, QFileInfo(logPath).absoluteDir().filePath(QStringLiteral("steps_3_ascii.dat")));
    QCOMPARE(ReadAll(out).count('\n'), 40);
}

void tst_ViewerAdditions::statusShowsCursorClock()
{
    TfMain w;
    withGraphs(w, 2);
    QLabel *status = w.CursorTimeLabel();
    QCOMPARE(status->parentWidget(), static_cast<QWidget *>(w.StatusBar1()));
    const TFormatSettings &fmt = DisplayFormat();
    auto at = [&](const char *when, const char *hundredths) {
        TDateTime t = 0;
        TryParseFixedDateTime(when, 17, t, CurrentYear());
        return QStringLiteral("Cursor at ") + FormatDateTime(t, fmt.DateSeparator, fmt.TimeSeparator)
               + fmt.DecimalSeparator + QLatin1String(hundredths);
    };
    QCOMPARE(status->text(), at("01/03/25 10:00:07", "04"));
    w.Graphs(2)->MoveCursor(30);
    QCOMPARE(status->text(), at("01/03/25 10:00:08", "20"));
    QVERIFY(w.Graphs(2)->GoToRecord(3));
    QCOMPARE(status->text(), at("01/03/25 10:03:08", "20"));
    // The graph that is not selected does not write there.
    w.Graphs(1)->MoveCursor(25);
    QCOMPARE(status->text(), at("01/03/25 10:03:08", "20"));
    QTest::mouseClick(w.Graphs(1)->GraphImage(), Qt::LeftButton, {}, QPoint(0, 20));
    QCOMPARE(status->text(), at("01/03/25 10:00:07", "04"));
}

void tst_ViewerAdditions::addDisabledWithFourGraphs()
{
    TfMain w;
    withGraphs(w, 3);
    QAction *add = w.FindMenuItem(QStringLiteral("menuGraphAdd"));
    QVERIFY(add->isEnabled());
    viaDialog(
        w, 4, [&] { add->trigger(); }, logPath);
    QVERIFY(!add->isEnabled());
    w.FindMenuItem(QStringLiteral("menuGrRem2"))->trigger();
    QVERIFY(add->isEnabled());
}

void tst_ViewerAdditions::openDialogStartsInLastFolder()
{
    QDir(files->Path(QStringLiteral("."))).mkdir(QStringLiteral("elsewhere"));
    const QString there = files->Write(QStringLiteral("elsewhere/far.lg2"), CrLf(LogLines(StepLog())));
    TfMain w;
    withGraphs(w, 1);
    viaDialog(
        w, 1, [&] { w.FindMenuItem(QStringLiteral("menuGrChg1"))->trigger(); }, there);
    viaDialog(
        w, 2, [&] { w.FindMenuItem(QStringLiteral("menuGraphAdd"))->trigger(); }, logPath);
    const TFileDialogRequest r = fileDialogs->Requests().last();
    QCOMPARE(r.Kind, TFileDialogRequest::Kind::Open);
    QCOMPARE(r.InitialDir, QFileInfo(there).absolutePath());
    // Graph 1's dialog, which held a file of the other folder, starts in the newest one.
    viaDialog(
        w, 1, [&] { w.FindMenuItem(QStringLiteral("menuGrChg1"))->trigger(); }, there);
    QCOMPARE(fileDialogs->Requests().last().InitialDir, QFileInfo(logPath).absolutePath());
    QVERIFY(fileDialogs->Requests().last().InitialName.isEmpty());
}

void tst_ViewerAdditions::recentLogs()
{
    const QString second = write(QStringLiteral("second&log.lg2"), {Fish(2, {1, 2})});
    {
        TfMain w;
        QVERIFY(!w.FindMenuItem(QStringLiteral("menuFileRecent1"))->isVisible());
        withGraphs(w, 1);
        viaDialog(
            w, 1, [&] { w.FindMenuItem(QStringLiteral("menuGrChg1"))->trigger(); }, second);
        QCOMPARE(w.RecentLogs(), QStringList({second, logPath}));
    }
    // Kept between runs.
    TfMain w;
    QCOMPARE(w.RecentLogs(), QStringList({second, logPath}));
    QAction *r1 = w.FindMenuItem(QStringLiteral("menuFileRecent1"));
    QAction *r2 = w.FindMenuItem(QStringLiteral("menuFileRecent2"));
    QVERIFY(r1->isVisible());
    QCOMPARE(r1->text(), QStringLiteral("&1 second&&log.lg2"));
    QCOMPARE(r2->text(), QStringLiteral("&2 steps.lg2"));
    QVERIFY(!w.FindMenuItem(QStringLiteral("menuFileRecent3"))->isVisible());
    // Opening one loads it in a graph's dialog.
    auto run = OnNextModal([&](QWidget *d) {
        QCOMPARE(d, static_cast<QWidget *>(w.SelectDialog(1)));
        QCOMPARE(Child<QLineEdit>(d, "eFileName")->text(), logPath);
        Click(d, "bbtnOK");
    });
    r2->trigger();
    QVERIFY(run->Seen);
    QVERIFY(w.Graphs(1)->isVisibleTo(w.centralWidget()));
    QCOMPARE(w.Graphs(1)->ShownList()->Count(), 5);
    QCOMPARE(w.RecentLogs().first(), logPath);
}

void tst_ViewerAdditions::dropOpensLogInDialog()
{
    TfMain w;
    withGraphs(w, 2);
    const QString dropped = write(QStringLiteral("dropped.lg2"), {Fish(3, {1, 2, 3}), Fish(3, {4})});
    auto run = OnNextModal([&](QWidget *d) {
        QCOMPARE(d, static_cast<QWidget *>(w.SelectDialog(1)));
        QCOMPARE(Child<QLineEdit>(d, "eFileName")->text(), dropped);
        QCOMPARE(Child<QListView>(d, "lbLogs")->model()->rowCount(), 2);
        ClickRow(d, 1);
        Click(d, "bbtnOK");
    });
    w.Graphs(1)->DropFile(dropped);
    QVERIFY(run->Seen);
    QCOMPARE(w.Graphs(1)->RecordIndex(), 1);
    QCOMPARE(w.Graphs(1)->ShownList()->Filename(), dropped);
    QCOMPARE(w.Graphs(2)->ShownList()->Filename(), logPath);
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    tst_ViewerAdditions test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ViewerAdditions.moc"
