#pragma once

#include <QAbstractListModel>
#include <QTimer>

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
    void Clear();
    // Announces pending rows now.
    void Flush();
    // Rows including those not yet announced.
    int Count();

    TEventList *List() const { return FList; }
    TEvent *EventAt(int row) const; // null outside the rows

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    TEventList *FList = nullptr;
    quint64 FGeneration = 0; // the list's load that the rows show
    int FRows = 0;           // announced
    int FPending = 0;        // appended, not yet announced
    QTimer FFlushTimer;
    QMetaObject::Connection FListGone;
};
