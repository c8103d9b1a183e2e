#pragma once

#include "EventCounts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <vector>

class TEvent;

// Size classes: ascending bounds cut sizes into classes named by their bounds, 40,70,100
// giving 0-39, 40-69, 70-99 and 100+. A size on a bound opens the class above it.
struct TSizeBounds {
    std::vector<int> Bounds{40, 70, 100};

    // "40,70,100": whole numbers above 0, each above the one before. False with the
    // reason on anything else.
    static bool Parse(const QString &text, TSizeBounds &bounds, QString &error);
    QString Text() const; // "40,70,100"
    int Classes() const { return int(Bounds.size()) + 1; }
    int ClassOf(int size) const;
    QString ClassName(int k) const;
    bool operator==(const TSizeBounds &) const = default;
    // size.bounds in the lines of a review settings file (FILE.review.ini); false when the
    // file has none, and with the reason in error when it holds a bad one.
    static bool FromIni(const QByteArray &text, TSizeBounds &bounds, QString &error);
};

enum class TSizePeriod { Day, Season };
enum class TSizeOf { Signal, Peak }; // the counter's signal size, or the trace's largest magnitude

// The options of the sizes verbs: --bounds LIST, --by day|season, --verified,
// --of signal|peak; the other arguments go to rest. False with the reason on a bad one.
struct TSizeOptions {
    TSizeBounds Bounds;
    bool BoundsGiven = false;
    TSizePeriod Period = TSizePeriod::Day;
    bool Verified = false;
    TSizeOf Of = TSizeOf::Signal;
};
bool ParseSizeOptions(const QStringList &args, TSizeOptions &options, QStringList &rest, QString &error);

// Fish up and down by period, channel and size class. Fish without a size (no signal size
// in the start record, or a trace without samples) fall in no class.
class TSizeCounts {
public:
    TSizeCounts(const TSizeBounds &bounds, TSizePeriod period) : FBounds(bounds), FPeriod(period) {}
    // size: RecordFormat::NoNumber when the event has none.
    void Add(const TEvent &e, TVerdict verdict, int size);
    // The same for plain values: fish +1 up, -1 down, 0 none (TEventCounts::FishCall).
    void Add(qint64 startSeconds, int channel, int fish, int size);

    static const char *CsvHeader() { return "period,channel,class,up,down,net\n"; }
    // The rows without the header: every period from the first event to the last (day),
    // or one named "season", each channel 1 to 4 and each class; prefix goes before each
    // row's channel (a station and its comma).
    void WriteCsv(const std::function<void(const QByteArray &)> &write, const QByteArray &prefix = {}) const;
    QByteArray Csv() const;

    struct TCell {
        int Up = 0, Down = 0;
    };
    // By period key (days since 30 December 1899; 0 for the season), then channel and class.
    using TTable = std::map<qint64, std::vector<std::array<TCell, 4>>>;
    const TTable &Table() const { return FTable; }
    const TSizeBounds &Bounds() const { return FBounds; }
    QString PeriodText(qint64 key) const;

private:
    TSizeBounds FBounds;
    TSizePeriod FPeriod;
    TTable FTable;
    qint64 FFirst = 0, FLast = -1;
    bool FAny = false;
};
