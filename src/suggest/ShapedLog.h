#pragma once

#include "VerdictModel.h"
#include "eventlog/Event.h"

#include <QStringList>
#include <vector>

// Every record of a log with the shape of its trace and the reviewer's verdict, from one
// pass (TShapeStream) with the review file matched on the way: what the model is trained
// on and applied to.
struct TShapedLog {
    std::vector<TTraceShape> Shapes; // by record index
    std::vector<qint64> Lines;       // the start record's line, by record index
    std::vector<TVerdict> Verdicts;  // None where there is none
    std::vector<TEvent> Events;      // by record index, when asked for
    QStringList Warnings;            // the review file's and the traces' that could not be read
    bool Opened = false;             // the log could be opened
    bool Loaded = false;             // ... and read to its end
    bool ReviewRead = true;          // the review file could be taken (else its reason is the last warning)
    QString Failure;                 // why not

    int Count() const { return int(Shapes.size()); }
    // Reads file (and FILE.review.csv). False when it could not be opened or read to its
    // end, or its review file could not be taken; the records read stay.
    // quiet: no box for a bad line (a read on a worker thread).
    bool Read(const QString &file, bool keepEvents = false, bool quiet = false);
    // The up, down and not-fish verdicts, in record order.
    std::vector<TTrainingRow> TrainingRows() const;
};

// The counter's call of a record, as a suggestion is spelled: up, down or not-fish.
const char *CounterCallText(const TTraceShape &shape);
