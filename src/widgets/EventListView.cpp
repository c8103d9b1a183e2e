#include "EventListView.h"

#include <QAbstractItemDelegate>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

TEventListView::TEventListView(QWidget *parent) : QListView(parent)
{
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
}

void TEventListView::SetRowHeight(int pixels)
{
    FRowHeight = std::max(1, pixels);
    updateGeometries();
    viewport()->update();
}

int TEventListView::Rows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int TEventListView::RowAt(int y) const
{
    const int rows = Rows();
    if (rows == 0)
        return -1;
    return std::clamp(y / FRowHeight, 0, rows - 1);
}

int TEventListView::RowWidth() const
{
    if (FTextWidth < 0 && Rows() > 0) {
        const QModelIndex first = model()->index(0, modelColumn(), rootIndex());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        FTextWidth = itemDelegateForIndex(first)->sizeHint(option, first).width();
    }
    return std::max(viewport()->width(), std::max(FTextWidth, 0));
}

int TEventListView::RowsPerPage() const
{
    return std::max(1, viewport()->height() / FRowHeight);
}

QRect TEventListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn())
        return QRect();
    return QRect(-horizontalOffset(), index.row() * FRowHeight - verticalOffset(), RowWidth(), FRowHeight);
}

QModelIndex TEventListView::indexAt(const QPoint &point) const
{
    const int y = point.y() + verticalOffset();
    const int x = point.x() + horizontalOffset();
    if (y < 0 || x < 0 || y / FRowHeight >= Rows() || x >= RowWidth())
        return QModelIndex();
    return model()->index(y / FRowHeight, modelColumn(), rootIndex());
}

void TEventListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.parent() != rootIndex())
        return;
    const int top = index.row() * FRowHeight;
    const int page = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    int value = bar->value();
    switch (hint) {
    case EnsureVisible:
        if (top < value)
            value = top;
        else if (top + FRowHeight > value + page)
            value = top + FRowHeight - page;
        break;
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + FRowHeight - page;
        break;
    case PositionAtCenter:
        value = top - (page - FRowHeight) / 2;
        break;
    }
    bar->setValue(value);
}

void TEventListView::doItemsLayout()
{
    // Nothing to lay out: the font or the size may have changed, so measure again.
    FTextWidth = -1;
    QAbstractItemView::doItemsLayout();
}

void TEventListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    updateGeometries();
    // Rows below the insertion move down; rows above it stay as they are painted.
    const int top = start * FRowHeight - verticalOffset();
    if (top < viewport()->height())
        viewport()->update(QRect(0, std::max(0, top), viewport()->width(), viewport()->height()));
    Q_UNUSED(end);
}

void TEventListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The rows are still counted now: the scroll range follows once they are gone.
    scheduleDelayedItemsLayout();
}

void TEventListView::reset()
{
    FTextWidth = -1;
    QListView::reset();
    updateGeometries();
    viewport()->update();
}

QModelIndex TEventListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = Rows();
    if (rows == 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, modelColumn(), rootIndex());
    int row = current.row();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= RowsPerPage() - 1;
        break;
    case MovePageDown:
        row += RowsPerPage() - 1;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return model()->index(std::clamp(row, 0, rows - 1), modelColumn(), rootIndex());
}

int TEventListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int TEventListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void TEventListView::scrollContentsBy(int dx, int dy)
{
    scrollDirtyRegion(dx, dy);
    viewport()->scroll(dx, dy);
}

void TEventListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    QItemSelection selection;
    const QRect r = rect.normalized().translated(horizontalOffset(), verticalOffset());
    const int rows = Rows();
    const int top = std::max(r.top(), 0), bottom = std::min(r.bottom(), rows * FRowHeight - 1);
    if (rows > 0 && top <= bottom && r.right() >= 0 && r.left() < RowWidth()) {
        const int first = top / FRowHeight, last = bottom / FRowHeight;
        selection.select(model()->index(first, modelColumn(), rootIndex()),
                         model()->index(last, modelColumn(), rootIndex()));
    }
    selectionModel()->select(selection, command);
}

QRegion TEventListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect view = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (range.parent() != rootIndex() || range.left() > modelColumn() || range.right() < modelColumn())
            continue;
        const QRect rows(-horizontalOffset(), range.top() * FRowHeight - verticalOffset(), RowWidth(),
                         (range.bottom() - range.top() + 1) * FRowHeight);
        region += rows & view;
    }
    return region;
}

void TEventListView::updateGeometries()
{
    const qint64 height = qint64(Rows()) * FRowHeight;
    const int page = viewport()->height();
    QScrollBar *v = verticalScrollBar();
    v->setSingleStep(FRowHeight);
    v->setPageStep(page);
    v->setRange(0, int(std::clamp<qint64>(height - page, 0, INT_MAX)));
    const int width = RowWidth();
    QScrollBar *h = horizontalScrollBar();
    h->setSingleStep(FRowHeight);
    h->setPageStep(viewport()->width());
    h->setRange(0, std::max(0, width - viewport()->width()));
    QAbstractItemView::updateGeometries();
}

QSize TEventListView::viewportSizeHint() const
{
    return QSize(std::max(FTextWidth, 0), int(std::min<qint64>(qint64(Rows()) * FRowHeight, INT_MAX)));
}

void TEventListView::paintEvent(QPaintEvent *event)
{
    const int rows = Rows();
    if (rows == 0)
        return;
    const QRect area = event->rect();
    const int first = (area.top() + verticalOffset()) / FRowHeight;
    const int last = std::min(rows - 1, (area.bottom() + verticalOffset()) / FRowHeight);
    if (first < 0 || first >= rows)
        return;

    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State base = option.state;
    const bool enabled = base & QStyle::State_Enabled;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel *selections = selectionModel();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        option.rect = visualRect(index);
        option.state = base;
        if (selections && selections->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            const bool itemEnabled = model()->flags(index) & Qt::ItemIsEnabled;
            option.state.setFlag(QStyle::State_Enabled, itemEnabled);
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void TEventListView::resizeEvent(QResizeEvent *event)
{
    // No relayout: the rows keep their places whatever the size.
    QAbstractItemView::resizeEvent(event);
}
