#pragma once

#include "Event.h"
#include "review/ReviewFile.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

class TEvent;
class TEventList;

enum class TCountPeriod { Day, Hour };

// Fish up and down, plain events and dummies of one channel in one period.
struct TCountCell {
    int Up = 0;
    int Down = 0;
    int Events = 0;
    int Dummies = 0;
    int Net() const { return Up - Down; }
};

// The counts of a log per period (day or hour of its start times) and channel, over every
// period from the earliest start to the latest, empty periods included.
class TEventCounts {
public:
    // verdicts, when given, holds one entry per event (TReviewFile::Apply): up and down
    // make the event a fish that way, not-fish makes it no fish; events and dummies stay
    // the counter's.
    TEventCounts(const TEventList &list, TCountPeriod period, const std::vector<TVerdict> *verdicts = nullptr);
    // Empty, for events added one at a time (a streaming pass): Add each, then Finish.
    explicit TEventCounts(TCountPeriod period) : FPeriod(period) {}
    void Add(const TEvent &e, TVerdict verdict = TVerdict::None);
    // The fish the event counts as: +1 up, -1 down, 0 none. The counter's call, unless a
    // reviewer made another one.
    static int FishCall(const TEvent &e, TVerdict verdict);
    static int FishCall(TEventKind kind, unsigned char direction, TVerdict verdict);
    void Finish();

    TCountPeriod Period() const { return FPeriod; }
    // Periods from the earliest to the latest start; 0 for a log without events.
    qint64 PeriodCount() const { return FCount; }
    // The key of the period a start time falls in: days or hours since 30 December 1899.
    static qint64 PeriodKey(TDateTime start, TCountPeriod period);
    qint64 FirstKey() const { return FFirst; }
    // "YYYY-MM-DD", or "YYYY-MM-DD HH:00" by hour.
    static QString PeriodText(qint64 key, TCountPeriod period);
    QString PeriodText(qint64 i) const { return PeriodText(FFirst + i, FPeriod); }
    // Channel 1 to 4 of period i (0 <= i < PeriodCount()).
    TCountCell Cell(qint64 i, int channel) const;
    // The sum over all periods of one channel.
    TCountCell Total(int channel) const { return FTotals[size_t(channel - 1)]; }

    static const char *CsvHeader() { return "period,channel,up,down,net,events,dummies\n"; }
    // The CSV in pieces of about chunkBytes, header first.
    void WriteCsv(const std::function<void(const QByteArray &)> &write, qsizetype chunkBytes = 1 << 20) const;
    QByteArray Csv() const;

private:
    struct TPeriodCells {
        qint64 Key;
        std::array<TCountCell, 4> Cells;
    };
    TCountPeriod FPeriod;
    qint64 FFirst = 0;
    qint64 FCount = 0;
    std::vector<TPeriodCells> FUsed;          // periods with events, by key (after Finish)
    std::unordered_map<qint64, size_t> FSlot; // while adding: the period's place in FUsed
    qint64 FLast = 0;
    bool FAny = false;
    std::array<TCountCell, 4> FTotals{};
};
