#pragma once

#include "GraphPicture.h"
#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "review/ReviewFile.h"

#include <array>
#include <vector>

// A log's record drawn as a graph shows it, without a window: the event list, the series
// of the four channels, the picture of them and the verdicts of the review file beside
// the log, which the picture marks as the viewer does.
class TRecordPicture {
public:
    TRecordPicture();
    TRecordPicture(const TRecordPicture &) = delete;
    TRecordPicture &operator=(const TRecordPicture &) = delete;

    TEventList List;
    std::array<TDataSeries, 4> Series;
    TGraphPicture Picture;

    // The verdicts of the review file kept for logFile, applied to the list; none when
    // there is no such file or it cannot be read.
    void ReadVerdicts(const QString &logFile);
    // Fills the series with event index's trace as the graph does; throws Exception.
    void ShowRecord(int index);

private:
    std::vector<TVerdict> FVerdicts; // by event index
};
