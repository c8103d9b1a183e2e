#include "dialogs/EventListModel.h"
#include "dialogs/LogPrint.h"
#include "eventlog/EventList.h"
#include "eventlog/EventSelection.h"
#include "platform/MessagePump.h"
#include "platform/Printer.h"
#include "viewer/EventGraph.h"
#include "viewer/Main.h"

#include "GuiTestSupport.h"
#include "PdfPages.h"
#include "TestSupport.h"
#include "support/ViewerFixture.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QListView>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QSet>
#include <QTest>

namespace {
// The group case: channel 1's first three events are unfinished, its fourth is
// finished and a fifth follows; other channels' events sit between them.
//  0 ch1 | 1 ch2 (finished) | 2 ch1 | 3 ch1 | 4 ch3 (alone) | 5 ch1 finished | 6 ch1 | 7 ch2
QByteArray GroupLog()
{
    QList<QByteArray> l;
    auto start = [&l](int second, int ch) {
        l << StartRecord(QStringLiteral("01/03/25 10:00:%1").arg(second, 2, 10, QLatin1Char('0')).toLatin1(), ch, 'U');
        l << DataLines(ch, Ramp(5, second, 1));
    };
    start(1, 1);
    start(2, 2);
    l << "F 2";
    start(3, 1);
    start(4, 1);
    start(5, 3);
    l << "F 3";
    start(6, 1);
    l << "F 1";
    start(7, 1);
    l << "F 1";
    start(8, 2);
    l << "F 2";
    return CrLf(l);
}

// n events, each its own group, on the four channels in turn.
QByteArray ManyLog(int n)
{
    QList<TRec> recs;
    for (int i = 0; i < n; ++i)
        recs << Fish(1 + i % 4, Ramp(50, -40 + i, 2));
    return CrLf(LogLines(recs));
}

struct PrintCall {
    int Index;
    QRect Cell;
};

// The Multi Print pair: the dialog and a hidden graph bound to it, with every OnPrint
// call recorded on its way to the graph.
struct EditFixture {
    TfrmEdit edit;
    TEventGraph graph;
    QList<PrintCall> calls;
    std::function<void(int)> beforeDraw;

    EditFixture()
    {
        graph.SetFormSelectLog(&edit);
        const TLogSelectPrint draw = edit.OnPrint;
        edit.OnPrint = [this, draw](int i, int l, int t, int w, int h) {
            calls.append({i, QRect(l, t, w, h)});
            if (beforeDraw)
                beforeDraw(i);
            draw(i, l, t, w, h);
        };
    }
    TEventListModel *model() { return edit.EventListModel(); }
    QListView *list() { return Child<QListView>(&edit, "clboxLogs"); }
    QPushButton *button(const char *name) { return Child<QPushButton>(&edit, name); }
    QSet<int> ticked()
    {
        QSet<int> s;
        for (int i = 0; i < model()->Count(); ++i)
            if (model()->Ticked(i))
                s.insert(i);
        return s;
    }
    // A tick changed as the list does it for a click or the space bar.
    void toggle(int row, bool state)
    {
        QVERIFY(model()->setData(model()->index(row), state ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
    }
};

QRect CellRect(const TfrmEdit::TCell &c)
{
    return QRect(c.Left, c.Top, c.Width, c.Height);
}

bool Landscape(const QSizeF &s)
{
    return s.width() > s.height();
}

// Pixels that are not white, inside and outside a part of an image.
std::pair<int, int> InkInsideOutside(const QImage &img, const QRect &part)
{
    int in = 0, out = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 200)
                ++(part.contains(x, y) ? in : out);
    return {in, out};
}

bool PrinterInstalled()
{
    return !QPrinterInfo::availablePrinters().isEmpty();
}
} // namespace

class tst_LogPrint : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void groupTicking_data();
    void groupTicking();
    void tickByKeyAndMouse();
    void rowsReachableDuringLoad();
    void buttonsFollowTicks_data();
    void buttonsFollowTicks();
    void modes_data();
    void modes();
    void formatItemsShowWhole();
    void formatGrid_data();
    void formatGrid();
    void pageWithoutPrinterIsA4();
    void printPages_data();
    void printPages();
    void printAsksForPdfOncePerSession();
    void tickButtons();
    void listInWholeFixedRows();
    void wholeTraceReachesGraph();
    void formatChangeUsedAndKept();
    void drawingFailureEndsJob();
    void noPrintDuringLoad();
    void saveExisting_data();
    void saveExisting();
    void multiPrintFromMainWindow();
    void batchPrintGivesSamePages_data();
    void batchPrintGivesSamePages();

private:
    std::unique_ptr<TestFiles> files;
    std::unique_ptr<ScriptedResponder> boxes;
    std::unique_ptr<ScriptedFileDialogs> dialogs;
    QString groupLog, manyLog;
};

void tst_LogPrint::init()
{
    files = std::make_unique<TestFiles>();
    boxes = std::make_unique<ScriptedResponder>();
    dialogs = std::make_unique<ScriptedFileDialogs>();
    groupLog = files->Write(QStringLiteral("group.lg2"), GroupLog());
    manyLog = files->Write(QStringLiteral("many.lg2"), ManyLog(30));
    Printer().SetOutputFileName(QString());
    TfrmEdit::SetSessionPdfFile(QString());
}

void tst_LogPrint::cleanup()
{
    QVERIFY(dialogs->Done());
    QVERIFY(boxes->Done());
    dialogs.reset();
    boxes.reset();
    Printer().SetOutputFileName(QString());
    files.reset();
}

void tst_LogPrint::groupTicking_data()
{
    QTest::addColumn<QList<int>>("before"); // groups ticked first, by one of their items
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("state");
    QTest::addColumn<QList<int>>("after");
    QTest::newRow("second of a chain ticks the four, not the fifth")
        << QList<int>{} << 2 << true << QList<int>{0, 2, 3, 5};
    QTest::newRow("the finished fourth ticks back to the first") << QList<int>{} << 5 << true << QList<int>{0, 2, 3, 5};
    QTest::newRow("unticking the fourth unticks all four") << QList<int>{0, 6, 1} << 5 << false << QList<int>{1, 6};
    QTest::newRow("alone on its channel") << QList<int>{} << 4 << true << QList<int>{4};
    QTest::newRow("after a finished event a new group starts") << QList<int>{} << 6 << true << QList<int>{6};
    QTest::newRow("a finished event of another channel") << QList<int>{0} << 1 << true << QList<int>{0, 1, 2, 3, 5};
}

void tst_LogPrint::groupTicking()
{
    QFETCH(QList<int>, before);
    QFETCH(int, row);
    QFETCH(bool, state);
    QFETCH(QList<int>, after);
    EditFixture f;
    f.edit.LoadFile(groupLog);
    QCOMPARE(f.model()->Count(), 8);
    for (int b : before)
        f.toggle(b, true);
    f.toggle(row, state);
    QCOMPARE(f.ticked(), QSet<int>(after.begin(), after.end()));
    QCOMPARE(f.button("bbtnPrint")->isEnabled(), !after.isEmpty());
}

void tst_LogPrint::tickByKeyAndMouse()
{
    EditFixture f;
    f.edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.edit));
    f.edit.LoadFile(groupLog);
    QListView *list = f.list();
    list->setFocus();
    // The space bar on the current item ticks its group.
    list->setCurrentIndex(f.model()->index(3));
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(f.ticked(), QSet<int>({0, 2, 3, 5}));
    // Releasing the key moved the number box to the item, as a click does.
    QCOMPARE(f.edit.SelectedIndex(), 3);
    // A click on the tick box of the fifth item ticks it alone and selects it; a click
    // on the first item's box unticks its whole group.
    auto clickBox = [&](int row) {
        const QRect r = list->visualRect(f.model()->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + r.height() / 2 + 2, r.center().y()));
    };
    clickBox(6);
    QCOMPARE(f.ticked(), QSet<int>({0, 2, 3, 5, 6}));
    QCOMPARE(f.edit.SelectedIndex(), 6);
    clickBox(0);
    QCOMPARE(f.ticked(), QSet<int>({6}));
}

void tst_LogPrint::buttonsFollowTicks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("print mode") << int(emPrint) << QByteArray("bbtnPrint");
    QTest::newRow("events-selection mode") << int(emSelect) << QByteArray("bbtnSave");
}

void tst_LogPrint::buttonsFollowTicks()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, button);
    EditFixture f;
    f.edit.SetMode(TEditMode(mode));
    QPushButton *b = f.button(button.constData());
    QVERIFY(!b->isEnabled());
    f.edit.LoadFile(groupLog);
    QVERIFY(!b->isEnabled());
    f.toggle(4, true);
    QVERIFY(b->isEnabled());
    f.toggle(4, false);
    QVERIFY(!b->isEnabled());
    // Another load empties the list, ticks and all.
    f.toggle(1, true);
    f.edit.LoadFile(manyLog);
    QCOMPARE(f.edit.TickedCount(), 0);
    QVERIFY(!b->isEnabled());
}

void tst_LogPrint::modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("caption");
    QTest::newRow("print") << int(emPrint) << QStringLiteral("Multiple Print Selection");
    QTest::newRow("events selection") << int(emSelect) << QStringLiteral("Log File Events Selection");
}

void tst_LogPrint::modes()
{
    QFETCH(int, mode);
    QFETCH(QString, caption);
    EditFixture f;
    f.edit.SetMode(TEditMode(mode == emPrint ? emSelect : emPrint));
    f.edit.SetMode(TEditMode(mode));
    QCOMPARE(f.edit.windowTitle(), caption);
    const bool print = mode == emPrint;
    QCOMPARE(f.button("bbtnPrint")->isVisibleTo(&f.edit), print);
    QCOMPARE(Child(&f.edit, "cmbbxFormat")->isVisibleTo(&f.edit), print);
    // High enough to be seen; placed where the layout puts it, or as far left as its longest item needs.
    QCOMPARE(Child(&f.edit, "cmbbxFormat")->y(), 96);
    QVERIFY(Child(&f.edit, "cmbbxFormat")->x() <= 336);
    QVERIFY(Child(&f.edit, "cmbbxFormat")->x() > Child(&f.edit, "clboxLogs")->geometry().right());
    QVERIFY(Child(&f.edit, "cmbbxFormat")->height() >= 16);
    QCOMPARE(f.button("bbtnSave")->isVisibleTo(&f.edit), !print);
    QCOMPARE(Child(&f.edit, "cboxNew")->isVisibleTo(&f.edit), !print);
}

void tst_LogPrint::formatItemsShowWhole()
{
    EditFixture f;
    f.edit.SetMode(emPrint);
    auto *combo = qobject_cast<QComboBox *>(Child(&f.edit, "cmbbxFormat"));
    QVERIFY(combo);
    // The size hint makes room for the longest item; narrower, "1x1 Landscape" is cut off.
    QVERIFY2(
        combo->width() >= combo->sizeHint().width(),
        qPrintable(QStringLiteral("%1 px for items needing %2").arg(combo->width()).arg(combo->sizeHint().width())));
    QVERIFY(f.edit.rect().contains(combo->geometry()));
    const QRect list = Child(&f.edit, "clboxLogs")->geometry();
    QVERIFY(!list.intersects(combo->geometry()));
    QCOMPARE(combo->y(), 96);
}

void tst_LogPrint::formatGrid_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("1x1 Landscape") << 0 << 1 << 1 << true;
    QTest::newRow("3x7 Portrait") << 1 << 3 << 7 << false;
}

void tst_LogPrint::formatGrid()
{
    QFETCH(int, item);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(bool, landscape);
    EditFixture f;
    auto *format = Child<QComboBox>(&f.edit, "cmbbxFormat");
    format->setCurrentIndex(1 - item);
    format->setCurrentIndex(item);
    const auto want = landscape ? TPrinter::Orientation::Landscape : TPrinter::Orientation::Portrait;
    QCOMPARE(f.edit.Orientation(), want);
    QCOMPARE(Printer().GetOrientation(), want);
    const int W = Printer().PageWidth(), H = Printer().PageHeight();
    QCOMPARE(landscape, W > H);
    const int px = W / columns, py = H / rows;
    QCOMPARE(f.edit.CellsPerPage(), columns * rows);
    QCOMPARE(int(f.edit.Cells().size()), columns * rows);
    QCOMPARE(CellRect(f.edit.Cells().front()), QRect(0, 0, px - 10, py - 10));
    QCOMPARE(CellRect(f.edit.Cells().back()), QRect((columns - 1) * px, (rows - 1) * py, px - 10, py - 10));
    if (columns == 3)
        QCOMPARE(CellRect(f.edit.Cells()[4]), QRect(px, py, px - 10, py - 10));
}

void tst_LogPrint::pageWithoutPrinterIsA4()
{
    if (PrinterInstalled())
        QSKIP("a printer is installed: its own page size is used");
    EditFixture f;
    QCOMPARE(Printer().Device()->pageLayout().pageSize().id(), QPageSize::A4);
    // 297 mm across a landscape A4 page at the printer's resolution, less its margins.
    const double across = 297.0 / 25.4 * Printer().Device()->resolution();
    QVERIFY(Printer().PageWidth() <= across && Printer().PageWidth() > across * 0.9);
    QCOMPARE(CellRect(f.edit.Cells().front()), QRect(0, 0, Printer().PageWidth() - 10, Printer().PageHeight() - 10));
}

void tst_LogPrint::printPages_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("3x7 Portrait, 22 events") << QStringLiteral("3x7 Portrait") << 22 << 2 << false;
    QTest::newRow("3x7 Portrait, 21 events") << QStringLiteral("3x7 Portrait") << 21 << 1 << false;
    QTest::newRow("1x1 Landscape, 3 events") << QStringLiteral("1x1 Landscape") << 3 << 3 << true;
}

void tst_LogPrint::printPages()
{
    QFETCH(QString, format);
    QFETCH(int, ticks);
    QFETCH(int, pages);
    QFETCH(bool, landscape);
    if (!HavePdfTools())
        QSKIP("pdfinfo and pdftoppm (poppler-utils) are needed to read the printed file");
    EditFixture f;
    f.edit.LoadFile(manyLog);
    QVERIFY(f.edit.SelectFormat(format));
    // Every second event from the third on, so the loop must skip unticked items.
    QList<int> rows;
    for (int i = 0; i < ticks; ++i)
        rows << 2 + (i * 2) % 28 + (i >= 14 ? 1 : 0);
    for (int r : rows)
        f.toggle(r, true);
    QCOMPARE(f.edit.TickedCount(), ticks);
    const QString pdf = files->Path(QStringLiteral("batch.pdf"));
    Printer().SetOutputFileName(pdf);
    QTest::mouseClick(f.button("bbtnPrint"), Qt::LeftButton);
    QVERIFY(!Printer().Printing());
    QCOMPARE(Printer().Title(), QStringLiteral("Brenmoor Batch Log Print"));

    // One call per ticked event in list order, cell by cell.
    std::sort(rows.begin(), rows.end());
    QCOMPARE(f.calls.size(), ticks);
    for (int k = 0; k < ticks; ++k) {
        QCOMPARE(f.calls[k].Index, rows[k]);
        QCOMPARE(f.calls[k].Cell, CellRect(f.edit.Cells()[size_t(k % f.edit.CellsPerPage())]));
    }
    const QList<QSizeF> sizes = PdfPageSizes(pdf);
    QCOMPARE(sizes.size(), pages);
    for (const QSizeF &s : sizes)
        QCOMPARE(Landscape(s), landscape);
    if (ticks % f.edit.CellsPerPage() == 1 && pages > 1) {
        // The last page holds one graph, in the cell at its top left.
        const QImage last = PdfPageImages(pdf).last();
        const QRect topLeft(0, 0, last.width() / 3 + last.width() / 20, last.height() / 7 + last.height() / 20);
        const auto [in, out] = InkInsideOutside(last, topLeft);
        QVERIFY2(in > 50, qPrintable(QString::number(in)));
        QCOMPARE(out, 0);
    }
    // The dialog stays as it was, ticks and all.
    QCOMPARE(f.edit.TickedCount(), ticks);
}

void tst_LogPrint::printAsksForPdfOncePerSession()
{
    if (PrinterInstalled())
        QSKIP("a printer is installed: jobs go to it without a question");
    if (!HavePdfTools())
        QSKIP("pdfinfo (poppler-utils) is needed to read the printed file");
    EditFixture f;
    f.edit.LoadFile(manyLog);
    f.toggle(0, true);
    f.toggle(1, true);
    // A cancelled question prints nothing and is asked again next time.
    dialogs->Cancel();
    QTest::mouseClick(f.button("bbtnPrint"), Qt::LeftButton);
    QCOMPARE(dialogs->Requests().size(), 1);
    QVERIFY(!Printer().Printing());
    QVERIFY(f.calls.isEmpty());
    // The question proposes LOG_multiprint.pdf beside the log.
    const QString first = files->Path(QStringLiteral("first.pdf"));
    dialogs->Choose(first);
    boxes->Expect(QStringLiteral("The pages were written to %1").arg(QDir::toNativeSeparators(first)));
    QTest::mouseClick(f.button("bbtnPrint"), Qt::LeftButton);
    QCOMPARE(dialogs->Requests().size(), 2);
    const TFileDialogRequest &asked = dialogs->Requests().last();
    QCOMPARE(asked.Kind, TFileDialogRequest::Kind::Save);
    QCOMPARE(QFileInfo(asked.InitialName).absoluteFilePath(), files->Path(QStringLiteral("many_multiprint.pdf")));
    QCOMPARE(PdfPageSizes(first).size(), 2);
    QCOMPARE(f.edit.LastPdfFile(), first);
    // Later prints, from this dialog or another, go to the same file without a question.
    f.toggle(2, true);
    boxes->Expect(QStringLiteral("The pages were written to %1").arg(QDir::toNativeSeparators(first)));
    QTest::mouseClick(f.button("bbtnPrint"), Qt::LeftButton);
    QCOMPARE(dialogs->Requests().size(), 2);
    QCOMPARE(PdfPageSizes(first).size(), 3);
    EditFixture other;
    other.edit.LoadFile(manyLog);
    other.toggle(4, true);
    boxes->Expect(QStringLiteral("The pages were written to %1").arg(QDir::toNativeSeparators(first)));
    QTest::mouseClick(other.button("bbtnPrint"), Qt::LeftButton);
    QCOMPARE(dialogs->Requests().size(), 2);
    QCOMPARE(PdfPageSizes(first).size(), 1);
    // The printer itself is left asking for a file for any other job.
    QVERIFY(Printer().OutputFileName().isEmpty());
}

void tst_LogPrint::tickButtons()
{
    // Fish, a plain event, a chain of two on channel 3 whose first piece is a fish, a dummy.
    QList<QByteArray> l;
    l << StartRecord("01/03/25 10:00:01", 1, 'U') << DataLines(1, Ramp(5, 0, 1)) << "F 1";
    l << StartRecord("01/03/25 10:00:02", 2, 'E') << DataLines(2, Ramp(5, 0, 1)) << "F 2";
    l << StartRecord("01/03/25 10:00:03", 3, 'D') << DataLines(3, Ramp(5, 0, 1));
    l << StartRecord("01/03/25 10:00:04", 3, 'E') << DataLines(3, Ramp(5, 0, 1)) << "F 3";
    l << StartRecord("01/03/25 10:00:05", 4, 'U', true) << DataLines(4, Ramp(5, 0, 1)) << "F 4";
    EditFixture f;
    f.edit.LoadFile(files->Write(QStringLiteral("kinds.lg2"), CrLf(l)));
    QVERIFY(!f.button("bbtnPrint")->isEnabled());
    // The queue's button shows only while there is a queue to tick.
    QVERIFY(!f.button("bbtnTickQueue")->isVisibleTo(&f.edit));
    QTest::mouseClick(f.button("bbtnTickFish"), Qt::LeftButton);
    // The fish on channel 3 brings the event that continues its trace.
    QCOMPARE(f.ticked(), (QSet<int>{0, 2, 3}));
    QVERIFY(f.button("bbtnPrint")->isEnabled());
    QTest::mouseClick(f.button("bbtnClearTicks"), Qt::LeftButton);
    QCOMPARE(f.ticked(), QSet<int>{});
    QCOMPARE(f.edit.TickedCount(), 0);
    QVERIFY(!f.button("bbtnPrint")->isEnabled());
    f.edit.SetQueueSource([] { return std::vector<int>{3, 4, 99}; });
    QVERIFY(f.button("bbtnTickQueue")->isVisibleTo(&f.edit));
    QTest::mouseClick(f.button("bbtnTickQueue"), Qt::LeftButton);
    QCOMPARE(f.ticked(), (QSet<int>{2, 3, 4}));
    QCOMPARE(f.edit.TickedCount(), 3);
}

void tst_LogPrint::listInWholeFixedRows()
{
    EditFixture f;
    f.edit.LoadFile(manyLog);
    QListView *list = f.list();
    QVERIFY(QFontInfo(list->font()).fixedPitch());
    // Measured as shown: a hidden scroll area has not placed its viewport yet, and the
    // rows are as high as the view draws them, not as the delegate would like.
    f.edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.edit));
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    QCOMPARE(list->viewport()->height(), list->height() - 2 * list->frameWidth());
    // Every row the list shows is whole: the inside is a multiple of the row height.
    const int inside = list->viewport()->height();
    const int row = list->visualRect(list->model()->index(0, 0)).height();
    QVERIFY(row > 0);
    QVERIFY2(inside >= 10 * row, qPrintable(QString::number(inside)));
    QCOMPARE(inside % row, 0);
    // The buttons of the added strip lie inside the dialog, under the list.
    for (const char *name : {"bbtnTickFish", "bbtnClearTicks"}) {
        const QRect r = f.button(name)->geometry();
        QVERIFY2(f.edit.rect().contains(r), name);
        QVERIFY(r.top() > list->geometry().bottom());
    }
}

void tst_LogPrint::wholeTraceReachesGraph()
{
    if (!HavePdfTools())
        QSKIP("pdftoppm (poppler-utils) is needed to read the printed pages");
    // 100 samples high, then 200 low. The fixed scale shows the first 4 s (only the high
    // part); Whole trace fits all 300 to the cell, the step a third of the way across.
    QVector<int> samples = Constant(100, 100);
    samples += Constant(200, -100);
    EditFixture f;
    f.edit.LoadFile(files->Write(QStringLiteral("long.lg2"), CrLf(LogLines({Fish(1, samples)}))));
    f.toggle(0, true);
    struct Red {
        int HighRight = -1, LowRight = -1, Width = 0;
    };
    auto print = [&](bool whole) {
        f.edit.SetWholeTrace(whole);
        const QString pdf = files->Path(whole ? QStringLiteral("whole.pdf") : QStringLiteral("fixed.pdf"));
        Printer().SetOutputFileName(pdf);
        f.edit.bbtnPrintClick();
        Printer().SetOutputFileName(QString());
        const QImage page = PdfPageImages(pdf).first();
        Red r;
        r.Width = page.width();
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QRgb c = page.pixel(x, y);
                if (qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90)
                    (y < page.height() / 2 ? r.HighRight : r.LowRight) =
                        std::max(y < page.height() / 2 ? r.HighRight : r.LowRight, x);
            }
        return r;
    };
    const Red fixed = print(false);
    QVERIFY(fixed.HighRight > fixed.Width * 9 / 10);
    QCOMPARE(fixed.LowRight, -1);
    const Red whole = print(true);
    QVERIFY2(whole.HighRight > whole.Width / 4 && whole.HighRight < whole.Width * 4 / 10,
             qPrintable(QStringLiteral("%1 of %2").arg(whole.HighRight).arg(whole.Width)));
    QVERIFY(whole.LowRight > whole.Width * 9 / 10);
}

void tst_LogPrint::formatChangeUsedAndKept()
{
    if (!HavePdfTools())
        QSKIP("pdfinfo (poppler-utils) is needed to read the printed file");
    const QString pdf = files->Path(QStringLiteral("kept.pdf"));
    {
        EditFixture f;
        f.edit.LoadFile(manyLog);
        for (int r = 0; r < 4; ++r)
            f.toggle(r, true);
        auto *format = Child<QComboBox>(&f.edit, "cmbbxFormat");
        Printer().SetOutputFileName(pdf);
        QTest::mouseClick(f.button("bbtnPrint"), Qt::LeftButton);
        QList<QSizeF> sizes = PdfPageSizes(pdf);
        QCOMPARE(sizes.size(), 4);
        QVERIFY(Landscape(sizes.first()));

        format->setCurrentIndex(1);
        // Something else turns the printer round in between: printing sets the format's own.
        Printer().SetOrientation(TPrinter::Orientation::Landscape);
        QTest::mouseClick(f.button("bbtnPrint"), Qt::LeftButton);
        sizes = PdfPageSizes(pdf);
        QCOMPARE(sizes.size(), 1);
        QVERIFY(!Landscape(sizes.first()));
        QCOMPARE(f.calls.last().Cell, CellRect(f.edit.Cells()[3]));
    }
    // The printer keeps the orientation of the last format chosen.
    QCOMPARE(Printer().GetOrientation(), TPrinter::Orientation::Portrait);
}

void tst_LogPrint::drawingFailureEndsJob()
{
    if (!HavePdfTools())
        QSKIP("pdfinfo (poppler-utils) is needed to read the printed file");
    EditFixture f;
    f.edit.LoadFile(manyLog);
    for (int r = 0; r < 5; ++r)
        f.toggle(r, true);
    f.beforeDraw = [](int index) {
        if (index == 2)
            throw Exception(QStringLiteral("Drawing failed"));
    };
    const QString pdf = files->Path(QStringLiteral("failed.pdf"));
    Printer().SetOutputFileName(pdf);
    boxes->Expect(QStringLiteral("Drawing failed"));
    QTest::mouseClick(f.button("bbtnPrint"), Qt::LeftButton);
    QCOMPARE(boxes->Boxes().first().Kind, TMsgDlgType::Error);
    QVERIFY(!Printer().Printing());
    QCOMPARE(f.calls.size(), 3);
    // The two graphs drawn, and the page the failure had started.
    QCOMPARE(PdfPageSizes(pdf).size(), 3);
    // The printer takes the next job.
    f.beforeDraw = nullptr;
    QTest::mouseClick(f.button("bbtnPrint"), Qt::LeftButton);
    QCOMPARE(PdfPageSizes(pdf).size(), 5);
}

void tst_LogPrint::noPrintDuringLoad()
{
    EditFixture f;
    f.edit.LoadFile(manyLog);
    f.toggle(0, true);
    // The list reloads; rows ticked while it fills cannot be printed before it is done.
    bool tried = false, printed = true;
    const TNotifyEvent add = f.graph.EventList()->OnAddItem;
    f.graph.EventList()->OnAddItem = [&](QObject *s) {
        add(s);
        if (!tried && f.model()->Count() == 3) {
            tried = true;
            f.toggle(1, true);
            printed = f.edit.bbtnPrintClick();
        }
    };
    f.edit.LoadFile(manyLog);
    QVERIFY(tried);
    QVERIFY(!printed);
    QVERIFY(f.calls.isEmpty());
    QVERIFY(!Printer().Printing());
}

void tst_LogPrint::saveExisting_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("newFormat");
    QTest::newRow("new file") << false << 0 << false;
    QTest::newRow("new file, new format") << false << 0 << true;
    QTest::newRow("existing, Yes") << true << int(mrYes) << false;
    QTest::newRow("existing, Yes, new format") << true << int(mrYes) << true;
    QTest::newRow("existing, No") << true << int(mrNo) << false;
}

void tst_LogPrint::saveExisting()
{
    QFETCH(bool, exists);
    QFETCH(int, answer);
    QFETCH(bool, newFormat);
    EditFixture f;
    f.edit.SetMode(emSelect);
    f.edit.LoadFile(groupLog);
    f.toggle(3, true);
    Child<QCheckBox>(&f.edit, "cboxNew")->setChecked(newFormat);
    const QString target = files->Path(QStringLiteral("saved.lg2"));
    const QByteArray old("S old\r\n");
    if (exists) {
        files->Write(QStringLiteral("saved.lg2"), old);
        boxes->Expect(QStringLiteral("Warning: File ") + target + QStringLiteral(" Already Exists. Overwrite?"),
                      answer);
    }
    dialogs->Choose(target);
    QTest::mouseClick(f.button("bbtnSave"), Qt::LeftButton);
    QCOMPARE(dialogs->Requests().first().DefaultExt, QStringLiteral("lg2"));
    if (exists) {
        QCOMPARE(boxes->Boxes().first().Kind, TMsgDlgType::Warning);
        QCOMPARE(boxes->Boxes().first().Buttons, mbYes | mbNo);
    }
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    if (answer == mrNo) {
        QCOMPARE(written, old);
        return;
    }
    // The format the check box chose, byte for byte; the other one differs for this log.
    TEventListModel *m = f.edit.EventListModel();
    auto selection = [m](TSelectionFormat format) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        WriteEventSelection(
            *m->List(), [m](int i) { return m->Ticked(i); }, format, out);
        return out.data();
    };
    const QByteArray chosen = selection(TSelectionFormat::ChosenSamplesOnly);
    const QByteArray recorded = selection(TSelectionFormat::AsRecorded);
    QVERIFY(chosen != recorded);
    QCOMPARE(written, newFormat ? chosen : recorded);
    // The ticked group, read back by our own reader.
    TEventList back;
    back.LoadFromFile(target);
    QCOMPARE(back.Count(), 4);
    for (int k = 0; k < 4; ++k)
        QCOMPARE(back.Caption(k), f.graph.EventList()->Caption(QList<int>{0, 2, 3, 5}[k]));
}

void tst_LogPrint::multiPrintFromMainWindow()
{
    if (!HavePdfTools())
        QSKIP("pdfinfo (poppler-utils) is needed to read the printed file");
    TfMain w;
    QAction *multiPrint = w.FindMenuItem(QStringLiteral("MultiPrint1"));
    QVERIFY(multiPrint->isEnabled());
    const QString pdf = files->Path(QStringLiteral("menu.pdf"));
    QPointer<TfrmEdit> seen;
    QPointer<TEventGraph> hidden;
    dialogs->Choose(groupLog);
    auto run = OnNextModal([&](QWidget *dlg) {
        seen = dynamic_cast<TfrmEdit *>(dlg);
        QVERIFY(seen);
        QCOMPARE(seen->parent(), &w);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Multiple Print Selection"));
        hidden = w.findChild<TEventGraph *>(QStringLiteral("MultiPrintGraph"));
        QVERIFY(!hidden || !hidden->isVisible());
        Click(dlg, "bbtnFile");
        auto *list = Child<QListView>(dlg, "clboxLogs");
        QCOMPARE(list->model()->rowCount(), 8);
        list->setFocus();
        list->setCurrentIndex(list->model()->index(2, 0));
        QTest::keyClick(list, Qt::Key_Space);
        Child<QComboBox>(dlg, "cmbbxFormat")->setCurrentIndex(1);
        Printer().SetOutputFileName(pdf);
        Click(dlg, "bbtnPrint");
        Click(dlg, "bbtnCancel");
    });
    multiPrint->trigger();
    QVERIFY(run->Seen);
    QVERIFY(!run->LeftOpen);
    // Dialog and graph lived for the command only.
    QVERIFY(!seen);
    for (QDialog *d : w.findChildren<QDialog *>())
        QVERIFY(!dynamic_cast<TfrmEdit *>(d));
    const QList<QSizeF> sizes = PdfPageSizes(pdf);
    QCOMPARE(sizes.size(), 1);
    QVERIFY(!Landscape(sizes.first()));
    // Four graphs on the one page: the ticked group of channel 1.
    const QImage page = PdfPageImages(pdf).first();
    const auto [in, out] =
        InkInsideOutside(page, QRect(0, 0, page.width(), page.height() * 2 / 7 + page.height() / 20));
    QVERIFY(in > 0);
    QCOMPARE(out, 0);
}

void tst_LogPrint::batchPrintGivesSamePages_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("records");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("3x7 Portrait, a group by one record")
        << QStringLiteral("3x7 Portrait") << QStringLiteral("3") << QList<int>{2};
    QTest::newRow("1x1 Landscape, a range and one more")
        << QStringLiteral("1x1 Landscape") << QStringLiteral("5-6,8") << QList<int>{4, 5, 7};
}

void tst_LogPrint::batchPrintGivesSamePages()
{
    QFETCH(QString, format);
    QFETCH(QString, records);
    QFETCH(QList<int>, rows);
    if (!HavePdfTools())
        QSKIP("pdfinfo and pdftoppm (poppler-utils) are needed to compare the printed files");
    const QString fromDialog = files->Path(QStringLiteral("dialog.pdf"));
    const QString fromCli = files->Path(QStringLiteral("cli.pdf"));
    {
        EditFixture f;
        f.edit.LoadFile(groupLog);
        QVERIFY(f.edit.SelectFormat(format));
        for (int r : rows)
            f.toggle(r, true);
        Printer().SetOutputFileName(fromDialog);
        QTest::mouseClick(f.button("bbtnPrint"), Qt::LeftButton);
    }
    const CliResult r = RunCli({QStringLiteral("batch-print"), groupLog, fromCli, QStringLiteral("--format"), format,
                                QStringLiteral("--records"), records});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Err, QByteArray());
    QCOMPARE(PdfPageSizes(fromCli), PdfPageSizes(fromDialog));
    const QList<QImage> want = PdfPageImages(fromDialog, 50);
    const QList<QImage> got = PdfPageImages(fromCli, 50);
    QVERIFY(!want.isEmpty());
    QCOMPARE(got.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i)
        QVERIFY2(got[i] == want[i], qPrintable(QStringLiteral("page %1 differs").arg(i + 1)));
}

// While a long log loads, the rows that arrived are the check list's own: it scrolls to
// the newest of them and finds it under the mouse, without waiting for the load's end.
void tst_LogPrint::rowsReachableDuringLoad()
{
    EditFixture f;
    f.edit.show();
    const int events = 2000;
    const QString path = files->Write(QStringLiteral("long.lg2"), ManyLog(events));
    MessagePump::SetIntervalMs(0);
    struct Restore {
        ~Restore() { MessagePump::SetIntervalMs(25); }
    } restore;
    int known = -1, atBottom = -2;
    QTimer probe;
    probe.setInterval(0);
    connect(&probe, &QTimer::timeout, this, [&] {
        if (known >= 0 || !f.edit.IsLoading() || f.graph.EventList()->Count() < events / 2)
            return;
        QListView *view = f.list();
        known = view->model()->rowCount();
        if (known > 0) {
            view->scrollTo(view->model()->index(known - 1, 0), QAbstractItemView::PositionAtBottom);
            atBottom = view->indexAt(QPoint(20, view->viewport()->height() - 1)).row();
        }
    });
    probe.start();
    f.edit.LoadFile(path);
    probe.stop();
    QCOMPARE(f.graph.EventList()->Count(), events);
    QVERIFY2(known > 0 && known < events, qPrintable(QString::number(known)));
    QCOMPARE(atBottom, known - 1);
}

QTEST_MAIN(tst_LogPrint)
#include "tst_LogPrint.moc"
