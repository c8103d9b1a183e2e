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
        endResetModel();
        return;
    }
    if (FPending++ == 0)
        FFlushTimer.start();
}

void TEventListModel::Clear()
{
    FFlushTimer.stop();
    beginResetModel();
    disconnect(FListGone);
    FList = nullptr;
    FRows = 0;
    FPending = 0;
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
    if (role != Qt::DisplayRole || !index.isValid() || !EventAt(index.row()))
        return QVariant();
    return FList->Caption(index.row());
}
