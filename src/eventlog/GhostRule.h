#pragma once

#include "Event.h"
#include "RecordFormat.h"

#include <array>
#include <cmath>

// A possible ghost: one fish seen by two channels. A fish (neither an E event nor a dummy)
// is a possible ghost of the previous fish with the same direction letter when that one
// started at most two seconds earlier, on another channel, with a signal size no smaller.
// Fed every event in record order; plain values so that stored events go through it too.
class TGhostRule {
public:
    static constexpr qint64 WindowSeconds = 2;

    // The record index of the fish this one is a possible ghost of, or -1. index: the
    // event's own; start: whole seconds; signal: RecordFormat::NoNumber when none.
    int Next(int index, qint64 start, int channel, unsigned char direction, TEventKind kind, int signal)
    {
        if (kind != TEventKind::Fish)
            return -1;
        TLast &last = FLast[direction];
        int ghostOf = -1;
        if (last.Index >= 0 && last.Channel != channel && start >= last.Start
            && start - last.Start <= WindowSeconds && signal != NoSignal && last.Signal != NoSignal
            && last.Signal >= signal)
            ghostOf = last.Index;
        last = TLast{index, start, channel, signal};
        return ghostOf;
    }
    int Next(const TEvent &e)
    {
        return Next(e.Index(), Seconds(e.StartTime()), e.Channel(), static_cast<unsigned char>(e.Direction()),
                    e.Kind(), e.SignalSize());
    }
    static qint64 Seconds(TDateTime t) { return qint64(std::llround(t * 86400.0)); }
    void Reset() { FLast = {}; }

private:
    static constexpr int NoSignal = RecordFormat::NoNumber;
    struct TLast {
        int Index = -1;
        qint64 Start = 0;
        int Channel = 0;
        int Signal = NoSignal;
    };
    std::array<TLast, 256> FLast{};
};
