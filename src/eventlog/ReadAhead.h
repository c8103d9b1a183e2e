#pragma once

#include "Event.h"
#include "RecordFormat.h"

#include <QtGlobal>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Reads a regular file ahead of one pass over it, a block at a time on worker threads:
// each block is read at its own offset (so several are read at once) and its well-formed
// data lines are passed over there. The pass then takes the blocks in file order and
// finds, at each line start a worker reached, how many data lines follow and where the
// next other line starts. A worker starts a block at the first line end it trusts; where
// it guessed wrong or stopped at an odd line, the pass finds no run and scans for itself.
class TReadAhead {
public:
    // From a line start, Lines well-formed data lines, then the line at To (offsets in
    // the block), which is a start or finish record that ends where the line at After
    // starts (-1: not looked at). Stats (when folding) holds four figures a run, one per
    // channel. Start: the index in Starts of the record's event when it is a start
    // record, else -1.
    struct TRun {
        qint32 From, To, Lines, After, Start;
    };
    struct TBlock {
        qint64 Pos = 0; // file offset of Data[0]
        qint64 Len = 0; // bytes read: short of the block size at the end of the file
        int Error = 0;  // errno of a read that failed
        std::unique_ptr<char[]> Data;
        std::vector<TRun> Runs;
        std::vector<RecordFormat::TSampleStats> Stats;
        // The events made of the runs' start records (line number 0, for the pass to
        // set), and why a record is none (Fault).
        struct TStart {
            TStartFault Fault;
            TEvent Event;
            TStart(std::string_view line, qint64 filePos, int year)
                : Fault(TStartFault::Other), Event(line, filePos, 0, year, Fault)
            {
            }
        };
        std::vector<TStart> Starts;
    };

    // fd stays open and owned by the caller until this is destroyed. from is a line start.
    // year: the current year, for the start records' two-digit years.
    TReadAhead(int fd, qint64 from, qint64 blockSize, int threads, bool fold, int year);
    ~TReadAhead();
    TReadAhead(const TReadAhead &) = delete;
    TReadAhead &operator=(const TReadAhead &) = delete;

    qint64 BlockSize() const { return FBlockSize; }
    bool Folds() const { return FFold; }
    // The next block in file order, once it is read and scanned; the one handed out
    // before is given back for reuse.
    const TBlock &Next();

private:
    enum class TState { Free, Busy, Ready };
    struct TSlot {
        TBlock Block;
        TState State = TState::Free;
    };
    void Work();
    void Scan(TBlock &b, bool atLineStart) const;

    const int FFd;
    const qint64 FFrom, FBlockSize;
    const bool FFold;
    const int FYear;
    std::vector<TSlot> FSlots;
    std::vector<std::thread> FThreads;
    std::mutex FMutex;
    std::condition_variable FWorkWake, FPassWake;
    qint64 FClaim = 0;   // the next block a worker takes
    qint64 FHanded = -1; // the block the pass holds
    bool FEnd = false;   // a block came back short: none after it is read
    bool FStop = false;
};
