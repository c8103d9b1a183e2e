#pragma once

#include "platform/DateTime.h"
#include "platform/Exception.h"

#include "platform/Color.h"
#include <array>

class TEvent;
class TEventList;

class EBoundsError : public Exception {
    using Exception::Exception;
};

// One channel's trace for drawing: up to MaxDataPoints samples held inside the object,
// so filling it allocates nothing. Writes past MaxDataPoints are dropped: the series
// keeps the first 8000 samples of a longer trace. Held by value or by its graph.
class TDataSeries {
public:
    static constexpr int MaxDataPoints = 8000;

    TDataSeries();

    TEvent *Event() const { return FEvent; } // not owned
    void SetEvent(TEvent *event) { FEvent = event; }
    TDateTime DisplayStartTime() const { return FDisplayStartTime; }
    TDateTime DataStartTime() const { return FDataStartTime; }
    int StartIndex() const { return FStartIndex; } // -1 after creation and Clear
    TColor GraphColour() const { return FGraphColour; }
    void SetGraphColour(const TColor &c) { FGraphColour = c; }
    int NumPoints() const { return FNumPoints; } // 0 to MaxDataPoints
    bool IsSelected() const { return FIsSelected; }
    void SetIsSelected(bool s) { FIsSelected = s; }

    void Clear();
    // Empties the series; StartIndex = (data - display) in samples, rounded half to even.
    void SetStartTimes(TDateTime dataStart, TDateTime displayStart);
    void SetNewDataPoint(int value); // appends (dropped once the series is full)
    int NewDataPoint() const;        // the point appended last; 0 on an empty series
    // Point i, 1 <= i <= NumPoints; EBoundsError otherwise.
    int DataPoint(int i) const;
    const int *Points() const { return FPoints.data(); } // NumPoints values, point 1 first

private:
    TEvent *FEvent = nullptr;
    TDateTime FDisplayStartTime = 0;
    TDateTime FDataStartTime = 0;
    int FStartIndex = -1;
    TColor FGraphColour{0, 0, 0};
    int FNumPoints = 0;
    bool FIsSelected = false;
    std::array<int, MaxDataPoints> FPoints{};
};

// series[n - 1] is the series of channel n, or null where there is none.
using TChannelSeries = std::array<TDataSeries *, 4>;

// Shows event index of list in series as a graph shows a record: the series of its
// channel starts at the event's time, holds its trace (continuations followed) and is
// selected; the other series are switched off. Returns the event. Whatever the read
// throws (a log cut short since the load, say) leaves that series empty and switched
// off, so no part of a trace passes for all of it.
TEvent *LoadRecordSeries(TEventList &list, int index, const TChannelSeries &series);
