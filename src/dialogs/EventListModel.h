#pragma once

#include <QAbstractListModel>
#include <QTimer>
#include <vector>

class TEventList;
class TEvent;

// The rows of an event list control: row i shows the caption of event i of the list it
// mirrors and carries that event. Captions are not stored; they are formatted when a
// row is painted.
//
// Rows arrive one event at a time while a log loads, hundreds of thousands of them, so
// Append only notes them; they are announced to the views in one insertion when the
// message loop next runs, or at once when anyone asks for the count (Count, Flush).
class TEventListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit TEventListModel(QObject *parent = nullptr);

    // The list's newest event became a row.
    void Append(TEventList *list);
    // Every event the list has and the rows do not (it was not appended one by one)
    // becomes a row; Count does this for the list mirrored.
    void CatchUp(TEventList *list);
    void Clear();
    // Announces pending rows now.
    void Flush();
    // Rows including those not yet announced.
    int Count();

    TEventList *List() const { return FList; }
    TEvent *EventAt(int row) const; // null outside the rows

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A check state set through a view (mouse, space bar) raises TickChanged.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Rows with a tick box. The ticks live here, one byte per row; new rows are unticked.
    void SetCheckable(bool checkable);
    bool Checkable() const { return FCheckable; }
    bool Ticked(int row) const;
    // Sets one tick without raising TickChanged; rows outside the list are ignored.
    void SetTicked(int row, bool ticked);
    int TickedCount() const { return FTickedCount; }
    // Sets every row's tick to ticked(row) at once, without raising TickChanged.
    void SetTicks(const std::vector<unsigned char> &ticked);

signals:
    // The user changed the tick of row to ticked.
    void TickChanged(int row, bool ticked);

private:
    void Mirror(TEventList *list);
    TEventList *FList = nullptr;
    quint64 FGeneration = 0; // the list's load that the rows show
    int FRows = 0;           // announced
    int FPending = 0;        // appended, not yet announced
    QTimer FFlushTimer;
    bool FCheckable = false;
    std::vector<unsigned char> FTicks; // per row, announced or not
    int FTickedCount = 0;
    QMetaObject::Connection FListGone;
};
