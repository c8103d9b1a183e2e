#include "widgets/EventListView.h"

#include "platform/Application.h"

#include <QScrollBar>
#include <QStringListModel>
#include <QTest>

namespace {
constexpr int RowHeight = 16;

QStringList Rows(int n)
{
    QStringList rows;
    for (int i = 0; i < n; ++i)
        rows << QStringLiteral("01/03/25 10:%1:07 Ch 1 Up   Fish").arg(i % 60, 2, 10, QLatin1Char('0'));
    return rows;
}

// A shown view of n rows, 305 x 177 as the dialog's list, single selection.
struct Rig {
    QStringListModel model;
    TEventListView view;
    explicit Rig(int n) : model(Rows(n))
    {
        view.setModel(&model);
        view.SetRowHeight(RowHeight);
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.resize(305, 177);
        view.show();
    }
    QModelIndex row(int r) { return model.index(r); }
    int page() { return view.viewport()->height(); }
    QScrollBar *bar() { return view.verticalScrollBar(); }
    void append(int n)
    {
        const int at = model.rowCount();
        model.insertRows(at, n);
        for (int i = 0; i < n; ++i)
            model.setData(model.index(at + i), Rows(at + i + 1).last());
    }
    int selected()
    {
        const auto s = view.selectionModel()->selectedIndexes();
        return s.isEmpty() ? -1 : s.first().row();
    }
};
} // namespace

class tst_EventListView : public QObject {
    Q_OBJECT
private slots:
    void placesRowsByArithmetic_data();
    void placesRowsByArithmetic();
    void appendedRowsScrollAtOnce();
    void scrollTo_data();
    void scrollTo();
    void keys_data();
    void keys();
    void clicks_data();
    void clicks();
    void paintsRowsAndSelection();
};

void tst_EventListView::placesRowsByArithmetic_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("scroll");
    QTest::addColumn<int>("row");
    QTest::newRow("first row") << 5 << 0 << 0;
    QTest::newRow("last of five") << 5 << 0 << 4;
    QTest::newRow("scrolled") << 300 << 1000 << 70;
    QTest::newRow("last of a season") << 3000000 << 3000000 * RowHeight << 2999999;
}

// Row r lies at r x RowHeight less the scroll; a point maps back to its row.
void tst_EventListView::placesRowsByArithmetic()
{
    QFETCH(int, rows);
    QFETCH(int, scroll);
    QFETCH(int, row);
    Rig r(0);
    r.model.insertRows(0, rows);
    r.bar()->setValue(scroll);
    const int offset = r.bar()->value();
    QCOMPARE(r.bar()->maximum(), std::max(0, rows * RowHeight - r.page()));
    const QRect rect = r.view.visualRect(r.row(row));
    QCOMPARE(rect.top(), row * RowHeight - offset);
    QCOMPARE(rect.height(), RowHeight);
    QVERIFY(rect.width() >= r.view.viewport()->width());
    QCOMPARE(r.view.indexAt(rect.topLeft()), r.row(row));
    QCOMPARE(r.view.indexAt(rect.bottomLeft() + QPoint(5, 0)), r.row(row));
    // Past the last row there is no row.
    QCOMPARE(r.view.indexAt(QPoint(5, rows * RowHeight - offset)), QModelIndex());
    QCOMPARE(r.view.indexAt(QPoint(-1, rect.top())), QModelIndex());
}

// Rows added at the end are the view's at once: its scroll range and hit test know them
// without the event loop running, and a row in sight is painted anew.
void tst_EventListView::appendedRowsScrollAtOnce()
{
    Rig r(3);
    QVERIFY(QTest::qWaitForWindowExposed(&r.view));
    QCOMPARE(r.bar()->maximum(), 0);
    QCOMPARE(r.view.indexAt(QPoint(5, 3 * RowHeight + 2)), QModelIndex());
    r.append(2);
    QCOMPARE(r.view.indexAt(QPoint(5, 3 * RowHeight + 2)), r.row(3));
    r.append(400);
    QCOMPARE(r.bar()->maximum(), 405 * RowHeight - r.page());
    r.view.scrollTo(r.row(404), QAbstractItemView::PositionAtBottom);
    QCOMPARE(r.view.indexAt(QPoint(5, r.page() - 1)), r.row(404));
    // A reset (the dialog clears the list before a load) starts over.
    r.model.setStringList({});
    QCOMPARE(r.bar()->maximum(), 0);
    QCOMPARE(r.view.indexAt(QPoint(5, 2)), QModelIndex());
}

void tst_EventListView::scrollTo_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("hint");
    QTest::addColumn<int>("top"); // the row's top in the viewport afterwards; -1: at the bottom
    QTest::newRow("visible stays") << 0 << 3 << int(QAbstractItemView::EnsureVisible) << 3 * RowHeight;
    QTest::newRow("below comes up to the bottom") << 0 << 50 << int(QAbstractItemView::EnsureVisible) << -1;
    QTest::newRow("above goes to the top") << 800 << 10 << int(QAbstractItemView::EnsureVisible) << 0;
    QTest::newRow("at top") << 0 << 40 << int(QAbstractItemView::PositionAtTop) << 0;
    QTest::newRow("at bottom") << 0 << 40 << int(QAbstractItemView::PositionAtBottom) << -1;
    QTest::newRow("first at bottom stays at the top") << 0 << 0 << int(QAbstractItemView::PositionAtBottom) << 0;
}

void tst_EventListView::scrollTo()
{
    QFETCH(int, start);
    QFETCH(int, row);
    QFETCH(int, hint);
    QFETCH(int, top);
    Rig r(100);
    r.bar()->setValue(start);
    r.view.scrollTo(r.row(row), QAbstractItemView::ScrollHint(hint));
    const QRect rect = r.view.visualRect(r.row(row));
    if (top < 0)
        QCOMPARE(rect.bottom(), r.page() - 1);
    else
        QCOMPARE(rect.top(), top);
}

void tst_EventListView::keys_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    // The view shows 177 - 2 frame pixels: ten whole rows, so a page moves nine.
    QTest::newRow("down") << 4 << int(Qt::Key_Down) << 5;
    QTest::newRow("up") << 4 << int(Qt::Key_Up) << 3;
    QTest::newRow("up at the first") << 0 << int(Qt::Key_Up) << 0;
    QTest::newRow("down at the last") << 99 << int(Qt::Key_Down) << 99;
    QTest::newRow("page down") << 4 << int(Qt::Key_PageDown) << 13;
    QTest::newRow("page up near the top") << 4 << int(Qt::Key_PageUp) << 0;
    QTest::newRow("page down near the end") << 95 << int(Qt::Key_PageDown) << 99;
    QTest::newRow("end") << 4 << int(Qt::Key_End) << 99;
    QTest::newRow("home") << 60 << int(Qt::Key_Home) << 0;
    QTest::newRow("left stays") << 4 << int(Qt::Key_Left) << 4;
}

// The keys move the selection a row, a page or to either end, and keep it in sight.
void tst_EventListView::keys()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    Rig r(100);
    QVERIFY(QTest::qWaitForWindowExposed(&r.view));
    QCOMPARE(r.page() / RowHeight, 10);
    r.view.setFocus();
    r.view.setCurrentIndex(r.row(from));
    QTest::keyClick(&r.view, Qt::Key(key));
    QCOMPARE(r.view.currentIndex(), r.row(to));
    QCOMPARE(r.selected(), to);
    QVERIFY(r.view.viewport()->rect().contains(r.view.visualRect(r.row(to))));
}

void tst_EventListView::clicks_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("selected");
    QTest::newRow("first row") << 2 << 0;
    QTest::newRow("last pixel of row 0") << RowHeight - 1 << 0;
    QTest::newRow("first pixel of row 1") << RowHeight << 1;
    QTest::newRow("row 4") << 4 * RowHeight + 8 << 4;
    QTest::newRow("below the rows") << 5 * RowHeight + 4 << -1;
}

// A click selects the row under the mouse; one below the rows selects nothing.
void tst_EventListView::clicks()
{
    QFETCH(int, y);
    QFETCH(int, selected);
    Rig r(5);
    QVERIFY(QTest::qWaitForWindowExposed(&r.view));
    r.view.setCurrentIndex(r.row(2));
    QTest::mouseClick(r.view.viewport(), Qt::LeftButton, {}, QPoint(20, y));
    QCOMPARE(r.selected(), selected);
    // A drag in a single-selection list ends on the row where it is let go.
    QTest::mousePress(r.view.viewport(), Qt::LeftButton, {}, QPoint(20, 2));
    QTest::mouseMove(r.view.viewport(), QPoint(20, 3 * RowHeight + 3));
    QTest::mouseRelease(r.view.viewport(), Qt::LeftButton, {}, QPoint(20, 3 * RowHeight + 3));
    QCOMPARE(r.selected(), 3);
}

// Rows are drawn where visualRect says, the selected one in the highlight colour.
void tst_EventListView::paintsRowsAndSelection()
{
    Rig r(40);
    QVERIFY(QTest::qWaitForWindowExposed(&r.view));
    r.view.setCurrentIndex(r.row(12));
    r.view.scrollTo(r.row(12), QAbstractItemView::PositionAtTop);
    const QImage shot = r.view.viewport()->grab().toImage();
    // The style draws a selection in a shade of its own; a plain row is the base colour.
    const QRgb base = r.view.palette().color(QPalette::Base).rgb();
    auto count = [&](const QRect &area, auto test) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= std::min(area.right(), shot.width() - 1); ++x)
                n += test(shot.pixel(x, y)) ? 1 : 0;
        return n;
    };
    const QRect selectedRow = r.view.visualRect(r.row(12));
    const QRect nextRow = r.view.visualRect(r.row(13));
    QCOMPARE(selectedRow.top(), 0);
    auto isBase = [&](QRgb p) { return (p & 0xFFFFFF) == (base & 0xFFFFFF); };
    auto isDark = [](QRgb p) { return qGray(p) < 100; };
    const int area = selectedRow.width() * RowHeight;
    QVERIFY(count(selectedRow, isBase) < area / 4);
    QVERIFY(count(nextRow, isBase) > area / 2);
    QVERIFY2(count(nextRow, isDark) > 20, "no text in the row below the selection");
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    tst_EventListView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_EventListView.moc"
