#pragma once

#include "eventlog/EventCounts.h"

#include <QAbstractTableModel>
#include <memory>

// The daily counts of a log as a table: one row per day, then a Total row; columns
// Day, Up, Down and Net of each channel, then Up, Down, Net, Events and Dummies of all.
class TCountsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { ColDay = 0, ColChannels = 1, ColTotalUp = 13, ColTotalDown, ColTotalNet, ColEvents, ColDummies, ColCount };

    explicit TCountsModel(QObject *parent = nullptr);

    // Takes the counts; the model shows them until the next SetCounts.
    void SetCounts(std::shared_ptr<const TEventCounts> counts);
    const TEventCounts *Counts() const { return FCounts.get(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TCountCell CellOf(int row, int channel) const; // channel 0: all four
    std::shared_ptr<const TEventCounts> FCounts;
};
