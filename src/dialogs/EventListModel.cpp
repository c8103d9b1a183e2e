#include "EventListModel.h"

#include "eventlog/EventList.h"
#include "platform/Guard.h"

TEventListModel::TEventListModel(QObject *parent) : QAbstractListModel(parent)
{
    FFlushTimer.setSingleShot(true);
    FFlushTimer.setInterval(0);
    connect(&FFlushTimer, &QTimer::timeout, this, Guarded(this, &TEventListModel::Flush));
}

void TEventListModel::Append(TEventList *list)
{
    if (!list)
        return;
    if (list != FList || list->Generation() != FGeneration || list->Count() != FRows + FPending + 1) {
        Mirror(list);
        return;
    }
    if (FCheckable)
        FTicks.push_back(0);
    if (FPending++ == 0)
        FFlushTimer.start();
}

void TEventListModel::CatchUp(TEventList *list)
{
    if (!list)
        return;
    if (list != FList || list->Generation() != FGeneration || list->Count() < FRows + FPending) {
        Mirror(list);
        return;
    }
    const int more = list->Count() - FRows - FPending;
    if (more <= 0)
        return;
    if (FCheckable)
        FTicks.resize(FTicks.size() + size_t(more), 0);
    if (FPending == 0)
        FFlushTimer.start();
    FPending += more;
}

void TEventListModel::Mirror(TEventList *list)
{
    {
        // Not the next event of the list we mirror (another list, or it was reloaded
        // behind our back): mirror the list as it now is.
        FFlushTimer.stop();
        beginResetModel();
        if (list != FList) {
            disconnect(FListGone);
            FListGone = connect(list, &QObject::destroyed, this, Guarded(this, &TEventListModel::Clear));
        }
        FList = list;
        FGeneration = list->Generation();
        FRows = list->Count();
        FPending = 0;
        FTicks.assign(FCheckable ? size_t(FRows) : 0, 0);
        FTickedCount = 0;
        endResetModel();
    }
}

void TEventListModel::Clear()
{
    FFlushTimer.stop();
    beginResetModel();
    disconnect(FListGone);
    FList = nullptr;
    FRows = 0;
    FPending = 0;
    FTicks.clear();
    FTickedCount = 0;
    endResetModel();
}

void TEventListModel::Flush()
{
    FFlushTimer.stop();
    if (FPending == 0)
        return;
    beginInsertRows(QModelIndex(), FRows, FRows + FPending - 1);
    FRows += FPending;
    FPending = 0;
    endInsertRows();
}

int TEventListModel::Count()
{
    if (FList)
        CatchUp(FList);
    Flush();
    return FRows;
}

TEvent *TEventListModel::EventAt(int row) const
{
    if (!FList || FList->Generation() != FGeneration || row < 0 || row >= FRows || row >= FList->Count())
        return nullptr;
    return FList->Event(row);
}

int TEventListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FRows;
}

QVariant TEventListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !EventAt(index.row()))
        return QVariant();
    if (role == Qt::CheckStateRole && FCheckable)
        return Ticked(index.row()) ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole)
        return QVariant();
    return FList->Caption(index.row());
}

Qt::ItemFlags TEventListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    if (FCheckable && index.isValid())
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool TEventListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!FCheckable || role != Qt::CheckStateRole || !index.isValid() || index.row() >= FRows)
        return false;
    const bool ticked = value.toInt() == Qt::Checked;
    SetTicked(index.row(), ticked);
    emit TickChanged(index.row(), ticked);
    return true;
}

void TEventListModel::SetCheckable(bool checkable)
{
    beginResetModel();
    FCheckable = checkable;
    FTicks.assign(FCheckable ? size_t(FRows + FPending) : 0, 0);
    FTickedCount = 0;
    endResetModel();
}

bool TEventListModel::Ticked(int row) const
{
    return row >= 0 && size_t(row) < FTicks.size() && FTicks[size_t(row)];
}

void TEventListModel::SetTicks(const std::vector<unsigned char> &ticked)
{
    int count = 0;
    for (size_t i = 0; i < FTicks.size(); ++i) {
        FTicks[i] = i < ticked.size() && ticked[i] ? 1 : 0;
        count += FTicks[i];
    }
    FTickedCount = count;
    // One change for all rows: a season's log has hundreds of thousands.
    if (FRows > 0)
        emit dataChanged(index(0), index(FRows - 1), {Qt::CheckStateRole});
}

void TEventListModel::SetTicked(int row, bool ticked)
{
    if (row < 0 || size_t(row) >= FTicks.size() || bool(FTicks[size_t(row)]) == ticked)
        return;
    FTicks[size_t(row)] = ticked;
    FTickedCount += ticked ? 1 : -1;
    if (row < FRows) {
        const QModelIndex i = index(row);
        emit dataChanged(i, i, {Qt::CheckStateRole});
    }
}
