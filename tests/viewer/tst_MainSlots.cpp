#include "viewer/Main.h"

#include "dialogs/LogSelect.h"
#include "dialogs/infoFile.h"
#include "platform/Application.h"
#include "platform/Printer.h"
#include "support/GuiTestSupport.h"
#include "support/PdfInfo.h"
#include "support/ViewerFixture.h"
#include "viewer/ButtonPanel.h"
#include "viewer/EventGraph.h"
#include "viewer/GraphImage.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolButton>

#include <sys/stat.h>

namespace {
enum PanelButton { NextEventButton = 2, RemoveButton = 5, PrintButton = 6 };

QList<TRec> Log()
{
    return {Fish(1, Ramp(40, -50, 2)), PlainEvent(2, Ramp(40, 0, 1)), Fish(3, Ramp(40, 20, -1))};
}

const char *const SlotItems[] = {"menuGrChg", "menuGrRem", "menuGrPrt", "menuHelp"};

// The per-slot menu items that are enabled.
QStringList EnabledSlotItems(const TfMain &w)
{
    QStringList names;
    for (int n = 1; n <= 4; ++n)
        for (const char *prefix : SlotItems) {
            const QString name = QLatin1String(prefix) + QString::number(n);
            if (QAction *a = w.FindMenuItem(name); a && a->isEnabled())
                names << name;
        }
    return names;
}

QStringList SlotItemsOf(std::initializer_list<int> numbers)
{
    QStringList names;
    for (int n : numbers)
        for (const char *prefix : SlotItems)
            names << QLatin1String(prefix) + QString::number(n);
    return names;
}

// Slots whose graph is shown, and those that are selected.
QList<int> Visible(const TfMain &w)
{
    QList<int> v;
    for (int n = 1; n <= 4; ++n)
        if (w.Graphs(n)->isVisibleTo(w.centralWidget()))
            v << n;
    return v;
}

QList<int> Selected(const TfMain &w)
{
    QList<int> v;
    for (int n = 1; n <= 4; ++n)
        if (w.Graphs(n)->IsSelected())
            v << n;
    return v;
}
} // namespace

class tst_MainSlots : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startThenCancel();
    void startAndConfirm();
    void startWithFile();
    void startWithMissingFile_data();
    void startWithMissingFile();
    void removeMiddleOfThree();
    void removeWithoutNeighbourBelow();
    void addFillsTheGap();
    void fourGraphsThenAdd();
    void layoutOfThree_data();
    void layoutOfThree();
    void keysGoToSelectedGraphs();
    void closeAnsweredNo();
    void changeFromMenu();
    void printFromMenu_data();
    void printFromMenu();
    void fileInformationFromMenu();
    void failedPrintReportedOnce();

private:
    // Runs trigger, which must open slot's dialog; loads the log there with the File
    // button when load is set, and presses button.
    void viaDialog(TfMain &w, int slot, const std::function<void()> &trigger, bool load, const char *button = "bbtnOK");
    void start(TfMain &w, bool confirm = true)
    {
        viaDialog(
            w, 1, [&] { w.Start(); }, true, confirm ? "bbtnOK" : "bbtnCancel");
    }
    void add(TfMain &w, int slot, bool load = true)
    {
        viaDialog(
            w, slot, [&] { w.FindMenuItem(QStringLiteral("menuGraphAdd"))->trigger(); }, load);
    }
    // A shown window with graphs 1 to n.
    void withGraphs(TfMain &w, int n);
    int graphHeight(TfMain &w, int k) { return (w.ClientHeight() - w.StatusBar1()->height()) / k; }

    std::unique_ptr<ModalWatchdog> watchdog;
    std::unique_ptr<ScriptedResponder> boxes;
    std::unique_ptr<ScriptedFileDialogs> fileDialogs;
    std::unique_ptr<ScriptedPrintDialog> printDialog;
    std::unique_ptr<TestFiles> files;
    QString logPath;
};

void tst_MainSlots::init()
{
    watchdog = std::make_unique<ModalWatchdog>();
    files = std::make_unique<TestFiles>();
    logPath = files->Write(QStringLiteral("three.lg2"), CrLf(LogLines(Log())));
    boxes = std::make_unique<ScriptedResponder>();
    fileDialogs = std::make_unique<ScriptedFileDialogs>();
    printDialog = std::make_unique<ScriptedPrintDialog>();
}

void tst_MainSlots::cleanup()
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

void tst_MainSlots::viaDialog(TfMain &w, int slot, const std::function<void()> &trigger, bool load, const char *button)
{
    if (load)
        fileDialogs->Choose(logPath);
    auto run = OnNextModal([&](QWidget *dlg) {
        QCOMPARE(dlg, static_cast<QWidget *>(w.SelectDialog(slot)));
        if (load)
            Click(dlg, "bbtnFile");
        Click(dlg, button);
    });
    trigger();
    QVERIFY(run->Seen);
    QVERIFY(!run->LeftOpen);
}

void tst_MainSlots::withGraphs(TfMain &w, int n)
{
    start(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int slot = 2; slot <= n; ++slot)
        add(w, slot);
    QCOMPARE(Visible(w).size(), n);
}

void tst_MainSlots::startThenCancel()
{
    TfMain w;
    start(w, false);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(Visible(w).isEmpty());
    QVERIFY(EnabledSlotItems(w).isEmpty());
    // The dialog loaded the file before it was cancelled; the graph stays hidden.
    QCOMPARE(w.Graphs(1)->EventList()->Count(), 3);

    // Add opens graph 1's dialog again, as it was left.
    auto run = OnNextModal([&](QWidget *dlg) {
        QCOMPARE(dlg, static_cast<QWidget *>(w.SelectDialog(1)));
        QCOMPARE(Child<QLineEdit>(dlg, "eFileName")->text(), logPath);
        Click(dlg, "bbtnOK");
    });
    w.FindMenuItem(QStringLiteral("menuGraphAdd"))->trigger();
    QVERIFY(run->Seen);
    QCOMPARE(Visible(w), QList<int>({1}));
    QCOMPARE(EnabledSlotItems(w), SlotItemsOf({1}));
}

void tst_MainSlots::startAndConfirm()
{
    TfMain w;
    start(w);
    // Shown before the window is.
    QVERIFY(w.Graphs(1)->isVisibleTo(w.centralWidget()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(Visible(w), QList<int>({1}));
    QCOMPARE(Selected(w), QList<int>({1}));
    QCOMPARE(EnabledSlotItems(w), SlotItemsOf({1}));
    // The whole client area above the status bar.
    QCOMPARE(w.Graphs(1)->geometry(), QRect(0, 0, w.ClientWidth(), w.ClientHeight() - 19));
    QCOMPARE(w.Graphs(1)->mapTo(&w, QPoint(0, w.Graphs(1)->height())).y(), w.StatusBar1()->geometry().top());
    QCOMPARE(w.Graphs(1)->RecordIndex(), 0);
    QCOMPARE(w.Graphs(1)->ButtonPanel()->RecordLine()->text(), QStringLiteral("Rec 1/3"));
}

void tst_MainSlots::startWithFile()
{
    // varlune FILE: graph 1's dialog opens with the file loaded; Enter confirms.
    TfMain w;
    auto run = OnNextModal([&](QWidget *dlg) {
        QCOMPARE(dlg, static_cast<QWidget *>(w.SelectDialog(1)));
        QCOMPARE(Child<QLineEdit>(dlg, "eFileName")->text(), logPath);
        QCOMPARE(Child<QListView>(dlg, "lbLogs")->model()->rowCount(), 3);
        QCOMPARE(Child<QLabel>(dlg, "labFishCount")->text(), QStringLiteral("2"));
        QTest::keyClick(dlg, Qt::Key_Return);
    });
    w.Start(logPath);
    QVERIFY(run->Seen);
    QVERIFY(!run->LeftOpen);
    QCOMPARE(fileDialogs->Requests().size(), 0);
    QCOMPARE(Visible(w), QList<int>({1}));
    QCOMPARE(w.Graphs(1)->EventList()->Filename(), logPath);
    QCOMPARE(w.Graphs(1)->Series(1)->NumPoints(), 40);
}

void tst_MainSlots::startWithMissingFile_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<QString>("said");
    QTest::newRow("missing") << false << "File %1 not found";
    // A FIFO with no writer would hold the window before it is shown.
    QTest::newRow("a FIFO") << true << "File %1 is not a regular file";
}

void tst_MainSlots::startWithMissingFile()
{
    QFETCH(bool, fifo);
    QFETCH(QString, said);
    TfMain w;
    const QString missing = files->Path(fifo ? QStringLiteral("fifo.lg2") : QStringLiteral("gone.lg2"));
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(missing).constData(), 0600), 0);
    boxes->Expect(said.arg(missing));
    auto run = OnNextModal([&](QWidget *dlg) {
        QCOMPARE(Child<QListView>(dlg, "lbLogs")->model()->rowCount(), 0);
        Click(dlg, "bbtnCancel");
    });
    w.Start(missing);
    QVERIFY(run->Seen);
    QCOMPARE(boxes->Boxes().value(0).Kind, TMsgDlgType::Error);
    QVERIFY(Visible(w).isEmpty());
}

void tst_MainSlots::removeMiddleOfThree()
{
    TfMain w;
    withGraphs(w, 3);
    QCOMPARE(Selected(w), QList<int>({3}));
    QTest::mouseClick(w.Graphs(2)->ButtonPanel()->Button(RemoveButton), Qt::LeftButton);
    QCOMPARE(Visible(w), QList<int>({1, 3}));
    QCOMPARE(EnabledSlotItems(w), SlotItemsOf({1, 3}));
    const int h = graphHeight(w, 2);
    QCOMPARE(w.Graphs(1)->geometry(), QRect(0, 0, w.ClientWidth(), h));
    QCOMPARE(w.Graphs(3)->geometry(), QRect(0, h, w.ClientWidth(), h));
    // Both neighbours are selected, and a key moves the cursor in both.
    QCOMPARE(Selected(w), QList<int>({1, 3}));
    QTest::keyClick(&w, Qt::Key_Right);
    QCOMPARE(w.Graphs(1)->ButtonPanel()->XPos(), 2);
    QCOMPARE(w.Graphs(2)->ButtonPanel()->XPos(), 1);
    QCOMPARE(w.Graphs(3)->ButtonPanel()->XPos(), 2);
    QCOMPARE(w.Graphs(3)->ButtonPanel()->YPos(), Log()[0].Samples[1]);
}

void tst_MainSlots::removeWithoutNeighbourBelow()
{
    TfMain w;
    withGraphs(w, 3);
    w.FindMenuItem(QStringLiteral("menuGrRem1"))->trigger();
    QCOMPARE(Visible(w), QList<int>({2, 3}));
    // A press on graph 2's picture selects it alone.
    QTest::mouseClick(w.Graphs(2)->GraphImage(), Qt::LeftButton, {}, QPoint(4, 20));
    QCOMPARE(Selected(w), QList<int>({2}));

    w.FindMenuItem(QStringLiteral("menuGrRem2"))->trigger();
    QCOMPARE(Visible(w), QList<int>({3}));
    QCOMPARE(Selected(w), QList<int>({2, 3}));
    QCOMPARE(w.Graphs(3)->geometry(), QRect(0, 0, w.ClientWidth(), graphHeight(w, 1)));

    const QRect last = w.Graphs(3)->geometry();
    w.FindMenuItem(QStringLiteral("menuGrRem3"))->trigger();
    QVERIFY(Visible(w).isEmpty());
    QVERIFY(EnabledSlotItems(w).isEmpty());
    w.resize(w.width() + 40, w.height() - 30);
    QTRY_COMPARE(w.ClientWidth(), last.width() + 40);
    QCOMPARE(w.Graphs(3)->geometry(), last);
}

void tst_MainSlots::addFillsTheGap()
{
    TfMain w;
    withGraphs(w, 3);
    w.FindMenuItem(QStringLiteral("menuGrRem2"))->trigger();
    QCOMPARE(Visible(w), QList<int>({1, 3}));
    add(w, 2, false); // the dialog still holds the file
    QCOMPARE(Visible(w), QList<int>({1, 2, 3}));
    QCOMPARE(Selected(w), QList<int>({2}));
    const int h = graphHeight(w, 3);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(w.Graphs(n)->geometry(), QRect(0, (n - 1) * h, w.ClientWidth(), h));
}

void tst_MainSlots::fourGraphsThenAdd()
{
    TfMain w;
    withGraphs(w, 4);
    const int h = graphHeight(w, 4);
    QCOMPARE(w.Graphs(4)->geometry(), QRect(0, 3 * h, w.ClientWidth(), h));
    // A dialog would run its own event loop inside the trigger, where it is seen.
    auto run = OnNextModal([](QWidget *) {});
    w.FindMenuItem(QStringLiteral("menuGraphAdd"))->trigger();
    run->Stop();
    QVERIFY(!run->Seen);
    for (int n = 1; n <= 4; ++n)
        QVERIFY(!w.SelectDialog(n)->isVisible());
    QCOMPARE(Visible(w).size(), 4);
}

void tst_MainSlots::layoutOfThree_data()
{
    QTest::addColumn<int>("clientHeight");
    QTest::addColumn<int>("h");
    QTest::newRow("400") << 400 << 127;
    QTest::newRow("300") << 300 << 93;
}

void tst_MainSlots::layoutOfThree()
{
    QFETCH(int, clientHeight);
    QFETCH(int, h);
    TfMain w;
    withGraphs(w, 3);
    w.resize(w.width(), clientHeight + w.menuBar()->height());
    QTRY_COMPARE(w.ClientHeight(), clientHeight);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(w.Graphs(n)->geometry(), QRect(0, (n - 1) * h, w.ClientWidth(), h));
    // What the division leaves over stays empty above the status bar.
    QVERIFY(w.Graphs(3)->geometry().bottom() < w.centralWidget()->height());
}

void tst_MainSlots::keysGoToSelectedGraphs()
{
    TfMain w;
    withGraphs(w, 3);
    QCOMPARE(Selected(w), QList<int>({3}));
    QTest::keyClick(&w, Qt::Key_PageDown);
    QCOMPARE(w.Graphs(3)->ButtonPanel()->XPos(), 11);
    QCOMPARE(w.Graphs(1)->ButtonPanel()->XPos(), 1);
    QTest::keyClick(&w, Qt::Key_Up);
    QTest::keyClick(&w, Qt::Key_Left);
    QCOMPARE(w.Graphs(3)->ButtonPanel()->XPos(), 10);
    QTest::keyClick(&w, Qt::Key_PageUp);
    QCOMPARE(w.Graphs(3)->ButtonPanel()->XPos(), 1);

    // A removed graph that is still selected takes keys too.
    w.FindMenuItem(QStringLiteral("menuGrRem3"))->trigger();
    QCOMPARE(Selected(w), QList<int>({2, 3}));
    QTest::keyClick(&w, Qt::Key_Right);
    QCOMPARE(w.Graphs(2)->ButtonPanel()->XPos(), 2);
    QCOMPARE(w.Graphs(3)->ButtonPanel()->XPos(), 2);
    QCOMPARE(w.Graphs(1)->ButtonPanel()->XPos(), 1);
}

void tst_MainSlots::closeAnsweredNo()
{
    TfMain w;
    withGraphs(w, 3);
    QTest::mouseClick(w.Graphs(1)->ButtonPanel()->Button(NextEventButton), Qt::LeftButton);
    QList<QRect> places;
    for (int n = 1; n <= 3; ++n)
        places << w.Graphs(n)->geometry();
    boxes->Expect(QStringLiteral("Exiting Graphics Program. Are You Sure?"), mrNo);
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QCOMPARE(Visible(w), QList<int>({1, 2, 3}));
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(w.Graphs(n)->geometry(), places[n - 1]);
    QCOMPARE(w.Graphs(1)->RecordIndex(), 1);
    QCOMPARE(w.Graphs(1)->EventList()->Count(), 3);
}

void tst_MainSlots::changeFromMenu()
{
    TfMain w;
    withGraphs(w, 2);
    viaDialog(
        w, 1, [&] { w.FindMenuItem(QStringLiteral("menuGrChg1"))->trigger(); }, false, "bbtnCancel");
    QCOMPARE(Visible(w), QList<int>({1, 2}));
    QCOMPARE(Selected(w), QList<int>({2}));
    auto run = OnNextModal([&](QWidget *dlg) {
        ClickRow(dlg, 2);
        Click(dlg, "bbtnOK");
    });
    w.FindMenuItem(QStringLiteral("menuGrChg1"))->trigger();
    QVERIFY(run->Seen);
    QCOMPARE(w.Graphs(1)->RecordIndex(), 2);
    QCOMPARE(w.Graphs(1)->ButtonPanel()->RecordLine()->text(), QStringLiteral("Rec 3/3"));
    // Change leaves the selection and the layout alone.
    QCOMPARE(Selected(w), QList<int>({2}));
}

void tst_MainSlots::printFromMenu_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

void tst_MainSlots::printFromMenu()
{
    QFETCH(bool, confirm);
    if (confirm && !HavePdfInfo())
        QSKIP("pdfinfo (poppler-utils) is needed to check the printed file");
    TfMain w;
    withGraphs(w, 2);
    const QString pdf = files->Path(QStringLiteral("graph.pdf"));
    Printer().SetOutputFileName(pdf);
    printDialog->Expect(confirm);
    w.FindMenuItem(QStringLiteral("menuGrPrt2"))->trigger();
    QCOMPARE(printDialog->Shown(), 1);
    QCOMPARE(QFile::exists(pdf), confirm);
    if (!confirm)
        return;
    TGraphImage *image = w.Graphs(2)->GraphImage();
    QCOMPARE(image->PrintRect(), QRect(200, 200, Printer().PageWidth() - 200, Printer().PageHeight() - 200));
    const PdfInfo info = ReadPdfInfo(pdf);
    QCOMPARE(info.Pages, 1);
    QVERIFY2(info.Width > info.Height, qPrintable(QStringLiteral("%1 x %2").arg(info.Width).arg(info.Height)));
}

void tst_MainSlots::fileInformationFromMenu()
{
    TfMain w;
    withGraphs(w, 2);
    QTest::mouseClick(w.Graphs(2)->ButtonPanel()->Button(NextEventButton), Qt::LeftButton);
    QTest::mouseClick(w.Graphs(2)->ButtonPanel()->Button(NextEventButton), Qt::LeftButton);
    auto run = OnNextModal([&](QWidget *dlg) {
        QCOMPARE(dlg, static_cast<QWidget *>(w.Graphs(2)->InfoForm()));
        QCOMPARE(Child<QLabel>(dlg, "labRecNo")->text(), QStringLiteral("3 of 3"));
        QCOMPARE(Child<QLabel>(dlg, "labEventCount")->text(), QStringLiteral("1"));
        QCOMPARE(Child<QLabel>(dlg, "labTotalCount")->text(), QStringLiteral("3"));
        Click(dlg, "OKButton");
    });
    w.FindMenuItem(QStringLiteral("menuHelp2"))->trigger();
    QVERIFY(run->Seen);
    QVERIFY(!run->LeftOpen);
}

// A click whose handler fails deep down (the printer cannot start its file) ends that
// click with one error box; the window and the graph go on, and the next print works.
void tst_MainSlots::failedPrintReportedOnce()
{
    TfMain w;
    withGraphs(w, 1);
    const QString unwritable = files->Path(QStringLiteral("no/such/folder/graph.pdf"));
    Printer().SetOutputFileName(unwritable);
    printDialog->Expect(true);
    boxes->AllowAny();
    QTest::mouseClick(w.Graphs(1)->ButtonPanel()->Button(PrintButton), Qt::LeftButton);
    QCOMPARE(printDialog->Shown(), 1);
    QCOMPARE(boxes->Boxes().size(), 1);
    QCOMPARE(boxes->Boxes()[0].Kind, TMsgDlgType::Error);
    QVERIFY2(boxes->Boxes()[0].Text.startsWith(QStringLiteral("write error: ") + unwritable + ": "),
             qPrintable(boxes->Boxes()[0].Text));
    QVERIFY(!Printer().Printing());

    const QString pdf = files->Path(QStringLiteral("graph.pdf"));
    Printer().SetOutputFileName(pdf);
    printDialog->Expect(true);
    QTest::mouseClick(w.Graphs(1)->ButtonPanel()->Button(PrintButton), Qt::LeftButton);
    QCOMPARE(printDialog->Shown(), 2);
    QVERIFY(QFileInfo(pdf).size() > 0);
    QCOMPARE(boxes->Boxes().size(), 1);
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    tst_MainSlots test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_MainSlots.moc"
