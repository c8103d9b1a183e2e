#include "PlotData.h"

#include "eventlog/EventCounts.h"
#include "eventlog/EventList.h"
#include "eventlog/EventStream.h"
#include "eventlog/RecordFormat.h"

#include <QDate>
#include <algorithm>
#include <cmath>

namespace {
const char *const kNames[] = {"daily", "diel", "signal-date", "signal-hour", "signal-hist", "conductivity"};

qint64 FloorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

QByteArray TimeText(qint64 seconds)
{
    const qint64 day = FloorDiv(seconds, 86400);
    const int s = int(seconds - day * 86400);
    const QDate d = QDate(1899, 12, 30).addDays(day);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), s / 3600, s / 60 % 60,
                             s % 60)
        .toLatin1();
}
} // namespace

QStringList PlotKindNames()
{
    QStringList names;
    for (const char *n : kNames)
        names << QLatin1String(n);
    return names;
}

bool ParsePlotKind(const QString &name, TPlotKind &kind)
{
    const qsizetype k = PlotKindNames().indexOf(name);
    if (k < 0)
        return false;
    kind = TPlotKind(k);
    return true;
}

QString PlotKindName(TPlotKind kind)
{
    return QLatin1String(kNames[int(kind)]);
}

QString PlotKindTitle(TPlotKind kind)
{
    switch (kind) {
    case TPlotKind::Daily:
        return QStringLiteral("Fish per day, up and down, with the cumulative net run");
    case TPlotKind::Diel:
        return QStringLiteral("Fish by hour of day");
    case TPlotKind::SignalDate:
        return QStringLiteral("Signal size by date");
    case TPlotKind::SignalHour:
        return QStringLiteral("Signal size by time of day");
    case TPlotKind::SignalHist:
        return QStringLiteral("Signal sizes of fish");
    case TPlotKind::Conductivity:
        return QStringLiteral("Conductivity, mean of each hour");
    }
    return QString();
}

QString CallName(TCall call)
{
    switch (call) {
    case TCall::Up:
        return QStringLiteral("Up");
    case TCall::Down:
        return QStringLiteral("Down");
    case TCall::Event:
        return QStringLiteral("Event");
    case TCall::Dummy:
        return QStringLiteral("Dummy");
    }
    return QString();
}

bool TPlotFilter::Takes(qint64 start, int channel) const
{
    if (From && start < *From)
        return false;
    if (To && start > *To)
        return false;
    return Channels.empty() || std::find(Channels.begin(), Channels.end(), channel) != Channels.end();
}

TSizeBounds TPlotData::HistogramBounds()
{
    TSizeBounds b;
    b.Bounds.clear();
    for (int v = 10; v <= 200; v += 10)
        b.Bounds.push_back(v);
    return b;
}

TPlotData::TPlotData(const TPlotFilter &filter) : FFilter(filter), FHist(HistogramBounds(), TSizePeriod::Season) {}

void TPlotData::Add(qint64 start, int channel, TEventKind kind, int fish, int signal, int conductivity)
{
    if (channel < 1 || channel > 4 || !FFilter.Takes(start, channel))
        return;
    FAny = true;
    const qint64 day = FloorDiv(start, 86400);
    TDay &d = FDays[day];
    if (fish != 0) {
        (fish > 0 ? d.Up : d.Down)++;
        ++FDiel[size_t((start - day * 86400) / 3600)][size_t(channel - 1)];
    }
    FHist.Add(start, channel, fish, signal);
    if (signal != RecordFormat::NoNumber) {
        const TCall call = kind == TEventKind::Dummy ? TCall::Dummy
                           : fish > 0               ? TCall::Up
                           : fish < 0               ? TCall::Down
                                                    : TCall::Event;
        FPoints.push_back(TPoint{start, std::int16_t(signal), std::uint8_t(channel), call});
    }
    if (conductivity != RecordFormat::NoNumber) {
        THour &h = FConductivity[FloorDiv(start, 3600)];
        h.Sum += conductivity;
        ++h.Count;
    }
}

void TPlotData::AddDay(qint64 day, int channel, int up, int down)
{
    // A day counts when any of it lies in the range.
    if (channel < 1 || channel > 4 || (FFilter.From && day * 86400 + 86399 < *FFilter.From)
        || (FFilter.To && day * 86400 > *FFilter.To)
        || (!FFilter.Channels.empty()
            && std::find(FFilter.Channels.begin(), FFilter.Channels.end(), channel) == FFilter.Channels.end()))
        return;
    FAny = true;
    TDay &d = FDays[day];
    d.Up += up;
    d.Down += down;
}

std::vector<std::pair<qint64, TPlotData::TDay>> TPlotData::DaySpan() const
{
    std::vector<std::pair<qint64, TDay>> span;
    if (FDays.empty())
        return span;
    auto it = FDays.begin();
    for (qint64 day = FDays.begin()->first; day <= FDays.rbegin()->first; ++day) {
        if (it != FDays.end() && it->first == day)
            span.emplace_back(day, (it++)->second);
        else
            span.emplace_back(day, TDay{});
    }
    return span;
}

QByteArray TPlotData::Csv(TPlotKind kind) const
{
    QByteArray out;
    switch (kind) {
    case TPlotKind::Daily: {
        out = "day,up,down,net,cumulative_net\n";
        qint64 run = 0;
        for (const auto &[day, d] : DaySpan()) {
            run += d.Up - d.Down;
            out += TEventCounts::PeriodText(day, TCountPeriod::Day).toLatin1() + ',' + QByteArray::number(d.Up) + ','
                   + QByteArray::number(d.Down) + ',' + QByteArray::number(d.Up - d.Down) + ','
                   + QByteArray::number(run) + '\n';
        }
        break;
    }
    case TPlotKind::Diel:
        out = "hour,channel,fish\n";
        for (int h = 0; h < 24; ++h)
            for (int c = 1; c <= 4; ++c)
                out += QByteArray::number(h) + ',' + QByteArray::number(c) + ','
                       + QByteArray::number(FDiel[size_t(h)][size_t(c - 1)]) + '\n';
        break;
    case TPlotKind::SignalDate:
    case TPlotKind::SignalHour:
        out = "start,channel,call,signal_size\n";
        for (const TPoint &p : FPoints)
            out += TimeText(p.Start) + ',' + QByteArray::number(p.Channel) + ',' + CallName(p.Call).toLatin1() + ','
                   + QByteArray::number(p.Signal) + '\n';
        break;
    case TPlotKind::SignalHist:
        out = FHist.Csv();
        break;
    case TPlotKind::Conductivity:
        out = "hour,mean_conductivity,events\n";
        for (const auto &[hour, h] : FConductivity)
            out += TimeText(hour * 3600).left(13) + ":00," + QByteArray::number(h.Sum / h.Count, 'f', 2) + ','
                   + QByteArray::number(h.Count) + '\n';
        break;
    }
    return out;
}

bool TPlotData::FromLog(const QString &file, QStringList &warnings, QString &error)
{
    TReviewFile review;
    bool reviewOk = true;
    if (FFilter.Verified)
        reviewOk = review.Read(TReviewFile::PathFor(file), warnings);
    TVerdictMatcher matcher(review);
    TEventStream stream;
    stream.OnEvent = [&](const TStreamedEvent &s) {
        const TEvent &e = s.Event;
        const TVerdict v = FFilter.Verified && reviewOk ? matcher.Match(e) : TVerdict::None;
        Add(qint64(std::llround(e.StartTime() * 86400.0)), e.Channel(), e.Kind(), TEventCounts::FishCall(e, v),
            e.SignalSize(), e.Conductivity());
    };
    const bool loaded = stream.Run(file, error);
    if (!stream.List().DataFile()->IsOpen())
        return false;
    if (FFilter.Verified && reviewOk)
        matcher.Finish(stream.List().Count(), warnings);
    if (!loaded)
        warnings << error;
    error.clear();
    return reviewOk;
}

void TPlotData::FromList(const TEventList &list, const std::vector<TVerdict> &verdicts)
{
    for (int i = list.FirstHeld(); i < list.Count(); ++i) {
        const TEvent &e = *list.Event(i);
        const TVerdict v = FFilter.Verified && size_t(i) < verdicts.size() ? verdicts[size_t(i)] : TVerdict::None;
        Add(qint64(std::llround(e.StartTime() * 86400.0)), e.Channel(), e.Kind(), TEventCounts::FishCall(e, v),
            e.SignalSize(), e.Conductivity());
    }
}
