#pragma once

#include "eventlog/Event.h"
#include "eventlog/TraceFeatures.h"

#include <QAbstractTableModel>
#include <vector>

// Every event of a log with the shape of its trace, one row each, sortable on any
// column. The event columns are there at once; the trace columns fill in when the
// features arrive.
class TEventsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColRecord,
        ColStart,
        ColChannel,
        ColDirection,
        ColKind,
        ColFinished,
        ColSamples,
        ColDuration,
        ColMax,
        ColMin,
        ColPeakToPeak,
        ColPeakAbs,
        ColPeakTime,
        ColConductivity,
        ColSignalSize,
        ColGhostOf,
        ColCount
    };
    struct TRow {
        TDateTime Start = 0;
        int Channel = 0;
        char Direction = 0;
        TEventKind Kind = TEventKind::Fish;
        bool Finished = false;
        int Conductivity = -32768, Signal = -32768; // RecordFormat::NoNumber: none
        int GhostOf = -1;                            // event index of the fish it may be a ghost of
    };

    explicit TEventsModel(QObject *parent = nullptr);

    void SetEvents(std::vector<TRow> rows);
    void SetFeatures(std::vector<TTraceFeatures> features); // one per event, by index
    bool HasFeatures() const { return !FFeatures.empty(); }

    // The event index (0-based) shown in row.
    int EventIndex(int row) const { return FOrder[size_t(row)]; }
    int SortColumn() const { return FSortColumn; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Sorts the row order itself: a proxy over 300,000 rows sorts through a virtual call
    // per comparison.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    static const char *ColumnName(int column);

private:
    // A key that sorts the column's values; rows without a value sort below all others.
    qint64 Key(int event, int column) const;
    QString Text(int event, int column) const;
    void Resort();

    std::vector<TRow> FRows;
    std::vector<TTraceFeatures> FFeatures;
    std::vector<int> FOrder;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};
