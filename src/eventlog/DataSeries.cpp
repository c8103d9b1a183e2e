#include "DataSeries.h"

#include "EventList.h"
#include "TraceReader.h"

#include <cmath>
#include <limits>

TDataSeries::TDataSeries()
{
    FGraphColour = TColor{0, 0, 0};
    Clear();
}

void TDataSeries::Clear()
{
    FNumPoints = 0;
    FStartIndex = -1;
}

void TDataSeries::SetStartTimes(TDateTime dataStart, TDateTime displayStart)
{
    FDataStartTime = dataStart;
    FDisplayStartTime = displayStart;
    // rint rounds halves to the even neighbour in the default rounding mode. The clamp
    // keeps absurd times (or NaN) from overflowing the conversion.
    const double samples = std::rint((dataStart - displayStart) * SamplesPerDay);
    if (std::isnan(samples))
        FStartIndex = 0;
    else if (samples >= double(std::numeric_limits<int>::max()))
        FStartIndex = std::numeric_limits<int>::max();
    else if (samples <= double(std::numeric_limits<int>::min()))
        FStartIndex = std::numeric_limits<int>::min();
    else
        FStartIndex = int(samples);
    FNumPoints = 0;
}

void TDataSeries::SetNewDataPoint(int value)
{
    if (FNumPoints < MaxDataPoints)
        FPoints[size_t(FNumPoints++)] = value;
}

int TDataSeries::NewDataPoint() const
{
    return FNumPoints > 0 ? FPoints[size_t(FNumPoints - 1)] : 0;
}

int TDataSeries::DataPoint(int i) const
{
    if (i < 1 || i > FNumPoints)
        throw EBoundsError(QStringLiteral("DataPoint ") + QString::number(i)
                           + QStringLiteral(" outwith bounds of 1 to ") + QString::number(FNumPoints));
    return FPoints[size_t(i - 1)];
}

TEvent *LoadRecordSeries(TEventList &list, int index, const TChannelSeries &series)
{
    if (index < 0 || index >= list.Count())
        throw EBoundsError(QStringLiteral("Record %1 is not in the log: its records are numbered 1 to %2")
                               .arg(qint64(index) + 1)
                               .arg(list.Count()));
    TEvent *e = list.Event(index);
    const int ch = e->Channel();
    for (int n = 1; n <= 4; ++n)
        if (n != ch && series[size_t(n - 1)])
            series[size_t(n - 1)]->SetIsSelected(false);
    TDataSeries *s = series[size_t(ch - 1)];
    if (!s)
        throw EBoundsError(QStringLiteral("No series for channel %1").arg(ch));
    s->SetStartTimes(e->StartTime(), e->StartTime());
    s->SetEvent(e);
    s->SetIsSelected(true);
    try {
        TTraceReader(list).FillSeries(ch, e, [s](int v) { s->SetNewDataPoint(v); });
    } catch (...) {
        s->Clear();
        s->SetIsSelected(false);
        throw;
    }
    return e;
}
