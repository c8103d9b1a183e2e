#pragma once

#include "eventlog/Event.h"
#include "eventlog/SizeClasses.h"
#include "review/ReviewFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class TEventList;
class TCatalog;

// The field's plots of a log or a catalog, and the figures each one draws.
enum class TPlotKind { Daily, Diel, SignalDate, SignalHour, SignalHist, Conductivity };
QStringList PlotKindNames(); // "daily", "diel", ... in the order of TPlotKind
bool ParsePlotKind(const QString &name, TPlotKind &kind);
QString PlotKindName(TPlotKind kind);
QString PlotKindTitle(TPlotKind kind); // "Fish per day", ...

// What a plot takes of its events.
struct TPlotFilter {
    std::optional<qint64> From, To; // start seconds since 30 December 1899, both included
    std::vector<int> Channels;      // empty: all
    bool Verified = false;
    bool Takes(qint64 start, int channel) const;
};

// How the counter (or a reviewer) called an event: a colour of the signal plots.
enum class TCall : std::uint8_t { Up, Down, Event, Dummy };
QString CallName(TCall call);

// The figures of every kind, gathered in one pass over the events.
class TPlotData {
public:
    // The histogram's classes: ten wide up to 200.
    static TSizeBounds HistogramBounds();

    explicit TPlotData(const TPlotFilter &filter = {});
    // One event: fish +1 up, -1 down, 0 none (TEventCounts::FishCall); signal and
    // conductivity RecordFormat::NoNumber when none.
    void Add(qint64 start, int channel, TEventKind kind, int fish, int signal, int conductivity);
    // A day's counts of a channel at once (a catalog's daily counts).
    void AddDay(qint64 day, int channel, int up, int down);

    const TPlotFilter &Filter() const { return FFilter; }
    struct TDay {
        int Up = 0, Down = 0;
    };
    const std::map<qint64, TDay> &Days() const { return FDays; } // days with events, by day since 30 December 1899
    // The days from the first to the last, empty ones included.
    std::vector<std::pair<qint64, TDay>> DaySpan() const;
    const std::array<std::array<int, 4>, 24> &Diel() const { return FDiel; } // [hour][channel-1] fish
    struct TPoint {
        qint64 Start;
        std::int16_t Signal;
        std::uint8_t Channel;
        TCall Call;
    };
    const std::vector<TPoint> &Points() const { return FPoints; } // events with a signal size
    const TSizeCounts &Histogram() const { return FHist; }
    struct THour {
        double Sum = 0;
        int Count = 0;
    };
    const std::map<qint64, THour> &ConductivityByHour() const { return FConductivity; } // by hour key
    bool Empty() const { return !FAny; }

    // The figures drawn, as CSV.
    QByteArray Csv(TPlotKind kind) const;

    // Gathering: a log (verdicts from its review file with Verified), the events of a
    // loaded list, a catalog (one station or all). False with the reason.
    bool FromLog(const QString &file, QStringList &warnings, QString &error);
    void FromList(const TEventList &list, const std::vector<TVerdict> &verdicts);

private:
    TPlotFilter FFilter;
    std::map<qint64, TDay> FDays;
    std::array<std::array<int, 4>, 24> FDiel{};
    std::vector<TPoint> FPoints;
    TSizeCounts FHist;
    std::map<qint64, THour> FConductivity;
    bool FAny = false;
};
