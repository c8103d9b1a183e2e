// Reading a catalog: counts, events, logs and stations.
#include "CatalogSql.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>

using namespace CatalogImpl;

namespace {
// The hours of a day's row: cell(hour, up, down, vup, vdown, events, dummies); false when
// the text is not such a list.
template <typename F> bool ReadHours(const QByteArray &text, F &&cell)
{
    const char *p = text.constData(), *const end = p + text.size();
    while (p < end) {
        qint64 v[7];
        for (int k = 0; k < 7; ++k) {
            const auto r = std::from_chars(p, end, v[k]);
            if (r.ec != std::errc() || (r.ptr < end && *r.ptr != (k < 6 ? '.' : '/')))
                return false;
            p = r.ptr < end ? r.ptr + 1 : r.ptr;
        }
        if (v[0] < 0 || v[0] > 23)
            return false;
        cell(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    }
    return true;
}
} // namespace

bool TCatalog::Counts(TCountPeriod period, bool verified, const QString &station,
                      const std::function<void(const QString &, qint64, const std::array<TCountCell, 4> &)> &sink,
                      QString &error)
{
    try {
        // A row per day and channel in the table's own order, the figures packed into few
        // values (by hour: the day's hours in one text). PostgreSQL: every station in one
        // statement without values, one round trip; SQLite: a station at a time, which
        // spares turning its name into text for each row.
        const bool byDay = period == TCountPeriod::Day;
        const bool pg = FTarget.Postgres;
        const bool inOne = station.isNull() && pg;
        QStringList stations;
        if (station.isNull() && !pg) {
            TSql q(FDb, pg, QStringLiteral("SELECT DISTINCT station FROM counts_daily ORDER BY station"),
                   TUnprepared());
            q.Exec();
            while (q.Next())
                stations << q.Text(0);
            q.Finish();
        } else if (!inOne) {
            stations << station;
        }
        const QString sql =
            QStringLiteral("SELECT %2day_key * 8 + channel, %1 FROM counts_daily%3 ORDER BY %2day_key, channel")
                .arg(byDay ? QStringLiteral("%1 + %2 * 4294967296, events + dummies * 4294967296")
                                 .arg(verified ? QLatin1String("vup") : QLatin1String("up"),
                                      verified ? QLatin1String("vdown") : QLatin1String("down"))
                           : QStringLiteral("hours"),
                     inOne ? QLatin1String("station, ") : QLatin1String(""),
                     inOne ? QLatin1String("") : QLatin1String(" WHERE station = ?"));
        std::unique_ptr<TSql> query(inOne ? new TSql(FDb, pg, sql, TUnprepared()) : new TSql(FDb, pg, sql));
        const int first = inOne ? 1 : 0;
        QString current;
        qint64 key = 0;
        bool any = false;
        std::array<TCountCell, 4> cells{};
        // One period's channel after another, in order of period and channel.
        auto take = [&](qint64 p, int ch, qint64 up, qint64 down, qint64 events, qint64 dummies) {
            if (!any || p != key) {
                if (any) {
                    sink(current, key, cells);
                    cells = {};
                    // Periods without events between two with events.
                    for (qint64 e = key + 1; e < p; ++e)
                        sink(current, e, cells);
                }
                key = p;
                any = true;
            }
            if (ch < 1 || ch > 4)
                return;
            TCountCell &c = cells[size_t(ch - 1)];
            c.Up = int(up);
            c.Down = int(down);
            c.Events = int(events);
            c.Dummies = int(dummies);
        };
        auto endStation = [&] {
            if (any)
                sink(current, key, cells);
            any = false;
            cells = {};
        };
        // By hour: a day's channels are gathered, then their hours handed on in order.
        struct THourCell {
            qint64 Hour;
            int Channel;
            qint64 Up, Down, Events, Dummies;
        };
        std::vector<THourCell> day;
        auto flushDay = [&] {
            std::sort(day.begin(), day.end(), [](const THourCell &a, const THourCell &b) {
                return std::pair(a.Hour, a.Channel) < std::pair(b.Hour, b.Channel);
            });
            for (const THourCell &c : day)
                take(c.Hour, c.Channel, c.Up, c.Down, c.Events, c.Dummies);
            day.clear();
        };
        qint64 dayKey = -1;
        auto read = [&](TSql &q) {
            while (q.Next()) {
                const qint64 k = q.Int(first);
                const int ch = int(k & 7);
                if (inOne) {
                    const QString st = q.Text(0);
                    if (st != current) {
                        flushDay();
                        endStation();
                        current = st;
                    }
                }
                if (byDay) {
                    const qint64 a = q.Int(first + 1), b = q.Int(first + 2);
                    take(k >> 3, ch, a & 0xFFFFFFFF, a >> 32, b & 0xFFFFFFFF, b >> 32);
                    continue;
                }
                if ((k >> 3) != dayKey)
                    flushDay();
                dayKey = k >> 3;
                const bool ok = ReadHours(
                    q.Value(first + 1).toString().toLatin1(),
                    [&](qint64 h, qint64 up, qint64 down, qint64 vup, qint64 vdown, qint64 events, qint64 dummies) {
                        day.push_back(THourCell{dayKey * 24 + h, ch, verified ? vup : up, verified ? vdown : down,
                                                events, dummies});
                    });
                if (!ok)
                    throw Exception(QStringLiteral("the catalog is damaged: the hours of station %1 on day %2 "
                                                   "cannot be read")
                                        .arg(current)
                                        .arg(dayKey));
            }
            flushDay();
            dayKey = -1;
            endStation();
            q.Finish();
        };
        if (inOne) {
            query->Exec();
            read(*query);
        }
        for (const QString &st : stations) {
            current = st;
            query->Bind(0, st).Exec();
            read(*query);
        }
    } catch (const Exception &e) {
        error = Scrub(e.Message());
        return false;
    }
    return true;
}

bool TCatalog::Events(const TEventFilter &f, const std::function<void(const TEventRow &)> &sink, QString &error)
{
    try {
        const bool pg = FTarget.Postgres;
        // Logs in the database's order of their paths: events of the same second and
        // channel are listed in it.
        std::map<qint64, std::pair<qint64, QString>> logs; // id -> (rank, path)
        {
            TSql q(FDb, pg, "SELECT id, path FROM logs ORDER BY path");
            q.Exec();
            for (qint64 rank = 0; q.Next(); ++rank)
                logs[q.Int(0)] = {rank, q.Text(1)};
            q.Finish();
        }
        QStringList stations;
        if (!f.Station.isNull()) {
            stations << f.Station;
        } else {
            TSql q(FDb, pg, "SELECT DISTINCT station FROM event_blocks WHERE log_id > 0 ORDER BY station");
            q.Exec();
            while (q.Next())
                stations << q.Text(0);
            q.Finish();
        }
        const qint64 lo = f.From >= 0 ? f.From : std::numeric_limits<qint64>::min();
        const qint64 hi = f.To >= 0 ? f.To : std::numeric_limits<qint64>::max();
        auto keep = [&](const TStoredEvent &e) {
            // Up and Down as the counts take them: a fish of another letter is Up.
            return (f.Channel <= 0 || e.Channel == f.Channel)
                   && (!f.Direction || Fish(e.Kind, e.Direction) == (f.Direction == 'D' ? -1 : 1))
                   && (f.Kind < 0 || int(e.Kind) == f.Kind);
        };
        qint64 listed = 0;
        bool more = true;
        TEventRow r;
        for (const QString &station : stations) {
            if (!more)
                break;
            const TVerdictMap verdicts = LoadVerdicts(Kept(kVerdictsOf), station, lo, hi);
            const auto suggestions = LoadSuggestions(station);
            r.Station = station;
            struct TOut {
                const TStationRow *Row;
                const TEventVerdict *Verdict;
                qint64 Rank;
            };
            std::vector<TOut> out;
            ScanStation(station, lo, hi, keep,
                        [&](std::vector<TStationRow>::iterator b, std::vector<TStationRow>::iterator e) {
                            out.clear();
                            // Rows of one event come together, the first log's first: it is the
                            // one listed.
                            for (auto it = b; it != e;) {
                                const TEventKey key = KeyOf(it->E);
                                const auto v = verdicts.find(key);
                                const TEventVerdict *verdict = v == verdicts.end() ? nullptr : &v->second;
                                if (!f.Unreviewed || !verdict || verdict->Verdict.isEmpty()) {
                                    const auto log = logs.find(it->LogId);
                                    out.push_back(TOut{&*it, verdict, log == logs.end() ? -1 : log->second.first});
                                }
                                while (it != e && KeyOf(it->E) == key)
                                    ++it;
                            }
                            std::sort(out.begin(), out.end(), [](const TOut &a, const TOut &b) {
                                return std::tuple(a.Row->E.Start, a.Row->E.Channel, a.Rank, a.Row->E.Record)
                                       < std::tuple(b.Row->E.Start, b.Row->E.Channel, b.Rank, b.Row->E.Record);
                            });
                            for (const TOut &o : out) {
                                const TStoredEvent &ev = o.Row->E;
                                const auto log = logs.find(o.Row->LogId);
                                r.Log = log == logs.end() ? QString() : log->second.second;
                                r.Record = ev.Record;
                                r.Line = ev.Line;
                                r.StartSeconds = ev.Start;
                                r.Channel = ev.Channel;
                                r.Direction = ev.Direction;
                                r.Kind = ev.Kind;
                                r.Finished = ev.Finished;
                                r.Samples = ev.Samples;
                                r.PeakAbs = ev.Figures ? ev.PeakAbs : -1;
                                r.Conductivity = ev.Conductivity;
                                r.Signal = ev.Signal;
                                r.GhostOf = ev.GhostOf;
                                r.Verdict = o.Verdict ? o.Verdict->Verdict : QString();
                                r.Species = o.Verdict ? o.Verdict->Species : QString();
                                const auto s = suggestions.find({o.Row->LogId, ev.Record});
                                r.Suggestion = s == suggestions.end() ? QString() : s->second.first;
                                r.Confidence = s == suggestions.end() ? -1 : s->second.second;
                                sink(r);
                                if (f.Limit > 0 && ++listed >= f.Limit) {
                                    more = false;
                                    return false;
                                }
                            }
                            return true;
                        });
        }
    } catch (const Exception &e) {
        error = Scrub(e.Message());
        return false;
    }
    return true;
}

bool TCatalog::Logs(const std::function<void(const TLogRow &)> &sink, QString &error)
{
    try {
        TSql q(FDb, FTarget.Postgres,
               "SELECT l.path, l.station, l.records, l.bytes_indexed, MIN(b.lo_s), MAX(b.hi_s) FROM logs l "
               "LEFT JOIN event_blocks b ON b.log_id = l.id GROUP BY l.id, l.path, l.station, l.records, "
               "l.bytes_indexed ORDER BY l.station, l.path");
        q.Exec();
        while (q.Next()) {
            TLogRow r;
            r.Path = q.Text(0);
            r.Station = q.Text(1);
            r.Records = q.Int(2);
            r.BytesIndexed = q.Int(3);
            r.First = q.Null(4) ? -1 : q.Int(4);
            r.Last = q.Null(5) ? -1 : q.Int(5);
            sink(r);
        }
        q.Finish();
    } catch (const Exception &e) {
        error = Scrub(e.Message());
        return false;
    }
    return true;
}

bool TCatalog::Stations(QStringList &stations, QString &error)
{
    stations.clear();
    try {
        TSql q(FDb, FTarget.Postgres, "SELECT DISTINCT station FROM logs ORDER BY station");
        q.Exec();
        while (q.Next())
            stations << q.Text(0);
        q.Finish();
    } catch (const Exception &e) {
        error = Scrub(e.Message());
        return false;
    }
    return true;
}
