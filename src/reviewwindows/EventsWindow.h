#pragma once

#include "eventlog/TraceFeatures.h"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QLabel;
class QTableView;
class QTimer;
class TEventList;
class TEventsModel;

// The Events window of one graph: every event of its log with the shape of its trace,
// in a sortable table. The traces are read on a worker thread with a reader of its own,
// so the window answers while a log of months is read; double click shows the record
// in the graph.
class TfEvents : public QWidget {
    Q_OBJECT
public:
    explicit TfEvents(QWidget *parent = nullptr);
    ~TfEvents() override;

    // Lists the events of list as it stands and starts reading their traces.
    void ShowLog(TEventList *list);
    // The traces are all read (or could not be).
    bool Done() const { return FDone; }

    TEventsModel *Model() const { return FModel; }
    QTableView *tblEvents() const { return FTable; }
    QLabel *labStatus() const { return FStatus; }

    // Called with the event index (0-based) of a double-clicked row, and the load of the
    // log it belongs to (TEventList::Generation), so the receiver can tell a stale one.
    std::function<void(int index, quint64 generation)> OnShowRecord;

    void ShowRow(int row); // what a double click on row does

private:
    void StopScan();
    // The result of scan number scan; one of an earlier scan is dropped.
    void ScanFinished(quint64 scan, std::vector<TTraceFeatures> features);
    void UpdateProgress();

    QTableView *FTable = nullptr;
    QLabel *FStatus = nullptr;
    QTimer *FProgressTimer = nullptr;
    TEventsModel *FModel = nullptr;
    quint64 FGeneration = 0;
    quint64 FScan = 0; // the number of the latest scan; its result is the only one shown
    bool FDone = false;

    std::thread FWorker;
    std::atomic<bool> FCancel{false};
    std::atomic<qint64> FBytesDone{0}, FBytesTotal{0};
};
