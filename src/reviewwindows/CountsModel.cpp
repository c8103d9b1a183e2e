#include "CountsModel.h"

#include <QFont>

TCountsModel::TCountsModel(QObject *parent) : QAbstractTableModel(parent) {}

void TCountsModel::SetCounts(std::shared_ptr<const TEventCounts> counts)
{
    beginResetModel();
    FCounts = std::move(counts);
    endResetModel();
}

int TCountsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !FCounts || FCounts->PeriodCount() == 0)
        return 0;
    return int(FCounts->PeriodCount()) + 1;
}

int TCountsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColCount;
}

TCountCell TCountsModel::CellOf(int row, int channel) const
{
    const bool total = row == int(FCounts->PeriodCount());
    TCountCell sum;
    for (int ch = channel ? channel : 1; ch <= (channel ? channel : 4); ++ch) {
        const TCountCell c = total ? FCounts->Total(ch) : FCounts->Cell(row, ch);
        sum.Up += c.Up;
        sum.Down += c.Down;
        sum.Events += c.Events;
        sum.Dummies += c.Dummies;
    }
    return sum;
}

QVariant TCountsModel::data(const QModelIndex &index, int role) const
{
    if (!FCounts || !index.isValid())
        return QVariant();
    const int row = index.row(), col = index.column();
    const bool total = row == int(FCounts->PeriodCount());
    if (role == Qt::TextAlignmentRole)
        return col == ColDay ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter))
                             : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    if (role == Qt::FontRole && total) {
        QFont f;
        f.setBold(true);
        return f;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    if (col == ColDay)
        return total ? QStringLiteral("Total") : FCounts->PeriodText(row);
    if (col < ColTotalUp) {
        const TCountCell c = CellOf(row, (col - ColChannels) / 3 + 1);
        switch ((col - ColChannels) % 3) {
        case 0:
            return c.Up;
        case 1:
            return c.Down;
        default:
            return c.Net();
        }
    }
    const TCountCell c = CellOf(row, 0);
    switch (col) {
    case ColTotalUp:
        return c.Up;
    case ColTotalDown:
        return c.Down;
    case ColTotalNet:
        return c.Net();
    case ColEvents:
        return c.Events;
    default:
        return c.Dummies;
    }
}

QVariant TCountsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const kParts[] = {"Up", "Down", "Net"};
    if (section == ColDay)
        return QStringLiteral("Day");
    if (section < ColTotalUp)
        return QStringLiteral("Ch %1 %2")
            .arg((section - ColChannels) / 3 + 1)
            .arg(QLatin1String(kParts[(section - ColChannels) % 3]));
    switch (section) {
    case ColTotalUp:
        return QStringLiteral("Up");
    case ColTotalDown:
        return QStringLiteral("Down");
    case ColTotalNet:
        return QStringLiteral("Net");
    case ColEvents:
        return QStringLiteral("Events");
    case ColDummies:
        return QStringLiteral("Dummies");
    default:
        return QVariant();
    }
}
