#include "viewer/EventGraph.h"

#include "dialogs/LogSelect.h"
#include "dialogs/infoFile.h"
#include "platform/Application.h"
#include "platform/FormatSettings.h"
#include "platform/Guard.h"
#include "platform/Printer.h"
#include "support/GuiTestSupport.h"
#include "support/ViewerFixture.h"
#include "viewer/ButtonPanel.h"
#include "viewer/GraphImage.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>
#include <unistd.h>

namespace {
const QRgb White = qRgb(255, 255, 255);

enum PanelButton {
    PriorFishButton,
    PriorEventButton,
    NextEventButton,
    NextFishButton,
    LoadButton,
    RemoveButton,
    PrintButton,
    HelpButton
};

// Fish, event, dummy, fish, event: the plain steps reach all, the fish steps only 0 and 3.
const QVector<int> Trace0{10, 20, 30, 40, 50, 60, 70};
QList<TRec> StepLog()
{
    return {Fish(1, Trace0), PlainEvent(2, {1, 2, 3}), DummyEvent(1, {5, 5}), Fish(3, {0, 1, -1}),
            PlainEvent(1, Ramp(30, -60, 4))};
}

// A graph with its own Select Log File dialog, as a slot of the main window has them.
// The picture's box is 400 pixels wide, so XToPos(x) is x / 4 + 1.
struct GraphRig {
    TfrmLogSelect dlg;
    TEventGraph g;
    QStringList fired;
    GraphRig()
    {
        g.SetFormSelectLog(&dlg);
        g.resize(400 + TButtonPanel::PanelWidth, 300);
        g.OnAddGraph = [this](QObject *s) { fired << (s == &g ? "add" : "add?"); };
        g.OnRemoveGraph = [this](QObject *s) { fired << (s == &g ? "remove" : "remove?"); };
        g.OnSelectGraph = [this](QObject *s) { fired << (s == &g ? "select" : "select?"); };
    }
    TButtonPanel *panel() { return g.ButtonPanel(); }
    TGraphImage *image() { return g.GraphImage(); }
    void press(int button) { QTest::mouseClick(panel()->Button(button), Qt::LeftButton); }
    int selectedSeries()
    {
        int n = 0;
        for (int i = 1; i <= 4; ++i)
            if (g.Series(i)->IsSelected())
                n = n ? -1 : i;
        return n; // -1: more than one
    }
    bool pictureBlank() { return CountNot(image()->Picture(), image()->rect(), White) == 0; }
    // Pixels of channel n's colour outside the cursor mark (which inverts what is under it).
    int traceColour(int n)
    {
        const TColor c = TGraphImage::ChannelColour(n);
        const QImage pic = image()->Picture();
        const QRect mark(image()->CursorX() - 6, image()->CursorY() - 6, 13, 13);
        const QRgb rgb = qRgb(c.R, c.G, c.B);
        return CountColour(pic, pic.rect(), rgb) - (image()->CursorX() >= 0 ? CountColour(pic, mark, rgb) : 0);
    }
    bool noTrace()
    {
        for (int n = 1; n <= 4; ++n)
            if (traceColour(n))
                return false;
        return true;
    }
};

} // namespace

class tst_EventGraph : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void construction();
    void addGraph_data();
    void addGraph();
    void cancelledChangeKeepsRecord();
    void removeKeepsStateForNextAdd();
    void reloadThenCancel_data();
    void reloadThenCancel();
    void recordSteps_data();
    void recordSteps();
    void cursorKeys_data();
    void cursorKeys();
    void cursorCarriesOverClamped();
    void recordWithoutSamples();
    void channelSelectsItsSeries_data();
    void channelSelectsItsSeries();
    void exportFormats_data();
    void exportFormats();
    void exportAppends();
    void exportOntoItsOwnLogRefused_data();
    void exportOntoItsOwnLogRefused();
    void exportWithoutRecord_data();
    void exportWithoutRecord();
    void exportCancelledOrFailing();
    void mouseDown_data();
    void mouseDown();
    void printGraph_data();
    void printGraph();
    void printRecordIntoRectangle();
    void fileInformation();
    void resizeRedrawsAndKeepsCursor();
    void logCutAfterLoad();

private:
    // Shows the dialog through call, loads path with its File button when one is given,
    // clicks row when it is not negative, and presses button. Returns call's result.
    int drive(GraphRig &r, const std::function<int()> &call, const QString &path, int row, const char *button);
    void open(GraphRig &r, const QList<TRec> &recs, int row = 0);
    QString write(const QString &name, const QList<TRec> &recs) { return files().Write(name, CrLf(LogLines(recs))); }
    // Exports through the picture's popup menu into path.
    void exportVia(GraphRig &r, QAction *(TEventGraph::*item)() const, const QString &path);

    std::unique_ptr<ModalWatchdog> watchdog;
    std::unique_ptr<ScriptedResponder> boxes;
    std::unique_ptr<ScriptedFileDialogs> fileDialogs;
    std::unique_ptr<ScriptedPrintDialog> printDialog;
    std::unique_ptr<TestFiles> fresh;
    TestFiles &files() { return *fresh; }
};

void tst_EventGraph::init()
{
    watchdog = std::make_unique<ModalWatchdog>();
    fresh = std::make_unique<TestFiles>();
    boxes = std::make_unique<ScriptedResponder>();
    fileDialogs = std::make_unique<ScriptedFileDialogs>();
    printDialog = std::make_unique<ScriptedPrintDialog>();
}

void tst_EventGraph::cleanup()
{
    const QStringList leftOpen = watchdog->Closed();
    watchdog.reset();
    QVERIFY2(leftOpen.isEmpty(), qPrintable(QStringLiteral("left open: ") + leftOpen.join(QStringLiteral(", "))));
    QVERIFY(boxes->Done());
    QVERIFY(fileDialogs->Done());
    QVERIFY(printDialog->Done());
    printDialog.reset();
    fileDialogs.reset();
    boxes.reset();
    Printer().SetOutputFileName(QString());
    QVERIFY(!QApplication::activeModalWidget());
}

int tst_EventGraph::drive(GraphRig &r, const std::function<int()> &call, const QString &path, int row,
                          const char *button)
{
    if (!path.isEmpty())
        fileDialogs->Choose(path);
    auto run = OnNextModal([&](QWidget *w) {
        QCOMPARE(w, &r.dlg);
        if (!path.isEmpty())
            Click(w, "bbtnFile");
        if (row >= 0)
            ClickRow(w, row);
        Click(w, button);
    });
    const int result = call();
    [&] {
        QVERIFY(run->Seen);
        QVERIFY(!run->LeftOpen);
    }();
    return result;
}

void tst_EventGraph::open(GraphRig &r, const QList<TRec> &recs, int row)
{
    const QString path = write(QStringLiteral("log%1.lg2").arg(recs.size()), recs);
    QCOMPARE(drive(
                 r, [&] { return r.g.AddGraph(); }, path, row, "bbtnOK"),
             int(mrOk));
    QCOMPARE(r.g.RecordIndex(), row);
}

void tst_EventGraph::exportVia(GraphRig &r, QAction *(TEventGraph::*item)() const, const QString &path)
{
    fileDialogs->Choose(path);
    QTest::mouseClick(r.image(), Qt::RightButton, {}, QPoint(1, 10));
    QMenu *menu = r.g.PopupMenu();
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QAction *action = (r.g.*item)();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QTRY_VERIFY(!menu->isVisible());
}

void tst_EventGraph::construction()
{
    GraphRig r;
    QVERIFY(r.g.isHidden());
    r.g.show();
    QCOMPARE(r.g.RecordIndex(), 0);
    QCOMPARE(r.g.EventList()->Count(), 0);
    QCOMPARE(r.g.FormSelectLog(), &r.dlg);
    QCOMPARE(r.panel()->parentWidget(), &r.g);
    QCOMPARE(r.panel()->geometry(), QRect(400, 0, 100, 300));
    QCOMPARE(r.g.ScrollBox()->geometry(), QRect(0, 0, 400, 300));
    QCOMPARE(r.image()->ScrollBox(), r.g.ScrollBox());
    for (int n = 1; n <= 4; ++n) {
        QCOMPARE(r.image()->Series(n), r.g.Series(n));
        QVERIFY(!r.g.Series(n)->IsSelected());
        QCOMPARE(r.g.Series(n)->GraphColour(), TGraphImage::ChannelColour(n));
    }
    QCOMPARE(r.g.PopupMenu()->actions().size(), 2);
    QCOMPARE(r.g.PopupMenu()->actions()[0], r.g.SaveAsciiItem());
    QCOMPARE(r.g.SaveAsciiItem()->text(), QStringLiteral("Save as &ASCII"));
    QCOMPARE(r.g.SaveKvrItem()->text(), QStringLiteral("Save for &KVR"));
    QCOMPARE(r.panel()->XPos(), 0);
    QVERIFY(r.pictureBlank());
}

void tst_EventGraph::addGraph_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("y");
    QTest::newRow("first event") << 0 << true << 1 << 10;
    QTest::newRow("fourth event") << 3 << true << 3 << 0;
    QTest::newRow("cancelled") << 0 << false << 0 << 0;
}

void tst_EventGraph::addGraph()
{
    QFETCH(int, row);
    QFETCH(bool, confirm);
    QFETCH(int, channel);
    QFETCH(int, y);
    GraphRig r;
    const QString path = write(QStringLiteral("steps.lg2"), StepLog());
    const int result = drive(
        r, [&] { return r.g.AddGraph(); }, path, row, confirm ? "bbtnOK" : "bbtnCancel");
    QCOMPARE(result, confirm ? int(mrOk) : int(mrCancel));
    QCOMPARE(r.g.isVisible(), confirm);
    QCOMPARE(r.g.EventList()->Count(), 5);
    if (!confirm) {
        QVERIFY(r.fired.isEmpty());
        return;
    }
    // Shown first, then told, then selected.
    QCOMPARE(r.fired, QStringList({"add", "select"}));
    QCOMPARE(r.g.RecordIndex(), row);
    QCOMPARE(r.selectedSeries(), channel);
    QCOMPARE(r.g.Series(channel)->Event(), r.g.EventList()->Event(row));
    QCOMPARE(r.g.Series(channel)->StartIndex(), 0);
    QCOMPARE(r.panel()->Filename(), path);
    QCOMPARE(r.panel()->FileLine()->text(), QStringLiteral("File: steps.lg2"));
    QCOMPARE(r.panel()->RecordLine()->text(), QStringLiteral("Rec %1/5").arg(row + 1));
    // The cursor starts at 0 and the first record puts it on sample 1.
    QCOMPARE(r.panel()->XPos(), 1);
    QCOMPARE(r.panel()->YPos(), y);
    QCOMPARE(r.image()->CursorX(), r.image()->PosToX(1));
    QCOMPARE(r.image()->CursorY(), r.image()->ValueToY(y));
    QVERIFY(r.traceColour(channel) > 0);
}

void tst_EventGraph::cancelledChangeKeepsRecord()
{
    GraphRig r;
    open(r, StepLog(), 1);
    r.press(NextEventButton);
    r.g.MoveCursor(2);
    r.fired.clear();
    const quint64 generation = r.g.EventList()->Generation();
    drive(
        r,
        [&] {
            r.press(LoadButton);
            return 0;
        },
        QString(), -1, "bbtnCancel");
    QCOMPARE(r.g.EventList()->Generation(), generation);
    QCOMPARE(r.g.RecordIndex(), 2);
    QCOMPARE(r.panel()->RecordLine()->text(), QStringLiteral("Rec 3/5"));
    QCOMPARE(r.panel()->XPos(), 2);
    QCOMPARE(r.selectedSeries(), 1);
    QVERIFY(r.g.isVisible());
    QVERIFY(r.fired.isEmpty());

    // Confirming in Change takes the dialog's event, without telling the owner.
    drive(
        r,
        [&] {
            r.press(LoadButton);
            return 0;
        },
        QString(), 3, "bbtnOK");
    QCOMPARE(r.g.RecordIndex(), 3);
    QCOMPARE(r.selectedSeries(), 3);
    QVERIFY(r.fired.isEmpty());
}

void tst_EventGraph::removeKeepsStateForNextAdd()
{
    GraphRig r;
    open(r, StepLog(), 3);
    r.fired.clear();
    r.press(RemoveButton);
    QVERIFY(r.g.isHidden());
    QCOMPARE(r.fired, QStringList({"remove"}));
    QCOMPARE(r.g.RecordIndex(), 3);
    QCOMPARE(r.selectedSeries(), 3);
    QCOMPARE(r.g.Series(3)->NumPoints(), 3);

    // The dialog opens as it was left: the file, its events, the event chosen last.
    r.fired.clear();
    auto seen = OnNextModal([&](QWidget *w) {
        QCOMPARE(Child<QLineEdit>(w, "eFileName")->text(), r.g.EventList()->Filename());
        QCOMPARE(r.dlg.SelectedIndex(), 3);
        Click(w, "bbtnOK");
    });
    QCOMPARE(r.g.AddGraph(), int(mrOk));
    QVERIFY(seen->Seen);
    QVERIFY(r.g.isVisible());
    QCOMPARE(r.g.RecordIndex(), 3);
    QCOMPARE(r.fired, QStringList({"add", "select"}));
}

void tst_EventGraph::reloadThenCancel_data()
{
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("error"); // the box that ends the load, if any
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("channel"); // of the record shown afterwards; 0: none
    const QList<TRec> two{Fish(4, {7, 8, 9}), PlainEvent(2, {-5})};
    QTest::newRow("fewer events") << CrLf(LogLines(two)) << QString() << 2 << 4;
    QTest::newRow("no events") << QByteArray() << QString() << 0 << 0;
    QTest::newRow("only data") << CrLf({"D @1@2"}) << QString() << 0 << 0;
    QTest::newRow("load ended by a bad line") << CrLf(LogLines({PlainEvent(2, Ramp(20, 3, 1))}) << "X nonsense")
                                              << "Invalid file format: X found in col 1 in line 4" << 1 << 2;
}

void tst_EventGraph::reloadThenCancel()
{
    QFETCH(QByteArray, second);
    QFETCH(QString, error);
    QFETCH(int, count);
    QFETCH(int, channel);
    GraphRig r;
    open(r, StepLog(), 3);
    r.press(NextEventButton);
    r.g.MoveCursor(20);
    QCOMPARE(r.g.RecordIndex(), 4);

    // Nothing may read the events of the first file once the load has begun, not even a
    // redraw while the load runs.
    int during = 0;
    const TNotifyEvent toDialog = r.g.EventList()->OnAddItem;
    r.g.EventList()->OnAddItem = [&](QObject *s) {
        toDialog(s);
        ++during;
        for (int n = 1; n <= 4; ++n) {
            QVERIFY(!r.g.Series(n)->IsSelected());
            QVERIFY(!r.g.Series(n)->Event());
            QCOMPARE(r.g.Series(n)->NumPoints(), 0);
        }
        r.g.resize(r.g.width() + 1, r.g.height());
        QVERIFY(r.noTrace());
        QCOMPARE(r.image()->CursorX(), -1);
        // Blank: no grid of the earlier trace's length either.
        QCOMPARE(r.image()->DisplayPoints(), 0);
    };
    if (!error.isEmpty())
        boxes->Expect(error);
    const QString path = files().Write(QStringLiteral("second.lg2"), second);
    drive(
        r,
        [&] {
            r.press(LoadButton);
            return 0;
        },
        path, -1, "bbtnCancel");
    QCOMPARE(during, count);
    QCOMPARE(r.g.EventList()->Count(), count);

    QCOMPARE(r.g.RecordIndex(), 0);
    QCOMPARE(r.panel()->Filename(), path);
    QCOMPARE(r.panel()->RecordLine()->text(), QStringLiteral("Rec %1/%2").arg(count ? 1 : 0).arg(count));
    QCOMPARE(r.selectedSeries(), channel);
    if (channel) {
        QCOMPARE(r.g.Series(channel)->Event(), r.g.EventList()->Event(0));
        // The cursor keeps its place, clamped into the new trace.
        QCOMPARE(r.panel()->XPos(), qMin(20, r.g.Series(channel)->NumPoints()));
        QVERIFY(r.traceColour(channel) > 0);
    } else {
        for (int n = 1; n <= 4; ++n)
            QVERIFY(!r.g.Series(n)->Event());
        QVERIFY(r.noTrace());
        QCOMPARE(r.image()->CursorX(), -1);
        QCOMPARE(r.image()->DisplayPoints(), 0);
        QCOMPARE(r.image()->Picture().convertToFormat(QImage::Format_RGB32), [&] {
            QImage w(r.image()->size(), QImage::Format_RGB32);
            w.fill(Qt::white);
            return w;
        }());
        // No reading of the trace that is gone.
        QCOMPARE(r.panel()->XPos(), 0);
        QCOMPARE(r.panel()->YLine()->text(), QStringLiteral("Y: 0"));
    }

    // Every step stays inside the new list.
    if (count <= 1) {
        boxes->Expect(QStringLiteral("No more events to display"));
        r.press(NextEventButton);
    } else {
        r.press(NextEventButton);
        QCOMPARE(r.g.RecordIndex(), 1);
        boxes->Expect(QStringLiteral("No more events to display"));
        r.press(NextEventButton);
        r.press(PriorEventButton);
    }
    QCOMPARE(r.g.RecordIndex(), 0);
    boxes->Expect(QStringLiteral("At first event"));
    r.press(PriorEventButton);
    boxes->Expect(QStringLiteral("No more fish events to display"));
    r.press(NextFishButton);
    boxes->Expect(QStringLiteral("At first fish event"));
    r.press(PriorFishButton);
    QCOMPARE(r.g.RecordIndex(), 0);
    QVERIFY(boxes->Done());
    int key = VK_NEXT;
    r.g.GraphKeyDown(nullptr, key, {});
    r.g.resize(r.g.width() - 30, r.g.height());

    // The file information describes the new file.
    auto info = OnNextModal([&](QWidget *w) {
        QCOMPARE(w, r.g.InfoForm());
        QCOMPARE(Child<QLabel>(w, "labRecNo")->text(), count ? QStringLiteral("1 of %1").arg(count) : QString());
        QCOMPARE(Child<QLabel>(w, "labTotalCount")->text(), QString::number(count));
        Click(w, "OKButton");
    });
    r.press(HelpButton);
    QVERIFY(info->Seen);
    QVERIFY(!info->LeftOpen);

    if (!channel) {
        boxes->Expect(QStringLiteral("No active graph found"));
        fileDialogs->Choose(files().Path(QStringLiteral("none.dat")));
        r.g.SaveTrace(r.g.SaveKvrItem());
    }
}

void tst_EventGraph::recordSteps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("message");
    QTest::newRow("next event") << 0 << int(NextEventButton) << 1 << "";
    QTest::newRow("next event at the last") << 4 << int(NextEventButton) << 4 << "No more events to display";
    QTest::newRow("prior event onto a dummy") << 3 << int(PriorEventButton) << 2 << "";
    QTest::newRow("prior event at the first") << 0 << int(PriorEventButton) << 0 << "At first event";
    QTest::newRow("next fish skips event and dummy") << 0 << int(NextFishButton) << 3 << "";
    QTest::newRow("next fish from a dummy") << 2 << int(NextFishButton) << 3 << "";
    QTest::newRow("next fish after the last fish") << 3 << int(NextFishButton) << 3 << "No more fish events to display";
    QTest::newRow("next fish at the last") << 4 << int(NextFishButton) << 4 << "No more fish events to display";
    QTest::newRow("prior fish skips dummy and event") << 3 << int(PriorFishButton) << 0 << "";
    QTest::newRow("prior fish from the last") << 4 << int(PriorFishButton) << 3 << "";
    QTest::newRow("prior fish at a first fish") << 0 << int(PriorFishButton) << 0 << "At first fish event";
    QTest::newRow("prior fish from the event") << 1 << int(PriorFishButton) << 0 << "";
}

void tst_EventGraph::recordSteps()
{
    QFETCH(int, from);
    QFETCH(int, button);
    QFETCH(int, to);
    QFETCH(QString, message);
    GraphRig r;
    const QList<TRec> recs = StepLog();
    open(r, recs, from);
    if (!message.isEmpty())
        boxes->Expect(message);
    r.press(button);
    QVERIFY(boxes->Done());
    if (!message.isEmpty()) {
        QCOMPARE(boxes->Boxes().size(), 1);
        QCOMPARE(boxes->Boxes()[0].Kind, TMsgDlgType::Information);
        QCOMPARE(boxes->Boxes()[0].Buttons, int(mbOK));
    }
    QCOMPARE(r.g.RecordIndex(), to);
    QCOMPARE(r.panel()->RecordLine()->text(), QStringLiteral("Rec %1/5").arg(to + 1));
    QCOMPARE(r.selectedSeries(), recs[to].Channel);
    QCOMPARE(r.g.Series(recs[to].Channel)->Event(), r.g.EventList()->Event(to));
    QCOMPARE(r.g.Series(recs[to].Channel)->NumPoints(), int(recs[to].Samples.size()));
    QCOMPARE(r.panel()->YPos(), recs[to].Samples[r.panel()->XPos() - 1]);
}

void tst_EventGraph::cursorKeys_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::newRow("page up from 5") << 0 << 5 << int(VK_PRIOR) << 1;
    QTest::newRow("page down from 3 of 7") << 0 << 3 << int(VK_NEXT) << 7;
    QTest::newRow("page down by ten") << 4 << 1 << int(VK_NEXT) << 11;
    QTest::newRow("page up by ten") << 4 << 25 << int(VK_PRIOR) << 15;
    QTest::newRow("right") << 0 << 3 << int(VK_RIGHT) << 4;
    QTest::newRow("right at the end") << 0 << 7 << int(VK_RIGHT) << 7;
    QTest::newRow("left") << 0 << 3 << int(VK_LEFT) << 2;
    QTest::newRow("left at the start") << 0 << 1 << int(VK_LEFT) << 1;
    QTest::newRow("up arrow ignored") << 0 << 3 << 0x26 << 3;
    QTest::newRow("letter ignored") << 0 << 3 << 0x41 << 3;
}

void tst_EventGraph::cursorKeys()
{
    QFETCH(int, record);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    GraphRig r;
    const QList<TRec> recs = StepLog();
    open(r, recs, record);
    r.g.MoveCursor(from);
    QCOMPARE(r.panel()->XPos(), from);
    int k = key;
    r.g.GraphKeyDown(&r.g, k, Qt::ShiftModifier);
    QCOMPARE(k, key);
    const int value = recs[record].Samples[to - 1];
    QCOMPARE(r.panel()->XPos(), to);
    QCOMPARE(r.panel()->YPos(), value);
    QCOMPARE(r.panel()->XLine()->text(), QStringLiteral("X: ") + FormatSeconds(to, DisplayFormat().DecimalSeparator));
    QCOMPARE(r.panel()->YLine()->text(), QStringLiteral("Y: %1").arg(value));
    QCOMPARE(r.image()->CursorX(), r.image()->PosToX(to));
    QCOMPARE(r.image()->CursorY(), r.image()->ValueToY(value));
}

void tst_EventGraph::cursorCarriesOverClamped()
{
    GraphRig r;
    const QList<TRec> recs = StepLog();
    open(r, recs, 4);
    r.g.MoveCursor(20);
    r.press(PriorEventButton);
    QCOMPARE(r.g.RecordIndex(), 3);
    QCOMPARE(r.panel()->XPos(), 3);
    QCOMPARE(r.panel()->YPos(), -1);
    r.press(NextEventButton);
    QCOMPARE(r.panel()->XPos(), 3);
    QCOMPARE(r.panel()->YPos(), recs[4].Samples[2]);
}

void tst_EventGraph::recordWithoutSamples()
{
    // No error box: an empty picture, X and Y at 0 and no cursor mark.
    GraphRig r;
    open(r, {Fish(1, Trace0), Fish(2, {}), Fish(4, {3})}, 0);
    r.g.MoveCursor(4);
    r.press(NextEventButton);
    QCOMPARE(r.g.RecordIndex(), 1);
    QCOMPARE(r.selectedSeries(), 2);
    QCOMPARE(r.g.Series(2)->NumPoints(), 0);
    QCOMPARE(r.panel()->RecordLine()->text(), QStringLiteral("Rec 2/3"));
    QCOMPARE(r.panel()->XPos(), 0);
    QCOMPARE(r.panel()->YPos(), 0);
    QCOMPARE(r.panel()->XLine()->text(), QStringLiteral("X: ") + FormatSeconds(0, DisplayFormat().DecimalSeparator));
    QCOMPARE(r.panel()->YLine()->text(), QStringLiteral("Y: 0"));
    QCOMPARE(r.image()->CursorX(), -1);
    QVERIFY(r.pictureBlank());

    int key = VK_RIGHT;
    r.g.GraphKeyDown(nullptr, key, {});
    QTest::mouseClick(r.image(), Qt::LeftButton, {}, QPoint(50, 50));
    r.g.resize(r.g.width() + 20, r.g.height());
    QCOMPARE(r.panel()->XPos(), 0);
    QCOMPARE(r.image()->CursorX(), -1);

    // A selected but empty series: nothing in ASCII, a lone line end in KVR.
    exportVia(r, &TEventGraph::SaveAsciiItem, files().Path(QStringLiteral("empty.dat")));
    QCOMPARE(ReadAll(files().Path(QStringLiteral("empty.dat"))), QByteArray());
    exportVia(r, &TEventGraph::SaveKvrItem, files().Path(QStringLiteral("empty-kvr.dat")));
    QCOMPARE(ReadAll(files().Path(QStringLiteral("empty-kvr.dat"))), QByteArray("\r\n"));

    // The next record with samples gets the cursor back at its start.
    r.press(NextEventButton);
    QCOMPARE(r.panel()->XPos(), 1);
    QCOMPARE(r.panel()->YPos(), 3);
    QVERIFY(r.image()->CursorX() >= 0);
}

void tst_EventGraph::channelSelectsItsSeries_data()
{
    QTest::addColumn<int>("channel");
    for (int ch = 1; ch <= 4; ++ch)
        QTest::newRow(qPrintable(QStringLiteral("channel %1").arg(ch))) << ch;
}

void tst_EventGraph::channelSelectsItsSeries()
{
    QFETCH(int, channel);
    // Every other channel held a trace before; only the record's own is on and exported.
    QList<TRec> recs;
    for (int ch = 1; ch <= 4; ++ch)
        if (ch != channel)
            recs << Fish(ch, Constant(9, 100 + ch));
    recs << Fish(channel, {0, 1, -1});
    GraphRig r;
    open(r, recs, 0);
    r.press(NextEventButton);
    r.press(NextEventButton);
    r.press(NextEventButton);
    QCOMPARE(r.g.RecordIndex(), 3);
    for (int n = 1; n <= 4; ++n) {
        QCOMPARE(r.g.Series(n)->IsSelected(), n == channel);
        QCOMPARE(r.g.Series(n)->NumPoints(), n == channel ? 3 : 9);
    }
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(r.traceColour(n) > 0, n == channel);
    exportVia(r, &TEventGraph::SaveKvrItem, files().Path(QStringLiteral("ch.dat")));
    QCOMPARE(ReadAll(files().Path(QStringLiteral("ch.dat"))).toHex(' '), QByteArray("40 40 40 41 3f 4f 0d 0a"));
}

void tst_EventGraph::exportFormats_data()
{
    QTest::addColumn<bool>("kvr");
    QTest::addColumn<QVector<int>>("samples");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("KVR 0 1 -1") << true << QVector<int>{0, 1, -1} << QByteArray::fromHex("404040413F4F0D0A");
    QTest::newRow("ASCII 0 1 -1") << false << QVector<int>{0, 1, -1} << QByteArray("0\r\n16\r\n-16\r\n");
    QTest::newRow("KVR five") << true << QVector<int>{0, 1, 17, -1, -128}
                              << QByteArray::fromHex("4040404141413F4F38400D0A");
    QTest::newRow("ASCII five") << false << QVector<int>{0, 1, 17, -1, -128}
                                << QByteArray("0\r\n16\r\n272\r\n-16\r\n-2048\r\n");
    QTest::newRow("ASCII extremes") << false << QVector<int>{127, -128} << QByteArray("2032\r\n-2048\r\n");
    QTest::newRow("KVR extremes") << true << QVector<int>{127, -128} << QByteArray("GO8@\r\n");
}

void tst_EventGraph::exportFormats()
{
    QFETCH(bool, kvr);
    QFETCH(QVector<int>, samples);
    QFETCH(QByteArray, bytes);
    GraphRig r;
    open(r, {Fish(1, Trace0), Fish(3, samples)}, 1);
    const QString path = files().Path(QStringLiteral("trace.dat"));
    exportVia(r, kvr ? &TEventGraph::SaveKvrItem : &TEventGraph::SaveAsciiItem, path);
    QCOMPARE(ReadAll(path), bytes);

    QCOMPARE(fileDialogs->Requests().size(), 2); // the log's open dialog, then the export's
    const TFileDialogRequest &req = fileDialogs->Requests()[1];
    QCOMPARE(req.Kind, TFileDialogRequest::Kind::Save);
    QCOMPARE(req.DefaultExt, QStringLiteral("dat"));
    QCOMPARE(req.Filter, QStringLiteral("Data file (*.dat)|*.dat|All Files (*.*)|*.*"));
    QVERIFY(!req.OverwritePrompt);
}

void tst_EventGraph::exportAppends()
{
    GraphRig r;
    open(r, {Fish(2, {0, 1, -1})}, 0);
    const QString kvr = files().Path(QStringLiteral("twice.dat"));
    exportVia(r, &TEventGraph::SaveKvrItem, kvr);
    exportVia(r, &TEventGraph::SaveKvrItem, kvr);
    QCOMPARE(ReadAll(kvr), QByteArray("@@@A?O\r\n@@@A?O\r\n"));

    const QString ascii = files().Write(QStringLiteral("kept.dat"), "kept\r\n");
    exportVia(r, &TEventGraph::SaveAsciiItem, ascii);
    exportVia(r, &TEventGraph::SaveKvrItem, ascii);
    QCOMPARE(ReadAll(ascii), QByteArray("kept\r\n0\r\n16\r\n-16\r\n@@@A?O\r\n"));
}

void tst_EventGraph::exportOntoItsOwnLogRefused_data()
{
    QTest::addColumn<bool>("kvr");
    QTest::addColumn<QString>("via"); // the name the log is chosen by
    QTest::newRow("ASCII") << false << "";
    QTest::newRow("KVR") << true << "";
    QTest::newRow("KVR, through a link") << true << "symbolic link";
    QTest::newRow("KVR, a hard link") << true << "hard link";
    QTest::newRow("ASCII, a hard link") << false << "hard link";
}

void tst_EventGraph::exportOntoItsOwnLogRefused()
{
    QFETCH(bool, kvr);
    QFETCH(QString, via);
    GraphRig r;
    open(r, {Fish(2, {0, 1, -1}), Fish(1, Trace0)}, 0);
    const QString log = r.g.EventList()->Filename();
    const QByteArray before = ReadAll(log);
    QString target = log;
    if (!via.isEmpty()) {
        target = files().Path(QStringLiteral("link-%1.dat").arg(QTest::currentDataTag()));
        QFile::remove(target);
        if (via == QLatin1String("hard link"))
            QCOMPARE(::link(QFile::encodeName(log).constData(), QFile::encodeName(target).constData()), 0);
        else
            QVERIFY(QFile::link(log, target));
    }
    boxes->AllowAny();
    exportVia(r, kvr ? &TEventGraph::SaveKvrItem : &TEventGraph::SaveAsciiItem, target);
    // Appended to, the log would stop reading at the first trace line.
    QCOMPARE(ReadAll(log), before);
    QCOMPARE(boxes->Boxes().size(), 1);
    QVERIFY2(boxes->Boxes()[0].Text.contains(QStringLiteral("the log")), qPrintable(boxes->Boxes()[0].Text));
}

void tst_EventGraph::exportWithoutRecord_data()
{
    QTest::addColumn<bool>("kvr");
    QTest::addColumn<bool>("exists");
    QTest::newRow("ASCII, new file") << false << false;
    QTest::newRow("KVR, new file") << true << false;
    QTest::newRow("KVR, existing file") << true << true;
}

void tst_EventGraph::exportWithoutRecord()
{
    QFETCH(bool, kvr);
    QFETCH(bool, exists);
    GraphRig r;
    r.g.show();
    const QString path =
        exists ? files().Write(QStringLiteral("old.dat"), "old\r\n") : files().Path(QStringLiteral("new.dat"));
    boxes->Expect(QStringLiteral("No active graph found"));
    exportVia(r, kvr ? &TEventGraph::SaveKvrItem : &TEventGraph::SaveAsciiItem, path);
    QVERIFY(boxes->Done());
    QCOMPARE(boxes->Boxes()[0].Kind, TMsgDlgType::Plain);
    // A new file stays behind empty; an existing one keeps what it held.
    QCOMPARE(ReadAll(path), exists ? QByteArray("old\r\n") : QByteArray());
}

void tst_EventGraph::exportCancelledOrFailing()
{
    GraphRig r;
    open(r, {Fish(2, {0, 1, -1})}, 0);
    fileDialogs->Cancel();
    r.g.SaveTrace(r.g.SaveKvrItem());
    QVERIFY(QDir(files().Path(QString())).entryList({QStringLiteral("*.dat")}).isEmpty());

    boxes->AllowAny();
    const QString bad = files().Path(QStringLiteral("missing/folder/x.dat"));
    exportVia(r, &TEventGraph::SaveAsciiItem, bad);
    QCOMPARE(boxes->Boxes().size(), 1);
    QCOMPARE(boxes->Boxes()[0].Kind, TMsgDlgType::Error);
    QVERIFY2(boxes->Boxes()[0].Text.contains(bad), qPrintable(boxes->Boxes()[0].Text));
    QVERIFY(!QFile::exists(bad));
}

void tst_EventGraph::mouseDown_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("pos");
    QTest::newRow("left at 0") << int(Qt::LeftButton) << 0 << 1;
    QTest::newRow("left at 40") << int(Qt::LeftButton) << 40 << 11;
    QTest::newRow("left past the trace") << int(Qt::LeftButton) << 399 << 30;
    QTest::newRow("right at 60") << int(Qt::RightButton) << 60 << 16;
    QTest::newRow("middle at 8") << int(Qt::MiddleButton) << 8 << 3;
}

void tst_EventGraph::mouseDown()
{
    QFETCH(int, button);
    QFETCH(int, x);
    QFETCH(int, pos);
    GraphRig r;
    const QList<TRec> recs = StepLog();
    open(r, recs, 4);
    QCOMPARE(r.g.ScrollBox()->width(), 400);
    r.fired.clear();
    QTest::mouseClick(r.image(), Qt::MouseButton(button), {}, QPoint(x, 100));
    QCOMPARE(r.panel()->XPos(), pos);
    QCOMPARE(r.panel()->YPos(), recs[4].Samples[pos - 1]);
    QCOMPARE(r.image()->CursorX(), r.image()->PosToX(pos));
    QCOMPARE(r.fired, QStringList({"select"}));
    QMenu *menu = r.g.PopupMenu();
    if (button == Qt::RightButton) {
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Save as &ASCII"));
        QCOMPARE(menu->actions()[1]->text(), QStringLiteral("Save for &KVR"));
        QVERIFY(menu->geometry().contains(r.image()->mapToGlobal(QPoint(x, 100)))
                || menu->pos() == r.image()->mapToGlobal(QPoint(x, 100)));
        menu->close();
    } else {
        QVERIFY(!menu->isVisible());
    }
}

void tst_EventGraph::printGraph_data()
{
    QTest::addColumn<int>("handler"); // 0 none, 1 refuses, 2 allows
    QTest::newRow("no handler") << 0;
    QTest::newRow("refused") << 1;
    QTest::newRow("allowed") << 2;
}

void tst_EventGraph::printGraph()
{
    QFETCH(int, handler);
    GraphRig r;
    open(r, StepLog(), 0);
    const QString pdf = files().Path(QStringLiteral("graph.pdf"));
    Printer().SetOutputFileName(pdf);
    int asked = 0;
    QObject *sender = nullptr;
    if (handler)
        r.g.OnAllowPrint = [&](QObject *s, bool &allow) {
            ++asked;
            sender = s;
            QVERIFY(!allow);
            allow = handler == 2;
        };
    r.image()->SetPrintRect(1, 2, 3, 4);
    r.press(PrintButton);
    QCOMPARE(asked, handler ? 1 : 0);
    if (handler)
        QCOMPARE(sender, r.panel());
    QCOMPARE(QFile::exists(pdf), handler == 2);
    if (handler == 2) {
        const int w = Printer().PageWidth(), h = Printer().PageHeight();
        QCOMPARE(r.image()->PrintRect(), QRect(200, 200, w - 200, h - 200));
        QVERIFY(QFileInfo(pdf).size() > 0);
        QCOMPARE(Printer().Title(), QStringLiteral("Brenmoor Log Print"));
    } else {
        QCOMPARE(r.image()->PrintRect(), QRect(1, 2, 3, 4));
    }
    QVERIFY(!Printer().Printing());
}

void tst_EventGraph::printRecordIntoRectangle()
{
    // The batch print's handler: a record into a cell of a page that the caller began.
    GraphRig r;
    const QList<TRec> recs = StepLog();
    open(r, recs, 0);
    r.g.MoveCursor(4);
    Printer().SetOutputFileName(files().Path(QStringLiteral("cells.pdf")));
    QVERIFY(Printer().BeginDoc());
    QVERIFY(r.dlg.OnPrint);
    r.dlg.OnPrint(3, 100, 150, 1000, 800);
    Printer().EndDoc();
    QCOMPARE(r.g.RecordIndex(), 3);
    QCOMPARE(r.image()->PrintRect(), QRect(100, 150, 1000, 800));
    QCOMPARE(r.selectedSeries(), 3);
    QCOMPARE(r.g.Series(3)->NumPoints(), 3);
    QCOMPARE(r.g.Series(3)->Event(), r.g.EventList()->Event(3));
    // The screen picture and the panel are left alone.
    QCOMPARE(r.panel()->RecordLine()->text(), QStringLiteral("Rec 1/5"));
    QCOMPARE(r.panel()->XPos(), 4);
    QCOMPARE(r.panel()->YPos(), 40);
    QCOMPARE(r.image()->CursorX(), r.image()->PosToX(4));
    QVERIFY(!r.image()->Printing());
    QVERIFY(QFileInfo(files().Path(QStringLiteral("cells.pdf"))).size() > 0);
}

void tst_EventGraph::fileInformation()
{
    GraphRig r;
    open(r, StepLog(), 0);
    r.press(NextEventButton);
    auto info = OnNextModal([&](QWidget *w) {
        QCOMPARE(w, r.g.InfoForm());
        QCOMPARE(w->windowTitle(), QStringLiteral("File Information"));
        // Record 0 takes lines 1 to 3 (start, data, finish): record 1 starts on line 4.
        QCOMPARE(Child<QLabel>(w, "labRecNo")->text(), QStringLiteral("2 of 5"));
        QCOMPARE(Child<QLabel>(w, "labLine")->text(), QStringLiteral("4"));
        QCOMPARE(Child<QLabel>(w, "labFishCount")->text(), QStringLiteral("2"));
        QCOMPARE(Child<QLabel>(w, "labEventCount")->text(), QStringLiteral("2"));
        QCOMPARE(Child<QLabel>(w, "labDummyCount")->text(), QStringLiteral("1"));
        QCOMPARE(Child<QLabel>(w, "labTotalCount")->text(), QStringLiteral("5"));
        QVERIFY(Child<QLabel>(w, "labFileName")->text().startsWith(r.g.EventList()->Filename().left(10)));
        Click(w, "OKButton");
    });
    r.press(HelpButton);
    QVERIFY(info->Seen);
    QVERIFY(!info->LeftOpen);
    QCOMPARE(r.g.RecordIndex(), 1);
}

void tst_EventGraph::resizeRedrawsAndKeepsCursor()
{
    GraphRig r;
    open(r, StepLog(), 4);
    r.g.MoveCursor(20);
    r.g.resize(600 + TButtonPanel::PanelWidth, 200);
    QCOMPARE(r.g.ScrollBox()->geometry(), QRect(0, 0, 600, 200));
    QCOMPARE(r.panel()->geometry(), QRect(600, 0, 100, 200));
    // A 30-sample trace fills the box exactly.
    QCOMPARE(r.image()->size(), QSize(600, 200));
    QCOMPARE(r.panel()->XPos(), 20);
    QCOMPARE(r.image()->CursorX(), 19 * 600 / 100);
    QCOMPARE(r.image()->CursorY(), r.image()->ValueToY(StepLog()[4].Samples[19]));
}

// The program's application object: its fonts, and its error report for exceptions
// that escape a handler.
// The log is cut short after it was loaded: stepping to a record whose trace is gone is
// an error box, and the graph shows no trace rather than a part of it or the last one.
void tst_EventGraph::logCutAfterLoad()
{
    GraphRig r;
    QList<TRec> recs{Fish(1, {1, 2, 3}), Fish(2, Ramp(3000, -100, 1))};
    while (CrLf(LogLines(recs)).size() < 700 * 1024)
        recs << PlainEvent(3, Ramp(5000, -50, 1));
    // The last record shown: the reader's block holds the end of the file, so record 2's
    // trace is read from the file again.
    open(r, recs, int(recs.size()) - 1);
    const QString path = r.g.EventList()->Filename();
    QVERIFY(QFileInfo(path).size() > 600 * 1024);
    const qint64 cut = r.g.EventList()->Event(1)->FilePos() + 2000;
    QVERIFY(QFile::resize(path, cut));
    QVERIFY(r.traceColour(3) > 0);

    boxes->Expect(QStringLiteral("%1 is shorter than when it was loaded (%2 bytes, it had %3): the trace of record 2 "
                                 "cannot be read")
                      .arg(path)
                      .arg(cut)
                      .arg(r.g.EventList()->LoadedSize()));
    // As a button's handler runs it: an escaping exception goes to the error report.
    QVERIFY(!Guard([&] { r.g.PriorFish(nullptr); }));
    QVERIFY(boxes->Done());
    QCOMPARE(boxes->Boxes()[0].Kind, TMsgDlgType::Error);
    QCOMPARE(r.selectedSeries(), 0);
    QCOMPARE(r.g.Series(2)->NumPoints(), 0);
    QVERIFY(r.pictureBlank());
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    tst_EventGraph test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_EventGraph.moc"
