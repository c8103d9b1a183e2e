#pragma once

#include <QListView>

// A list box whose rows are all one height, RowHeight pixels: row r lies at r × RowHeight
// from the top, so the view keeps no layout of its rows at all. Rows appended while a
// log loads cost only themselves (a scroll range and, when they can be seen, a repaint),
// however many rows the list already holds. One column, top to bottom, no hidden rows.
class TEventListView : public QListView {
    Q_OBJECT

public:
    explicit TEventListView(QWidget *parent = nullptr);

    int RowHeight() const { return FRowHeight; }
    void SetRowHeight(int pixels);

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;

protected:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void reset() override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void scrollContentsBy(int dx, int dy) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    QSize viewportSizeHint() const override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int Rows() const;
    // The row at y pixels from the top of the first row, clamped to the rows; -1 without rows.
    int RowAt(int y) const;
    // The width of a row: the widest of the viewport and the first row's text.
    int RowWidth() const;
    int RowsPerPage() const;

    int FRowHeight = 16;
    mutable int FTextWidth = -1; // the first row's text width, measured once per model reset
};
