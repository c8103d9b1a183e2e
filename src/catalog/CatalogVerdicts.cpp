// Verdicts from the review files, and the hourly and daily counts kept up to date.
#include "CatalogSql.h"

#include <QDateTime>
#include <QFileInfo>
#include <atomic>
#include <charconv>
#include <set>

using namespace CatalogImpl;

void TCatalog::Recount(const QString &station, qint64 lo, qint64 hi, bool days)
{
    const qint64 first = lo / 3600, last = hi / 3600;
    const qint64 from = first * 3600, to = (last + 1) * 3600 - 1;
    const TVerdictMap verdicts = LoadVerdicts(Kept(kVerdictsOf), station, from, to);
    THourCounts hours;
    ScanStation(
        station, from, to, [](const TStoredEvent &) { return true; },
        [&](std::vector<TStationRow>::iterator b, std::vector<TStationRow>::iterator e) {
            // Rows of one event come together, the first log's first: counted once.
            for (auto it = b; it != e;) {
                const TEventKey key = KeyOf(it->E);
                const TStoredEvent &ev = it->E;
                const auto v = verdicts.find(key);
                const int fish = Fish(ev.Kind, ev.Direction);
                const int vfish = VerifiedFish(ev, v == verdicts.end() ? nullptr : &v->second);
                CountEvent(hours[{ev.Start / 3600, ev.Channel}], ev, fish, vfish);
                while (it != e && KeyOf(it->E) == key)
                    ++it;
            }
            return true;
        });
    Kept("DELETE FROM counts_hourly WHERE station = ? AND hour_key >= ? AND hour_key <= ?")
        .Bind(0, station)
        .Bind(1, first)
        .Bind(2, last)
        .Exec();
    AddHours(station, hours, false);
    if (days)
        RecountDays(station, first, last);
}

void TCatalog::RecountDays(const QString &station, qint64 firstHour, qint64 lastHour)
{
    const qint64 first = firstHour / 24, last = lastHour / 24;
    Kept("DELETE FROM counts_daily WHERE station = ? AND day_key >= ? AND day_key <= ?")
        .Bind(0, station)
        .Bind(1, first)
        .Bind(2, last)
        .Exec();
    Kept(FillDays(FTarget.Postgres)
         + QLatin1String(" WHERE station = ? AND hour_key >= ? AND hour_key < ? GROUP BY station, hour_key / 24, "
                         "channel"))
        .Bind(0, station)
        .Bind(1, first * 24)
        .Bind(2, (last + 1) * 24)
        .Exec();
}

void TCatalog::AddHours(const QString &station, const THourCounts &hours, bool days)
{
    const bool pg = FTarget.Postgres;
    const char *const kAdd = " ON CONFLICT (station, hour_key, channel) DO UPDATE SET up = counts_hourly.up + "
                             "excluded.up, down = counts_hourly.down + excluded.down, vup = counts_hourly.vup + "
                             "excluded.vup, vdown = counts_hourly.vdown + excluded.vdown, events = "
                             "counts_hourly.events + excluded.events, dummies = counts_hourly.dummies + "
                             "excluded.dummies";
    if (pg && !hours.empty()) {
        // Every hour in one statement, as eight arrays: one round trip.
        std::array<QByteArray, 8> arrays;
        for (const auto &[key, c] : hours) {
            const qint64 values[8] = {key.first, key.second, c[0], c[1], c[2], c[3], c[4], c[5]};
            for (size_t k = 0; k < arrays.size(); ++k) {
                arrays[k] += arrays[k].isEmpty() ? '{' : ',';
                char buf[24];
                const auto end = std::to_chars(buf, buf + sizeof buf, values[k]).ptr;
                arrays[k].append(buf, qsizetype(end - buf));
            }
        }
        TSql q(FDb, pg,
               QStringLiteral("INSERT INTO counts_hourly (station, hour_key, channel, up, down, vup, vdown, events, "
                              "dummies) SELECT CAST(? AS TEXT), h, c, u, d, vu, vd, e, m FROM unnest(CAST(? AS "
                              "BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS "
                              "BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS BIGINT[])) AS v(h, c, u, "
                              "d, vu, vd, e, m)")
                   + QLatin1String(kAdd));
        q.Bind(0, station);
        for (size_t k = 0; k < arrays.size(); ++k)
            q.Bind(int(k) + 1, QString::fromLatin1(arrays[k] + '}'));
        q.Exec();
    } else if (!hours.empty()) {
        TSql &q = Kept(QStringLiteral("INSERT INTO counts_hourly (station, hour_key, channel, up, down, vup, vdown, "
                                      "events, dummies) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                       + QLatin1String(kAdd));
        for (const auto &[key, c] : hours)
            q.Bind(0, station)
                .Bind(1, key.first)
                .Bind(2, key.second)
                .Bind(3, c[0])
                .Bind(4, c[1])
                .Bind(5, c[2])
                .Bind(6, c[3])
                .Bind(7, c[4])
                .Bind(8, c[5])
                .Exec();
    }
    if (days && !hours.empty())
        RecountDays(station, hours.begin()->first.first, hours.rbegin()->first.first);
}

qint64 TCatalog::SetRowVerdict(TBlockCursor &cursor, qint64 logId, qint64 record, const QString &verdict,
                               const QString &species, bool recount)
{
    const TStoredEvent *found = FindEvent(cursor, logId, record);
    if (!found)
        return -1;
    const TStoredEvent e = *found;
    const QString station = cursor.Station;
    static std::atomic<qint64> last{0};
    qint64 seq = QDateTime::currentMSecsSinceEpoch() * 1000;
    qint64 prev = last.load();
    while (seq <= prev || !last.compare_exchange_weak(prev, seq))
        if (seq <= prev)
            seq = prev + 1;
    if (verdict.isEmpty() && species.isEmpty()) {
        Kept("DELETE FROM verdicts WHERE log_id = ? AND record = ?").Bind(0, logId).Bind(1, record).Exec();
    } else {
        // An empty text, not NULL: the columns hold '' for none.
        Kept("INSERT INTO verdicts (log_id, record, station, start_s, channel, direction, kind, samples, nth, "
             "verdict, species, verdict_seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (log_id, record) "
             "DO UPDATE SET station = excluded.station, start_s = excluded.start_s, channel = excluded.channel, "
             "direction = excluded.direction, kind = excluded.kind, samples = excluded.samples, nth = excluded.nth, "
             "verdict = excluded.verdict, species = excluded.species, verdict_seq = excluded.verdict_seq")
            .Bind(0, logId)
            .Bind(1, record)
            .Bind(2, station)
            .Bind(3, e.Start)
            .Bind(4, e.Channel)
            .Bind(5, int(e.Direction))
            .Bind(6, int(e.Kind))
            .Bind(7, e.Samples)
            .Bind(8, e.Nth)
            .Bind(9, verdict.isNull() ? QStringLiteral("") : verdict)
            .Bind(10, species.isNull() ? QStringLiteral("") : species)
            .Bind(11, seq)
            .Exec();
    }
    if (recount)
        Recount(station, e.Start, e.Start);
    return e.Start;
}

void TCatalog::SyncVerdicts(qint64 logId, const QString &file, bool fresh, TAddResult &result)
{
    TReviewFile review;
    QStringList warnings;
    const QString reviewPath = TReviewFile::PathFor(file);
    const bool readable = review.Read(reviewPath, warnings);
    result.Warnings << warnings;
    if (!readable) {
        // Better the verdicts the catalog had than none.
        result.Warnings << QStringLiteral("%1 could not be read: the catalog keeps the verdicts it had for this log")
                               .arg(reviewPath);
        return;
    }
    TBlockCursor cursor;
    std::map<qint64, std::pair<QString, QString>> want;
    for (const TReviewRow &row : review.Rows()) {
        TVerdict v = TVerdict::None;
        if (!row.Verdict.isEmpty() && !ParseVerdict(row.Verdict, v)) {
            result.Warnings << QStringLiteral("%1: record %2 has the verdict '%3', which this program does not know")
                                   .arg(reviewPath)
                                   .arg(row.Record)
                                   .arg(row.Verdict);
            continue;
        }
        const TStoredEvent *e = FindEvent(cursor, logId, row.Record);
        if (!e || e->Line != row.Line) {
            result.Warnings << QStringLiteral("%1: record %2 at line %3 is not a record of this log")
                                   .arg(reviewPath)
                                   .arg(row.Record)
                                   .arg(row.Line);
            continue;
        }
        // The last row of a record holds; one without verdict or species says nothing.
        if (v == TVerdict::None && row.Species.isEmpty())
            want.erase(row.Record);
        else
            want[row.Record] = {VerdictText(v), row.Species};
    }
    // Events this add wrote carry no verdict yet.
    std::map<qint64, std::pair<QString, QString>> have;
    if (!fresh) {
        TSql &q = Kept("SELECT record, verdict, species FROM verdicts WHERE log_id = ?");
        q.Bind(0, logId).Exec();
        while (q.Next())
            have[q.Int(0)] = {q.Text(1), q.Text(2)};
        q.Finish();
    }
    // The hours whose counts the verdicts change are counted again once, a run of
    // nearby hours at a time.
    std::set<qint64> hours;
    auto changed = [&](qint64 start) {
        if (start >= 0)
            hours.insert(start / 3600);
    };
    for (const auto &[record, v] : want) {
        const auto it = have.find(record);
        if (it == have.end() || it->second != v)
            changed(SetRowVerdict(cursor, logId, record, v.first, v.second, false));
    }
    for (const auto &[record, v] : have)
        if (!want.count(record))
            changed(SetRowVerdict(cursor, logId, record, QString(), QString(), false));
    if (hours.empty())
        return;
    QString station;
    {
        TSql &q = Kept("SELECT station FROM logs WHERE id = ?");
        q.Bind(0, logId).Exec();
        if (q.Next())
            station = q.Text(0);
        q.Finish();
    }
    qint64 first = *hours.begin(), last = first;
    for (const qint64 hour : hours) {
        if (hour > last + 24) {
            Recount(station, first * 3600, last * 3600);
            first = hour;
        }
        last = hour;
    }
    Recount(station, first * 3600, last * 3600);
}

bool TCatalog::SetVerdict(const QString &file, qint64 record, qint64 line, TVerdict verdict, const QString &species,
                          QString &error)
{
    const QString path = QFileInfo(file).canonicalFilePath();
    return Transaction(
        [&] {
            qint64 logId = -1;
            {
                TSql &q = Kept("SELECT id FROM logs WHERE path = ?");
                q.Bind(0, path).Exec();
                if (q.Next())
                    logId = q.Int(0);
                q.Finish();
            }
            if (logId < 0)
                return; // not catalogued
            TBlockCursor cursor;
            const TStoredEvent *e = FindEvent(cursor, logId, record);
            if (!e || e->Line != line)
                return; // the catalog holds an older state of the log
            // Counts of the station are recounted: not while an add of it runs.
            Lock(2, cursor.Station);
            SetRowVerdict(cursor, logId, record, VerdictText(verdict), species);
        },
        error);
}

bool TCatalog::SyncRecord(const QString &file, qint64 record, qint64 line, QString &error)
{
    TReviewFile review;
    QStringList warnings;
    if (!review.Read(TReviewFile::PathFor(file), warnings)) {
        error =
            warnings.isEmpty() ? QStringLiteral("%1 cannot be read").arg(TReviewFile::PathFor(file)) : warnings.last();
        return false;
    }
    const TReviewRow *row = review.RowOf(record);
    TVerdict verdict = TVerdict::None;
    if (row && !row->Verdict.isEmpty() && !ParseVerdict(row->Verdict, verdict)) {
        error = QStringLiteral("record %1 has the verdict '%2', which this program does not know")
                    .arg(record)
                    .arg(row->Verdict);
        return false;
    }
    return SetVerdict(file, record, line, verdict, row ? row->Species : QString(), error);
}
