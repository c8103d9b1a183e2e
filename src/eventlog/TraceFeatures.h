#pragma once

#include "TraceFigures.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TEventList;

// What the scan needs of each loaded event; taken from the list on its own thread so the
// scan may run on another.
struct TFeatureEvent {
    qint64 FilePos = 0; // offset of the line after the start record
    int Channel = 0;
    qint64 LineNo = 0;
    int Next = -1; // NextEventOnChannel
};

class TTraceFeatureScan {
public:
    static std::vector<TFeatureEvent> Snapshot(const TEventList &list);
    // file is a regular file, which Scan may open again and seek in.
    static bool CanScan(const QString &file);

    // The features of every event's trace, by index, from one sequential read of file with
    // a reader of its own: each segment is read once and a chain's segments are combined,
    // so a log of months takes one pass. The traces are those that FillSeries gives. A
    // failed trace's Failure names the true line of the file. progress(done, total) in
    // bytes now and then; cancel stops the scan (the result is then empty). loadedSize: the
    // bytes the list was loaded from (TEventList::LoadedSize); a file that ends before it
    // fails the traces still open there. skipBadLines: the list was loaded reading past bad
    // lines (TDataFile::SkipBadLines), so the traces run on over them too.
    static std::vector<TTraceFeatures> Scan(const QString &file, const std::vector<TFeatureEvent> &events,
                                            const std::atomic<bool> *cancel = nullptr,
                                            const std::function<void(qint64, qint64)> &progress = {},
                                            bool pumpMessages = true, qint64 loadedSize = 0, bool skipBadLines = false);

    // Scan on the list's own file, then each failed trace read once more the way the graph
    // reads it (line numbers counted on from the load, as there), so its failure and
    // message are exactly that read's.
    static std::vector<TTraceFeatures> ForList(TEventList &list);
    // Reads each failed trace of features once more as the graph reads it, so its failure
    // and message are exactly that read's.
    static void RereadFailed(TEventList &list, std::vector<TTraceFeatures> &features);
};
