#include "dialogs/EventListModel.h"
#include "widgets/Gauge.h"
#include "dialogs/LogSelect.h"
#include "widgets/SpinEdit.h"
#include "eventlog/EventList.h"
#include "platform/Application.h"
#include "platform/FileDialogs.h"
#include "platform/MessagePump.h"

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "support/LogRecords.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

// n start records, each followed by a data and a finish record; every fifth is an
// event, every seventh a dummy, the rest fish.
QList<QByteArray> Events(int n)
{
    QList<QByteArray> lines;
    for (int i = 0; i < n; ++i) {
        const QByteArray when = QStringLiteral("24/12/26 10:%1:%2")
                                    .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                                    .toLatin1();
        const char ch = char('1' + i % 4);
        lines << StartRecord(when.constData(), ch, i % 5 == 0 ? 'E' : (i % 2 ? 'U' : 'D'), i % 7 == 3);
        lines << "D A3A3A3";
        lines << QByteArray("F ") + ch;
    }
    return lines;
}

// Plays the graph: owns the event list and wires itself to the dialog as the graph does.
struct Owner {
    TEventList list;
    TfrmLogSelect dlg;
    std::function<void()> duringAdd; // run after each event reaches the dialog
    Owner()
    {
        dlg.OnSelectFile = [this](QObject *sender) {
            QCOMPARE(sender, dlg.findChild<QPushButton *>(QStringLiteral("bbtnFile")));
            list.LoadFromFile(dlg.Filename());
        };
        list.OnProgress = [this](QObject *s) { dlg.LogProgress(s); };
        list.OnAddItem = [this](QObject *s) {
            dlg.LogAddItem(s);
            if (duringAdd)
                duringAdd();
        };
    }
    template <class T = QWidget> T *w(const char *name) { return dlg.findChild<T *>(QLatin1String(name)); }
    QString text(const char *label) { return w<QLabel>(label)->text(); }
    TSpinEdit *spin() { return w<TSpinEdit>("SpinEdit1"); }
    QListView *view() { return w<QListView>("lbLogs"); }
    int rows() { return view()->model()->rowCount(); }
    int selectedRow()
    {
        const auto sel = view()->selectionModel()->selectedIndexes();
        return sel.isEmpty() ? -1 : sel.first().row();
    }
    // Runs the dialog modally; actions run inside it. Returns the result, and whether the
    // dialog was still open after the actions (it is then cancelled, so no test hangs).
    std::pair<int, bool> modal(const std::function<void()> &actions)
    {
        bool open = false;
        QTimer::singleShot(0, &dlg, [&] {
            if (QTest::qWaitForWindowExposed(&dlg))
                actions();
            open = dlg.isVisible();
            if (open)
                dlg.done(mrCancel);
        });
        const int r = dlg.SelectEvent();
        return {r, open};
    }
};
} // namespace

class tst_LogSelect : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void formAndInitialState();
    void openDialogRequest();
    void cancelledOpenChangesNothing();
    void noHandlerIgnoresFile();
    void loadFillsListCountsAndNumberBox();
    void rowsMirrorEventsDuringLoad();
    void loadByOwnerAloneShowsOnNextPump();
    void listShowsRowsDuringLoad();
    void eventLoopRunsDuringLongLoad();
    void fileWithoutEvents();
    void secondFileResetsCounts();
    void numberBoxTyping_data();
    void numberBoxTyping();
    void numberBoxTextRules_data();
    void numberBoxTextRules();
    void selectedIndexBeforeAnyLoad();
    void okBeforeAnyFileDoesNothing();
    void okAfterLoadConfirmsFirstEvent();
    void arrowKeysKeepNumberBoxInStep();
    void digitsAtListGoToNumberBox();
    void clickSetsNumberBox();
    void selectionWithoutClickSetsNumberBox_data();
    void selectionWithoutClickSetsNumberBox();
    void doubleClickConfirms();
    void escapeAndCloseCancel();
    void enterPressesOk();
    void cancelAfterNewFileKeepsNewList();
    void loadFailureKeepsItems();
    void loadFailureReachesErrorReport();
    void secondFilePressDuringLoadIgnored();
    void cancelDuringLoadWaitsForLoad();
    void gaugeProgress();
    void gaugeClampsAndShowsPercent_data();
    void gaugeClampsAndShowsPercent();

private:
    // Any box no test expects fails the test instead of waiting for a user.
    ScriptedResponder noBoxes;
    TestFiles files;
    QString write(const QString &name, const QList<QByteArray> &lines) { return files.Write(name, CrLf(lines)); }
};

void tst_LogSelect::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    QTest::newRow("eFileName") << "eFileName" << QRect(48, 8, 273, 22) << "";
    QTest::newRow("bbtnFile") << "bbtnFile" << QRect(336, 8, 89, 33) << "&File";
    QTest::newRow("bbtnCancel") << "bbtnCancel" << QRect(336, 48, 89, 33) << "&Cancel";
    QTest::newRow("Gauge1") << "Gauge1" << QRect(16, 64, 305, 17) << "";
    QTest::newRow("SpinEdit1") << "SpinEdit1" << QRect(344, 240, 81, 23) << "0";
    QTest::newRow("btbtnLog") << "btbtnLog" << QRect(336, 192, 89, 33) << "&Log";
    QTest::newRow("bbtnOK") << "bbtnOK" << QRect(336, 88, 89, 33) << "&OK";
    QTest::newRow("lbLogs") << "lbLogs" << QRect(16, 88, 305, 177) << "";
    // Labels size themselves: only their place is fixed.
    QTest::newRow("Label1") << "Label1" << QRect(8, 8, 0, 0) << "File:";
    QTest::newRow("Label2") << "Label2" << QRect(48, 32, 0, 0) << "Fish:";
    QTest::newRow("labFishCount") << "labFishCount" << QRect(72, 32, 0, 0) << "None";
    QTest::newRow("Label3") << "Label3" << QRect(132, 32, 0, 0) << "Events:";
    QTest::newRow("labEventCount") << "labEventCount" << QRect(168, 32, 0, 0) << "None";
    QTest::newRow("Label4") << "Label4" << QRect(232, 32, 0, 0) << "Dummy:";
    QTest::newRow("labDummyCount") << "labDummyCount" << QRect(272, 32, 0, 0) << "None";
}

void tst_LogSelect::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    Owner o;
    QWidget *w = o.dlg.findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget(), &o.dlg);
    if (place.width() > 0) {
        QCOMPARE(w->geometry(), place);
    } else {
        QCOMPARE(w->pos(), place.topLeft());
        QCOMPARE(w->size(), w->sizeHint());
    }
    if (auto *l = qobject_cast<QLabel *>(w)) {
        QCOMPARE(l->text(), text);
        QCOMPARE(l->textFormat(), Qt::PlainText);
    } else if (auto *b = qobject_cast<QPushButton *>(w)) {
        QCOMPARE(b->text(), text);
    } else if (auto *s = qobject_cast<TSpinEdit *>(w)) {
        QCOMPARE(s->text(), text);
    }
}

void tst_LogSelect::formAndInitialState()
{
    Owner o;
    QCOMPARE(o.dlg.windowTitle(), QStringLiteral("Select Log File"));
    QCOMPARE(o.dlg.size(), QSize(430, 274));
    QCOMPARE(o.dlg.minimumSize(), o.dlg.maximumSize());
    QCOMPARE(o.dlg.font().pixelSize(), 11);
    QCOMPARE(o.dlg.font().family(), QStringLiteral("Arial"));

    QCOMPARE(o.dlg.EventListBox(), o.view());
    QCOMPARE(o.view()->font().pixelSize(), 13);
    QCOMPARE(o.view()->font().family(), QStringLiteral("Courier New"));
    QVERIFY(QFontInfo(o.view()->font()).fixedPitch());

    auto *e = o.w<QLineEdit>("eFileName");
    QVERIFY(!e->isEnabled());
    QVERIFY(e->isReadOnly());
    QCOMPARE(e->focusPolicy(), Qt::NoFocus);

    QVERIFY(o.w<QPushButton>("bbtnOK")->isDefault());
    QVERIFY(!o.w<QPushButton>("bbtnFile")->isDefault());
    QVERIFY(o.w<QPushButton>("btbtnLog")->isEnabled());
    for (const char *b : {"bbtnFile", "bbtnCancel", "bbtnOK"})
        QVERIFY2(!o.w<QPushButton>(b)->icon().isNull(), b);

    QVERIFY(o.spin()->isHidden());
    QCOMPARE(o.spin()->MinValue(), 0);
    QCOMPARE(o.spin()->MaxValue(), 0);
    QCOMPARE(o.w<TGauge>("Gauge1")->Progress(), 0);
    QCOMPARE(o.rows(), 0);

    // Tab order: File, Cancel, ..., OK, list.
    QCOMPARE(o.w("bbtnFile")->nextInFocusChain(), o.w("bbtnCancel"));
    QWidget *w = o.w("bbtnOK");
    while (w && w != o.view() && w != o.w("bbtnFile"))
        w = w->nextInFocusChain();
    QCOMPARE(w, o.view());
}

void tst_LogSelect::openDialogRequest()
{
    Owner o;
    ScriptedFileDialogs fd;
    fd.Cancel();
    QTest::mouseClick(o.w("bbtnFile"), Qt::LeftButton);
    QCOMPARE(fd.Requests().size(), 1);
    const TFileDialogRequest &r = fd.Requests()[0];
    QCOMPARE(r.Kind, TFileDialogRequest::Kind::Open);
    QCOMPARE(r.Title, QStringLiteral("Open File"));
    QCOMPARE(r.DefaultExt, QStringLiteral("lg2"));
    QCOMPARE(r.Filter, QStringLiteral("Brenmoor Log Files (*.lg2)|*.lg2|Text Files (*.txt)|*.txt|All files (*.*)|*.*"));
    QVERIFY(r.MustExist);
}

void tst_LogSelect::cancelledOpenChangesNothing()
{
    Owner o;
    ScriptedFileDialogs fd;
    const QString a = write(QStringLiteral("a.lg2"), Events(3));
    fd.Choose(a);
    o.dlg.bbtnFileClick();
    fd.Cancel();
    o.dlg.bbtnFileClick();
    QCOMPARE(o.dlg.Filename(), a);
    QCOMPARE(o.w<QLineEdit>("eFileName")->text(), a);
    QCOMPARE(o.rows(), 3);
    QCOMPARE(o.dlg.SelectedIndex(), 0);
}

void tst_LogSelect::noHandlerIgnoresFile()
{
    Owner o;
    o.dlg.OnSelectFile = nullptr;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(3)));
    o.dlg.bbtnFileClick();
    QCOMPARE(o.w<QLineEdit>("eFileName")->text(), QString());
    QCOMPARE(o.text("labFishCount"), QStringLiteral("None"));
    QCOMPARE(o.rows(), 0);
    QCOMPARE(o.list.Count(), 0);
}

void tst_LogSelect::loadFillsListCountsAndNumberBox()
{
    Owner o;
    ScriptedFileDialogs fd;
    const QString path = write(QStringLiteral("a.lg2"), Events(12));
    fd.Choose(path);
    o.dlg.bbtnFileClick();

    QCOMPARE(o.list.Count(), 12);
    QCOMPARE(o.rows(), 12);
    auto *model = o.dlg.EventListModel();
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(model->index(i).data().toString(), o.list.Caption(i));
        QCOMPARE(model->EventAt(i), o.list.Event(i));
    }
    QCOMPARE(o.w<QLineEdit>("eFileName")->text(), path);
    QCOMPARE(o.text("labFishCount"), QString::number(o.list.KindCount(TEventKind::Fish)));
    QCOMPARE(o.text("labEventCount"), QString::number(o.list.KindCount(TEventKind::Event)));
    QCOMPARE(o.text("labDummyCount"), QString::number(o.list.KindCount(TEventKind::Dummy)));
    QCOMPARE(o.list.KindCount(TEventKind::Dummy), 2);
    // A count label sizes itself to the new text.
    QCOMPARE(o.w("labFishCount")->size(), o.w("labFishCount")->sizeHint());

    QCOMPARE(o.w<TGauge>("Gauge1")->Progress(), 100);
    QVERIFY(!o.spin()->isHidden());
    QCOMPARE(o.spin()->MinValue(), 1);
    QCOMPARE(o.spin()->MaxValue(), 12);
    QCOMPARE(o.spin()->text(), QStringLiteral("1"));
    QCOMPARE(o.selectedRow(), 0);
    QCOMPARE(o.dlg.SelectedIndex(), 0);

    o.dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&o.dlg));
    QCOMPARE(o.view()->visualRect(model->index(0)).height(), 16);
    QCOMPARE(o.view()->visualRect(model->index(1)).top(), o.view()->visualRect(model->index(0)).top() + 16);
}

void tst_LogSelect::rowsMirrorEventsDuringLoad()
{
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(50)));
    QList<int> counts;
    o.duringAdd = [&] { counts << o.dlg.EventListModel()->Count(); };
    o.dlg.bbtnFileClick();
    QCOMPARE(counts.size(), 50);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(counts[i], i + 1);
    QCOMPARE(o.rows(), 50);
}

void tst_LogSelect::loadByOwnerAloneShowsOnNextPump()
{
    // The owner may load its list without the File button; the rows and counts follow
    // once the message loop runs.
    Owner o;
    o.list.LoadFromFile(write(QStringLiteral("a.lg2"), Events(12)));
    QCOMPARE(o.dlg.EventListModel()->Count(), 12);
    QTRY_COMPARE(o.text("labFishCount"), QString::number(o.list.KindCount(TEventKind::Fish)));
    QCOMPARE(o.text("labDummyCount"), QStringLiteral("2"));
    QCOMPARE(o.rows(), 12);
    // A second load of the same list replaces the rows, it does not add to them.
    o.list.LoadFromFile(write(QStringLiteral("b.lg2"), Events(5)));
    QCOMPARE(o.dlg.EventListModel()->Count(), 5);
    QCOMPARE(o.dlg.EventListModel()->index(4).data().toString(), o.list.Caption(4));
}

void tst_LogSelect::listShowsRowsDuringLoad()
{
    // What the user sees of a long load: the message loop runs between events, and the
    // rows that arrived must be painted, not only counted.
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(200)));
    QImage during;
    QString fishDuring;
    int fishAt150 = -1, rowsAt150 = -1;
    o.duringAdd = [&] {
        // The loop runs now and then, as the pump runs it: the events between two runs are
        // caught up with at the next.
        if (o.list.Count() % 50 != 0)
            return;
        MessagePump::ProcessNow();
        if (o.list.Count() == 150) {
            during = o.view()->viewport()->grab().toImage();
            // What the loop showed when it ran: the rows and counts caught up with the list.
            rowsAt150 = o.view()->model()->rowCount();
            fishDuring = o.text("labFishCount");
            fishAt150 = o.list.KindCount(TEventKind::Fish);
        }
    };
    auto [result, open] = o.modal([&] { QTest::mouseClick(o.w("bbtnFile"), Qt::LeftButton); });
    QVERIFY(open);
    QVERIFY(!during.isNull());
    // The loop ran after the dialog heard of event 150: rows and counts were those of the
    // list, although the dialog looked at only the first event since the loop ran before.
    QCOMPARE(rowsAt150, 150);
    QVERIFY(fishAt150 > 0);
    QCOMPARE(fishDuring, QString::number(fishAt150));
    // The caption of the first row is drawn in black on the white list.
    const QRect firstRow = o.view()->visualRect(o.dlg.EventListModel()->index(0));
    int dark = 0;
    for (int y = firstRow.top(); y <= firstRow.bottom(); ++y)
        for (int x = firstRow.left(); x <= firstRow.right(); ++x)
            if (qGray(during.pixel(x, y)) < 100)
                ++dark;
    QVERIFY2(dark > 20, qPrintable(QStringLiteral("%1 dark pixels in the first row").arg(dark)));
}

// Nothing pumps the loop here but the load itself: a timer posted before the load fires
// while it runs, and the rows that arrived by then are the view's own (it scrolls to
// them and finds them under the mouse), not only rows the model holds.
void tst_LogSelect::eventLoopRunsDuringLongLoad()
{
    Owner o;
    ScriptedFileDialogs fd;
    const int events = 3000;
    fd.Choose(write(QStringLiteral("long.lg2"), Events(events)));
    // Every pump check processes the loop, so the load runs it many times over.
    MessagePump::SetIntervalMs(0);
    struct Restore {
        ~Restore() { MessagePump::SetIntervalMs(25); }
    } restore;

    int firedAt = -1, known = -1, atBottom = -2, scrollMax = -1, page = 0;
    QTimer probe;
    probe.setInterval(0);
    connect(&probe, &QTimer::timeout, this, [&] {
        if (firedAt < 0)
            firedAt = o.list.Count();
        if (!o.dlg.IsLoading() || o.list.Count() < events / 2 || known >= 0)
            return;
        QListView *view = o.view();
        known = view->model()->rowCount();
        scrollMax = view->verticalScrollBar()->maximum();
        page = view->viewport()->height();
        if (known > 0) {
            view->scrollTo(view->model()->index(known - 1, 0), QAbstractItemView::PositionAtBottom);
            atBottom = view->indexAt(QPoint(5, page - 1)).row();
            view->scrollToTop();
        }
    });
    auto [result, open] = o.modal([&] {
        probe.start();
        QTest::mouseClick(o.w("bbtnFile"), Qt::LeftButton);
        probe.stop();
    });
    QVERIFY(open);
    QCOMPARE(o.list.Count(), events);
    QVERIFY2(firedAt >= 0 && firedAt < events, qPrintable(QString::number(firedAt)));
    // Rows announced at the last turn of the loop, a few events behind the reader at most.
    QVERIFY2(known > 0 && known <= o.list.Count(), qPrintable(QString::number(known)));
    QCOMPARE(atBottom, known - 1);
    QCOMPARE(scrollMax, known * 16 - page);
}

void tst_LogSelect::fileWithoutEvents()
{
    Owner o;
    ScriptedFileDialogs fd;
    const QString empty = write(QStringLiteral("empty.lg2"), {"D A3A3", "F 1"});
    fd.Choose(empty);
    o.dlg.bbtnFileClick();
    QCOMPARE(o.rows(), 0);
    QVERIFY(o.spin()->isHidden());
    QCOMPARE(o.dlg.SelectedIndex(), -1);
    for (const char *l : {"labFishCount", "labEventCount", "labDummyCount"})
        QCOMPARE(o.text(l), QStringLiteral("None"));
    QCOMPARE(o.w<QLineEdit>("eFileName")->text(), empty);

    // After a file with events, an empty one keeps the number box's range and visibility.
    fd.Choose(write(QStringLiteral("a.lg2"), Events(5)));
    o.dlg.bbtnFileClick();
    fd.Choose(empty);
    o.dlg.bbtnFileClick();
    QCOMPARE(o.rows(), 0);
    QVERIFY(!o.spin()->isHidden());
    QCOMPARE(o.spin()->MaxValue(), 5);
    QCOMPARE(o.text("labFishCount"), QStringLiteral("None"));

    // OK does nothing: the emptied list has no selection.
    auto [result, open] = o.modal([&] { QTest::mouseClick(o.w("bbtnOK"), Qt::LeftButton); });
    QVERIFY(open);
    QCOMPARE(result, int(mrCancel));
}

void tst_LogSelect::secondFileResetsCounts()
{
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(12)));
    o.dlg.bbtnFileClick();
    QCOMPARE(o.text("labDummyCount"), QStringLiteral("2"));
    fd.Choose(write(QStringLiteral("b.lg2"),
                    {StartRecord("01/01/26 00:00:01", '2', 'E'), StartRecord("01/01/26 00:00:02", '3', 'E')}));
    o.dlg.bbtnFileClick();
    QCOMPARE(o.rows(), 2);
    QCOMPARE(o.dlg.EventListModel()->index(1).data().toString(), o.list.Caption(1));
    QCOMPARE(o.text("labFishCount"), QStringLiteral("None"));
    QCOMPARE(o.text("labEventCount"), QStringLiteral("2"));
    QCOMPARE(o.text("labDummyCount"), QStringLiteral("None"));
    QCOMPARE(o.spin()->MaxValue(), 2);
    QCOMPARE(o.selectedRow(), 0);
}

void tst_LogSelect::numberBoxTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("within") << "4" << 3 << "4";
    QTest::newRow("last") << "7" << 6 << "7";
    QTest::newRow("zero") << "0" << 0 << "1";
    QTest::newRow("negative") << "-3" << 0 << "1";
    QTest::newRow("too big") << "40" << 6 << "7";
    QTest::newRow("letters") << "x" << 0 << "x";
    QTest::newRow("lone minus") << "-" << 0 << "-";
}

void tst_LogSelect::numberBoxTyping()
{
    QFETCH(QString, typed);
    QFETCH(int, row);
    QFETCH(QString, text);
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(7)));
    o.dlg.bbtnFileClick();
    o.dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&o.dlg));
    o.spin()->SetValue(3); // away from the first row, so a reselection shows
    QCOMPARE(o.selectedRow(), 2);
    o.spin()->setFocus();
    QTest::keyClick(o.spin(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(o.spin(), Qt::Key_Backspace);
    QTest::keyClicks(o.spin(), typed);
    QCOMPARE(o.spin()->text(), text);
    QCOMPARE(o.selectedRow(), row);
    QCOMPARE(o.dlg.SelectedIndex(), row);
}

void tst_LogSelect::numberBoxTextRules_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("written");
    QTest::newRow("number") << 1 << 9 << "5" << 5 << 4 << "4";
    QTest::newRow("blanks before") << 1 << 9 << "  6" << 6 << 12 << "9";
    QTest::newRow("empty reads min") << 3 << 9 << "" << 3 << -2 << "3";
    QTest::newRow("letters read min") << 3 << 9 << "7a" << 3 << 9 << "9";
    QTest::newRow("unclamped read") << 1 << 9 << "25" << 25 << 0 << "1";
    QTest::newRow("equal bounds: no clamp") << 0 << 0 << "-4" << -4 << 42 << "42";
}

void tst_LogSelect::numberBoxTextRules()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(int, set);
    QFETCH(QString, written);
    TSpinEdit s;
    s.SetMinValue(min);
    s.SetMaxValue(max);
    s.SetText(text);
    QCOMPARE(s.Value(), value);
    int changes = 0;
    s.OnChange = [&](QObject *sender) {
        QCOMPARE(sender, &s);
        ++changes;
    };
    s.SetValue(set);
    QCOMPARE(s.text(), written);
    QCOMPARE(changes, 1);
    s.stepBy(1);
    QCOMPARE(s.Value(), min == max ? set + 1 : std::min(written.toInt() + 1, max));
}

void tst_LogSelect::selectedIndexBeforeAnyLoad()
{
    Owner o;
    QCOMPARE(o.dlg.SelectedIndex(), -1);
    QCOMPARE(o.dlg.Filename(), QString());
}

void tst_LogSelect::okBeforeAnyFileDoesNothing()
{
    Owner o;
    auto [result, open] = o.modal([&] {
        QTest::mouseClick(o.w("bbtnOK"), Qt::LeftButton);
        QTest::keyClick(&o.dlg, Qt::Key_Return);
    });
    QVERIFY(open);
    QCOMPARE(result, int(mrCancel));
}

void tst_LogSelect::okAfterLoadConfirmsFirstEvent()
{
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(9)));
    auto [result, open] = o.modal([&] {
        QTest::mouseClick(o.w("bbtnFile"), Qt::LeftButton);
        QTest::mouseClick(o.w("bbtnOK"), Qt::LeftButton);
    });
    QVERIFY(!open);
    QCOMPARE(result, int(mrOk));
    QCOMPARE(o.dlg.SelectedIndex(), 0);
    QCOMPARE(o.list.Count(), 9);
}

void tst_LogSelect::arrowKeysKeepNumberBoxInStep()
{
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(9)));
    o.dlg.bbtnFileClick();
    o.dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&o.dlg));
    o.view()->setFocus();
    QTest::keyClick(o.view(), Qt::Key_Down);
    QTest::keyClick(o.view(), Qt::Key_Down);
    QCOMPARE(o.spin()->text(), QStringLiteral("3"));
    QCOMPARE(o.dlg.SelectedIndex(), 2);
    QCOMPARE(o.selectedRow(), 2);
    QTest::keyClick(o.view(), Qt::Key_End);
    QCOMPARE(o.spin()->text(), QStringLiteral("9"));
    QTest::keyClick(o.view(), Qt::Key_Up);
    QCOMPARE(o.dlg.SelectedIndex(), 7);
    QCOMPARE(o.selectedRow(), 7);

    // The number box's arrows move the list selection.
    QTest::keyClick(o.spin(), Qt::Key_Up);
    QCOMPARE(o.selectedRow(), 8);
    QTest::keyClick(o.spin(), Qt::Key_Up); // clamped at the last event
    QCOMPARE(o.spin()->text(), QStringLiteral("9"));
    QCOMPARE(o.selectedRow(), 8);
}

void tst_LogSelect::digitsAtListGoToNumberBox()
{
    // Typing 12 while the list has the focus: the first digit moves the focus to the
    // number box and starts its text, the second follows it there; event 12 is chosen.
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(15)));
    o.dlg.bbtnFileClick();
    o.dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&o.dlg));
    o.view()->setFocus();
    QTest::keyClick(o.view(), Qt::Key_Down);
    QCOMPARE(o.spin()->text(), QStringLiteral("2"));
    QTest::keyClick(o.view(), Qt::Key_1);
    QCOMPARE(o.spin()->text(), QStringLiteral("1"));
    if (o.dlg.isActiveWindow())
        QVERIFY(o.spin()->hasFocus());
    QTest::keyClick(o.spin(), Qt::Key_2);
    QCOMPARE(o.spin()->text(), QStringLiteral("12"));
    QCOMPARE(o.dlg.SelectedIndex(), 11);
    QCOMPARE(o.selectedRow(), 11);
    // Other keys keep their work in the list.
    o.view()->setFocus();
    QTest::keyClick(o.view(), Qt::Key_Up);
    QCOMPARE(o.selectedRow(), 10);
    QCOMPARE(o.spin()->text(), QStringLiteral("11"));
}

void tst_LogSelect::clickSetsNumberBox()
{
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(9)));
    o.dlg.bbtnFileClick();
    o.dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&o.dlg));
    const QRect r = o.view()->visualRect(o.dlg.EventListModel()->index(4));
    QTest::mouseClick(o.view()->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(o.spin()->text(), QStringLiteral("5"));
    QCOMPARE(o.dlg.SelectedIndex(), 4);
}

void tst_LogSelect::selectionWithoutClickSetsNumberBox_data()
{
    QTest::addColumn<bool>("drag");
    QTest::addColumn<int>("button");
    // The press selects row 1 and the drag moves the selection to row 6: the release
    // there is no click of either row.
    QTest::newRow("drag from one row to another") << true << int(Qt::LeftButton);
    // The right button selects the row it presses, and Qt reports no click for it.
    QTest::newRow("right button") << false << int(Qt::RightButton);
}

void tst_LogSelect::selectionWithoutClickSetsNumberBox()
{
    QFETCH(bool, drag);
    QFETCH(int, button);
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(9)));
    o.dlg.bbtnFileClick();
    auto [result, open] = o.modal([&] {
        QWidget *vp = o.view()->viewport();
        const QPoint to = o.view()->visualRect(o.dlg.EventListModel()->index(6)).center();
        const QPoint from = drag ? o.view()->visualRect(o.dlg.EventListModel()->index(1)).center() : to;
        QTest::mousePress(vp, Qt::MouseButton(button), {}, from);
        if (drag)
            QTest::mouseMove(vp, to);
        QTest::mouseRelease(vp, Qt::MouseButton(button), {}, to);
        QCOMPARE(o.selectedRow(), 6);
        QCOMPARE(o.spin()->text(), QStringLiteral("7"));
        QTest::mouseClick(o.w("bbtnOK"), Qt::LeftButton);
    });
    QVERIFY(!open);
    QCOMPARE(result, int(mrOk));
    QCOMPARE(o.dlg.SelectedIndex(), 6);
}

void tst_LogSelect::doubleClickConfirms()
{
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(9)));
    o.dlg.bbtnFileClick();
    auto [result, open] = o.modal([&] {
        const QRect r = o.view()->visualRect(o.dlg.EventListModel()->index(3));
        // What a window system delivers: a click, then a press that is also a double click.
        QWidget *vp = o.view()->viewport();
        QTest::mouseClick(vp, Qt::LeftButton, {}, r.center());
        QTest::mousePress(vp, Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(vp, Qt::LeftButton, {}, r.center());
        if (o.dlg.isVisible())
            QTest::mouseRelease(vp, Qt::LeftButton, {}, r.center());
    });
    QVERIFY(!open);
    QCOMPARE(result, int(mrOk));
    QCOMPARE(o.dlg.SelectedIndex(), 3);
}

void tst_LogSelect::escapeAndCloseCancel()
{
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(4)));
    o.dlg.bbtnFileClick();
    {
        auto [result, open] = o.modal([&] {
            o.view()->setFocus();
            QTest::keyClick(o.view(), Qt::Key_Escape);
        });
        QVERIFY(!open);
        QCOMPARE(result, int(mrCancel));
    }
    {
        auto [result, open] = o.modal([&] { o.dlg.close(); });
        QVERIFY(!open);
        QCOMPARE(result, int(mrCancel));
    }
    {
        auto [result, open] = o.modal([&] { QTest::mouseClick(o.w("bbtnCancel"), Qt::LeftButton); });
        QVERIFY(!open);
        QCOMPARE(result, int(mrCancel));
    }
    // The dialog keeps its load between showings.
    QCOMPARE(o.rows(), 4);
    QCOMPARE(o.dlg.SelectedIndex(), 0);
}

void tst_LogSelect::enterPressesOk()
{
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(4)));
    o.dlg.bbtnFileClick();
    auto [result, open] = o.modal([&] {
        o.view()->setFocus();
        QTest::keyClick(o.view(), Qt::Key_Down);
        QTest::keyClick(o.view(), Qt::Key_Return);
    });
    QVERIFY(!open);
    QCOMPARE(result, int(mrOk));
    QCOMPARE(o.dlg.SelectedIndex(), 1);
}

void tst_LogSelect::cancelAfterNewFileKeepsNewList()
{
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(4)));
    o.dlg.bbtnFileClick();
    const QString b = write(QStringLiteral("b.lg2"), Events(6));
    fd.Choose(b);
    auto [result, open] = o.modal([&] {
        QTest::mouseClick(o.w("bbtnFile"), Qt::LeftButton);
        QTest::mouseClick(o.w("bbtnCancel"), Qt::LeftButton);
    });
    QVERIFY(!open);
    QCOMPARE(result, int(mrCancel));
    QCOMPARE(o.list.Filename(), b);
    QCOMPARE(o.list.Count(), 6);
    QCOMPARE(o.rows(), 6);
}

void tst_LogSelect::loadFailureKeepsItems()
{
    Owner o;
    ScriptedFileDialogs fd;
    QList<QByteArray> lines = Events(3);
    lines << "X broken" << StartRecord("24/12/26 11:00:00", '1', 'U');
    fd.Choose(write(QStringLiteral("bad.lg2"), lines));
    QVERIFY_THROWS_EXCEPTION(EInvalidFileFormat, o.dlg.bbtnFileClick());
    QCOMPARE(o.rows(), 3);
    QCOMPARE(o.text("labFishCount"), QString::number(o.list.KindCount(TEventKind::Fish)));
    QVERIFY(o.spin()->isHidden()); // not updated
    QCOMPARE(o.spin()->MaxValue(), 0);
    QCOMPARE(o.dlg.SelectedIndex(), -1);
    QVERIFY(!o.dlg.IsLoading());

    // After a good load, a failing one leaves the number box as it was.
    fd.Choose(write(QStringLiteral("good.lg2"), Events(8)));
    o.dlg.bbtnFileClick();
    o.spin()->SetValue(5);
    lines = Events(2);
    lines << "F 7";
    fd.Choose(write(QStringLiteral("bad2.lg2"), lines));
    QVERIFY_THROWS_EXCEPTION(EInvalidFileFormat, o.dlg.bbtnFileClick());
    QCOMPARE(o.rows(), 2);
    QCOMPARE(o.spin()->MaxValue(), 8);
    QCOMPARE(o.spin()->text(), QStringLiteral("5"));
    QVERIFY(!o.spin()->isHidden());
}

void tst_LogSelect::loadFailureReachesErrorReport()
{
    // The error ends the File button's action in the application's error report; the
    // dialog stays open with what was read.
    Owner o;
    ScriptedFileDialogs fd;
    QList<QByteArray> lines = Events(3);
    lines << "X broken";
    fd.Choose(write(QStringLiteral("bad.lg2"), lines));
    ScriptedResponder boxes;
    boxes.Expect(QStringLiteral("Invalid file format: X found in col 1 in line 10"));
    auto [result, open] = o.modal([&] { QTest::mouseClick(o.w("bbtnFile"), Qt::LeftButton); });
    QVERIFY(open);
    QCOMPARE(result, int(mrCancel));
    QVERIFY(boxes.Done());
    QCOMPARE(boxes.Boxes().size(), 1);
    QCOMPARE(boxes.Boxes()[0].Kind, TMsgDlgType::Error);
    QCOMPARE(o.rows(), 3);
    QVERIFY(o.spin()->isHidden());
}

void tst_LogSelect::secondFilePressDuringLoadIgnored()
{
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(6)));
    bool pressed = false;
    o.duringAdd = [&] {
        if (pressed)
            return;
        pressed = true;
        QVERIFY(o.dlg.IsLoading());
        QTest::mouseClick(o.w("bbtnFile"), Qt::LeftButton);
    };
    o.dlg.bbtnFileClick();
    QVERIFY(pressed);
    QCOMPARE(fd.Requests().size(), 1);
    QCOMPARE(o.rows(), 6);
    QVERIFY(!o.dlg.IsLoading());
}

void tst_LogSelect::cancelDuringLoadWaitsForLoad()
{
    Owner o;
    ScriptedFileDialogs fd;
    fd.Choose(write(QStringLiteral("a.lg2"), Events(6)));
    bool visibleAfterCancel = false;
    bool okIgnored = false;
    o.duringAdd = [&] {
        if (o.list.Count() != 2)
            return;
        QTest::mouseClick(o.w("bbtnOK"), Qt::LeftButton);
        okIgnored = o.dlg.isVisible();
        QTest::mouseClick(o.w("bbtnCancel"), Qt::LeftButton);
        visibleAfterCancel = o.dlg.isVisible();
    };
    auto [result, open] = o.modal([&] { QTest::mouseClick(o.w("bbtnFile"), Qt::LeftButton); });
    QVERIFY(okIgnored);
    QVERIFY(visibleAfterCancel);
    QVERIFY(!open);
    QCOMPARE(result, int(mrCancel));
    QCOMPARE(o.list.Count(), 6);
    QCOMPARE(o.rows(), 6);
    QCOMPARE(o.spin()->MaxValue(), 6);
}

void tst_LogSelect::gaugeProgress()
{
    Owner o;
    ScriptedFileDialogs fd;
    QList<qint64> seen;
    const QList<QByteArray> lines = Events(4);
    fd.Choose(write(QStringLiteral("a.lg2"), lines));
    auto *gauge = o.w<TGauge>("Gauge1");
    o.list.OnProgress = [&](QObject *s) {
        o.dlg.LogProgress(s);
        seen << gauge->Progress();
        if (o.list.FileSize() > 0)
            QCOMPARE(gauge->Progress(), int(o.list.FilePos() * 100 / o.list.FileSize()));
    };
    o.dlg.bbtnFileClick();
    QCOMPARE(seen.size(), 5); // four finish records and the end
    QVERIFY(seen[0] > 0 && seen[0] < 100);
    QCOMPARE(seen.last(), 100);

    // An empty file leaves the gauge where it was.
    fd.Choose(files.Write(QStringLiteral("empty.lg2"), QByteArray()));
    o.dlg.bbtnFileClick();
    QCOMPARE(gauge->Progress(), 100);
    QCOMPARE(seen.size(), 6);
}

void tst_LogSelect::gaugeClampsAndShowsPercent_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("progress");
    QTest::newRow("inside") << 37 << 37;
    QTest::newRow("above") << 150 << 100;
    QTest::newRow("below") << -5 << 0;
}

void tst_LogSelect::gaugeClampsAndShowsPercent()
{
    QFETCH(int, set);
    QFETCH(int, progress);
    TGauge g;
    g.resize(305, 17);
    g.SetProgress(set);
    QCOMPARE(g.Progress(), progress);
    QCOMPARE(g.Text(), QString::number(progress) + QLatin1Char('%'));
    // Black bar from the left, white beyond it, inside a single black border.
    const QImage img = g.grab().toImage();
    QCOMPARE(QColor(img.pixel(0, 8)), QColor(Qt::black));
    if (progress > 2)
        QCOMPARE(QColor(img.pixel(2, 2)), QColor(Qt::black));
    if (progress < 98)
        QCOMPARE(QColor(img.pixel(301, 2)), QColor(Qt::white));
}

// The program's application object: its fonts, and its error report for exceptions
// that escape a handler.
int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    tst_LogSelect test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_LogSelect.moc"
