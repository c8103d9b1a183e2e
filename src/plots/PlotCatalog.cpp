#include "PlotCatalog.h"

#include "catalog/Catalog.h"
#include "eventlog/EventCounts.h"

bool PlotFromCatalog(TCatalog &catalog, const QString &station, TPlotKind kind, TPlotData &data, QString &error)
{
    const TPlotFilter &f = data.Filter();
    if (kind == TPlotKind::Daily)
        return catalog.Counts(
            TCountPeriod::Day, f.Verified, station,
            [&](const QString &, qint64 day, const std::array<TCountCell, 4> &cells) {
                for (int ch = 1; ch <= 4; ++ch)
                    data.AddDay(day, ch, cells[size_t(ch - 1)].Up, cells[size_t(ch - 1)].Down);
            },
            error);
    TCatalog::TEventFilter ef;
    ef.Station = station;
    ef.From = f.From.value_or(-1);
    ef.To = f.To.value_or(-1);
    return catalog.Events(
        ef,
        [&](const TCatalog::TEventRow &r) {
            TVerdict v = TVerdict::None;
            if (f.Verified)
                ParseVerdict(r.Verdict, v);
            data.Add(r.StartSeconds, r.Channel, r.Kind, TEventCounts::FishCall(r.Kind, r.Direction, v), r.Signal,
                     r.Conductivity);
        },
        error);
}
