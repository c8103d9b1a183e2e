#include "DataSeries.h"

#include <cmath>
#include <limits>

TDataSeries::TDataSeries(QObject *owner) : QObject(owner)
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
