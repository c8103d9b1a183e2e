// Opening a catalog: the tables of each schema version and the steps between them.
#include "CatalogSql.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <limits>

using namespace CatalogImpl;

namespace {

// The tables' texts, pieced together where SQLite and PostgreSQL, or two versions, share them.
#define VARLUNE_LOGS(id)                                                                                               \
    "CREATE TABLE logs (id " id ", path TEXT NOT NULL UNIQUE, station TEXT NOT NULL, "                                 \
    "size BIGINT NOT NULL, head_bytes BIGINT NOT NULL, head_hash TEXT NOT NULL, bytes_indexed BIGINT NOT NULL, "       \
    "lines BIGINT NOT NULL, records BIGINT NOT NULL, resume_offset BIGINT NOT NULL, resume_line BIGINT NOT NULL, "     \
    "resume_record BIGINT NOT NULL)"
#define VARLUNE_COUNTS(table, key, more)                                                                               \
    "CREATE TABLE " table " (station TEXT NOT NULL, " key " BIGINT NOT NULL, channel SMALLINT NOT NULL, "              \
    "up INTEGER NOT NULL, down INTEGER NOT NULL, vup INTEGER NOT NULL, vdown INTEGER NOT NULL, "                       \
    "events INTEGER NOT NULL, dummies INTEGER NOT NULL, " more "PRIMARY KEY (station, " key ", channel))"
#define VARLUNE_BLOCKS(body)                                                                                           \
    "CREATE TABLE event_blocks (log_id BIGINT NOT NULL, first_record BIGINT NOT NULL, station TEXT NOT NULL, "         \
    "lo_s BIGINT NOT NULL, hi_s BIGINT NOT NULL, events INTEGER NOT NULL, body " body " NOT NULL, "                    \
    "PRIMARY KEY (log_id, first_record))"
const char kBlocksIndex[] = "CREATE INDEX event_blocks_station ON event_blocks (station, hi_s)";
const char kVerdicts[] =
    "CREATE TABLE verdicts (log_id BIGINT NOT NULL, record BIGINT NOT NULL, station TEXT NOT NULL, "
    "start_s BIGINT NOT NULL, channel SMALLINT NOT NULL, direction SMALLINT NOT NULL, kind SMALLINT NOT NULL, "
    "samples INTEGER NOT NULL, nth INTEGER NOT NULL, verdict TEXT NOT NULL, species TEXT NOT NULL, "
    "verdict_seq BIGINT NOT NULL, PRIMARY KEY (log_id, record))";
const char kVerdictsIndex[] = "CREATE INDEX verdicts_station ON verdicts (station, start_s)";

const char kLogsSqlite[] = VARLUNE_LOGS("INTEGER PRIMARY KEY");
// The counts of each station per hour and channel, kept as events come and go, so that
// counts need not read every event.
const char *const kSchema2[] = {
    VARLUNE_COUNTS("counts_hourly", "hour_key", ""),
    "INSERT INTO counts_hourly (station, hour_key, channel, up, down, vup, vdown, events, dummies) SELECT station, "
    "start_s / 3600, channel, SUM(CASE WHEN fish > 0 THEN 1 ELSE 0 END), SUM(CASE WHEN fish < 0 THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN vfish > 0 THEN 1 ELSE 0 END), SUM(CASE WHEN vfish < 0 THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN kind = 1 THEN 1 ELSE 0 END), SUM(CASE WHEN kind = 2 THEN 1 ELSE 0 END) FROM log_events "
    "WHERE canonical = 1 GROUP BY station, start_s / 3600, channel",
};
// The counts per day, kept from the hourly ones, so that counts by day read a row per
// day. SQLite: both tables kept in their key's order (no row id), so that a station's
// periods are read in one pass through the table rather than through its key's index.
const char *const kSchema3Sqlite[] = {
    VARLUNE_COUNTS("counts_hourly_3", "hour_key", "") " WITHOUT ROWID",
    "INSERT INTO counts_hourly_3 (station, hour_key, channel, up, down, vup, vdown, events, dummies) SELECT "
    "station, hour_key, channel, up, down, vup, vdown, events, dummies FROM counts_hourly",
    "DROP TABLE counts_hourly",
    "ALTER TABLE counts_hourly_3 RENAME TO counts_hourly",
    VARLUNE_COUNTS("counts_daily", "day_key", "") " WITHOUT ROWID",
};
const char *const kSchema3Postgres[] = {
    VARLUNE_COUNTS("counts_daily", "day_key", ""),
};
const char kFillDays[] =
    "INSERT INTO counts_daily (station, day_key, channel, up, down, vup, vdown, events, dummies) SELECT station, "
    "hour_key / 24, channel, SUM(up), SUM(down), SUM(vup), SUM(vdown), SUM(events), SUM(dummies) FROM counts_hourly";
const char kLogsPostgres[] = VARLUNE_LOGS("BIGSERIAL PRIMARY KEY");

// Today's tables. A log's events go a block of consecutive records to a row
// (EventBlocks): lo_s and hi_s bound the starts in it. Verdicts are rows of their own,
// with the event's key, since few events have one.
const char *const kSchema4Sqlite[] = {VARLUNE_BLOCKS("BLOB"), kBlocksIndex, kVerdicts, kVerdictsIndex};
const char *const kSchema4Postgres[] = {
    VARLUNE_BLOCKS("TEXT"),
    // Packed already: compressing them again costs the server more than it spares.
    "ALTER TABLE event_blocks ALTER COLUMN body SET STORAGE EXTERNAL",
    kBlocksIndex,
    kVerdicts,
    kVerdictsIndex,
    // Ids of the blocks a large add stages on side connections (TSideWriters).
    "CREATE SEQUENCE staging_ids",
};
// A new catalog: the logs, today's tables and both counts tables as they are now.
const char *const kCountsSqlite[] = {
    VARLUNE_COUNTS("counts_hourly", "hour_key", "") " WITHOUT ROWID",
    VARLUNE_COUNTS("counts_daily", "day_key", "hours TEXT NOT NULL DEFAULT '', ") " WITHOUT ROWID",
};
const char *const kCountsPostgres[] = {
    kSchema2[0],
    VARLUNE_COUNTS("counts_daily", "day_key", "hours TEXT NOT NULL DEFAULT '', "),
};
// For people who query the catalog: settings of each station (size.bounds), and the
// counts per station, day (a date) and channel, every day from a station's first to its
// last filled in, with the verified figures beside the counter's.
// Suggested verdicts of catalog suggest, by the log and record they were worked out for;
// the confidence in thousandths, so that it reads back as it was written.
const char kSuggestions[] = "CREATE TABLE suggestions (log_id BIGINT NOT NULL, record BIGINT NOT NULL, station TEXT "
                            "NOT NULL, suggestion TEXT NOT NULL, permille INTEGER NOT NULL, PRIMARY KEY (log_id, "
                            "record))";
const char kSuggestionsIndex[] = "CREATE INDEX suggestions_station ON suggestions (station)";
const char kStationSettings[] = "CREATE TABLE station_settings (station TEXT NOT NULL, key TEXT NOT NULL, "
                                "value TEXT NOT NULL, PRIMARY KEY (station, key))";
QString DailyCountsView(bool pg)
{
    return QStringLiteral(
               "CREATE VIEW daily_counts AS WITH RECURSIVE span(station, day_key, last_key) AS (SELECT station, "
               "MIN(day_key), MAX(day_key) FROM counts_daily GROUP BY station UNION ALL SELECT station, day_key + 1, "
               "last_key FROM span WHERE day_key < last_key), channels(channel) AS (VALUES (1), (2), (3), (4)) "
               "SELECT s.station AS station, %1 AS day, c.channel AS channel, COALESCE(d.up, 0) AS up, "
               "COALESCE(d.down, 0) AS down, COALESCE(d.up, 0) - COALESCE(d.down, 0) AS net, "
               "COALESCE(d.vup, 0) AS verified_up, COALESCE(d.vdown, 0) AS verified_down, "
               "COALESCE(d.vup, 0) - COALESCE(d.vdown, 0) AS verified_net, COALESCE(d.events, 0) AS events, "
               "COALESCE(d.dummies, 0) AS dummies FROM span s CROSS JOIN channels c LEFT JOIN counts_daily d ON "
               "d.station = s.station AND d.day_key = s.day_key AND d.channel = c.channel")
        .arg(pg ? QLatin1String("DATE '1899-12-30' + CAST(s.day_key AS INTEGER)")
                : QLatin1String("date('1899-12-30', '+' || s.day_key || ' days')"));
}

// A day's row holds its hours too ("hour.up.down.vup.vdown.events.dummies" for each hour
// with events, joined by '/'): counts by hour then read a row per day, not per hour.
const char kDailyHours[] = "ALTER TABLE counts_daily ADD COLUMN hours TEXT NOT NULL DEFAULT ''";

template <size_t N> void PlainAll(QSqlDatabase &db, bool postgres, const char *const (&statements)[N])
{
    for (const char *s : statements)
        Plain(db, postgres, s);
}
// The statements of the database's kind.
template <size_t N, size_t M>
void PlainAll(QSqlDatabase &db, bool postgres, const char *const (&forPostgres)[N], const char *const (&forSqlite)[M])
{
    if (postgres)
        PlainAll(db, true, forPostgres);
    else
        PlainAll(db, false, forSqlite);
}
} // namespace

QString CatalogImpl::FillDays(bool postgres)
{
    return QStringLiteral("INSERT INTO counts_daily (station, day_key, channel, up, down, vup, vdown, events, dummies, "
                          "hours) SELECT station, hour_key / 24, channel, SUM(up), SUM(down), SUM(vup), SUM(vdown), "
                          "SUM(events), SUM(dummies), %1(CAST(hour_key % 24 AS TEXT) || '.' || CAST(up AS TEXT) || "
                          "'.' || CAST(down AS TEXT) || '.' || CAST(vup AS TEXT) || '.' || CAST(vdown AS TEXT) || "
                          "'.' || CAST(events AS TEXT) || '.' || CAST(dummies AS TEXT), '/') FROM counts_hourly")
        .arg(postgres ? QLatin1String("string_agg") : QLatin1String("group_concat"));
}

bool TCatalog::Open(const QString &db, QString &error, TOpenMode mode, const QString &password)
{
    if (!TCatalogTarget::Parse(db, FTarget, error))
        return false;
    if (!password.isEmpty())
        FTarget.Password = password;
    if (!FTarget.Postgres && QFileInfo(FTarget.File).isDir()) {
        error = QStringLiteral("%1 is a folder, not a catalog").arg(FTarget.File);
        return false;
    }
    const bool existing = mode == TOpenMode::Existing;
    if (existing && !FTarget.Postgres && !QFileInfo::exists(FTarget.File)) {
        error = QStringLiteral("there is no catalog %1: the file does not exist").arg(FTarget.File);
        return false;
    }
    FDb =
        QSqlDatabase::addDatabase(FTarget.Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), FConnection);
    if (!FDb.isValid()) {
        error = QStringLiteral("the Qt SQL driver for %1 is not installed")
                    .arg(FTarget.Postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"));
        return false;
    }
    if (FTarget.Postgres) {
        SetUpPostgres(FDb, FTarget);
    } else {
        FDb.setDatabaseName(FTarget.File);
        // Writers wait for each other: a large log is indexed in one transaction.
        FDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=600000"));
    }
    if (!FDb.open()) {
        error = Scrub(QStringLiteral("cannot open the catalog %1: %2").arg(FTarget.Display(), FDb.lastError().text()));
        return false;
    }
    const auto readVersion = [this] {
        QSqlQuery q(FDb);
        if (q.exec(QStringLiteral("SELECT MAX(version) FROM catalog_version")) && q.next() && !q.isNull(0))
            return q.value(0).toInt();
        return -1;
    };
    // Read before the file is switched to WAL or any table is made.
    if (existing && readVersion() < 1) {
        FDb.close();
        error = QStringLiteral("%1 is not a catalog (it has no catalog tables)").arg(FTarget.Display());
        return false;
    }
    try {
        if (!FTarget.Postgres) {
            // Switching to WAL takes the file for itself, and SQLite does not wait for that
            // through the busy timeout: another program opening the new file meanwhile
            // makes it fail at once. Once switched it stays.
            // A new file: pages large enough for a block of events each (no effect later).
            Plain(FDb, false, "PRAGMA page_size=16384");
            for (int attempt = 1;; ++attempt) {
                try {
                    Plain(FDb, false, "PRAGMA journal_mode=WAL");
                    break;
                } catch (const ESqlError &e) {
                    if (!e.Retry || attempt >= 600)
                        throw;
                    QThread::msleep(10 + QRandomGenerator::global()->bounded(40));
                }
            }
            Plain(FDb, false, "PRAGMA synchronous=NORMAL");
            // A log's rows go in one transaction; pages it touches again are then found in
            // memory rather than looked up in a long write-ahead log.
            Plain(FDb, false, "PRAGMA cache_size=-8192");
        }
    } catch (const Exception &e) {
        error = Scrub(QStringLiteral("cannot open the catalog %1: %2").arg(FTarget.Display(), e.Message()));
        return false;
    }
    // A catalog that is up to date is not written to on open: readers then never wait for
    // a writer's transaction, however long its log.
    const int version = readVersion();
    QString why;
    if (version != SchemaVersion && !Transaction([this] { Migrate(); }, why)) {
        error = QStringLiteral("cannot open the catalog %1: %2").arg(FTarget.Display(), why);
        return false;
    }
    FOpen = true;
    return true;
}

void TCatalog::Migrate()
{
    const bool pg = FTarget.Postgres;
    if (pg) {
        // Notices (a table that is there already) would go to standard error.
        Plain(FDb, true, "SET client_min_messages TO WARNING");
        TSql(FDb, true, "SELECT pg_advisory_xact_lock(0, 0)").Exec();
    }
    Plain(FDb, pg, "CREATE TABLE IF NOT EXISTS catalog_version (version INTEGER NOT NULL)");
    int version = 0;
    {
        TSql q(FDb, pg, "SELECT MAX(version) FROM catalog_version");
        q.Exec();
        if (q.Next() && !q.Null(0))
            version = int(q.Int(0));
        q.Finish();
    }
    if (version > SchemaVersion)
        throw Exception(QStringLiteral("it was made by a newer version of this program (schema %1, this one knows %2)")
                            .arg(version)
                            .arg(SchemaVersion));
    // Each step takes the schema from one version to the next; a new catalog gets today's
    // tables at once.
    while (version < SchemaVersion) {
        switch (version) {
        case 0:
            Plain(FDb, pg, pg ? kLogsPostgres : kLogsSqlite);
            PlainAll(FDb, pg, kSchema4Postgres, kSchema4Sqlite);
            PlainAll(FDb, pg, kCountsPostgres, kCountsSqlite);
            Plain(FDb, pg, kStationSettings);
            TSql(FDb, pg, DailyCountsView(pg), TUnprepared()).Exec();
            Plain(FDb, pg, kSuggestions);
            Plain(FDb, pg, kSuggestionsIndex);
            version = SchemaVersion - 1;
            break;
        case 1:
            PlainAll(FDb, pg, kSchema2);
            break;
        case 2:
            PlainAll(FDb, pg, kSchema3Postgres, kSchema3Sqlite);
            Plain(FDb, pg, (QByteArray(kFillDays) + " GROUP BY station, hour_key / 24, channel").constData());
            break;
        case 3:
            PlainAll(FDb, pg, kSchema4Postgres, kSchema4Sqlite);
            MoveRowsToBlocks();
            Plain(FDb, pg, "DROP TABLE log_events");
            Plain(FDb, pg, kDailyHours);
            Plain(FDb, pg, "DELETE FROM counts_daily");
            TSql(FDb, pg, FillDays(pg) + QLatin1String(" GROUP BY station, hour_key / 24, channel")).Exec();
            break;
        case 4:
            // Events stored before hold none of the counter's own figures: the next add of
            // each log indexes it whole once, as a changed log.
            Plain(FDb, pg, "UPDATE logs SET head_hash = ''");
            Plain(FDb, pg, kStationSettings);
            TSql(FDb, pg, DailyCountsView(pg), TUnprepared()).Exec();
            break;
        case 5:
            Plain(FDb, pg, kSuggestions);
            Plain(FDb, pg, kSuggestionsIndex);
            break;
        }
        ++version;
        Plain(FDb, pg, "DELETE FROM catalog_version");
        TSql(FDb, pg, "INSERT INTO catalog_version (version) VALUES (?)").Bind(0, version).Exec();
    }
}

void TCatalog::MoveRowsToBlocks()
{
    const bool pg = FTarget.Postgres;
    std::vector<qint64> logs;
    {
        TSql q(FDb, pg, "SELECT DISTINCT log_id FROM log_events ORDER BY log_id");
        q.Exec();
        while (q.Next())
            logs.push_back(q.Int(0));
        q.Finish();
    }
    TSql insert(FDb, pg, kInsertBlock);
    // A log's rows a part at a time: a season's rows would not fit in memory, and
    // PostgreSQL takes no other statement while one's rows are still coming.
    TSql read(FDb, pg,
              "SELECT record, line, file_pos, station, start_s, channel, direction, kind, finished, samples, nth, "
              "max_value, min_value, peak_abs, peak_pos FROM log_events WHERE log_id = ? AND record > ? ORDER BY "
              "record LIMIT 65536");
    for (const qint64 logId : logs) {
        std::vector<TStoredEvent> block;
        QString station;
        qint64 after = std::numeric_limits<qint64>::min();
        for (;;) {
            std::vector<std::pair<TStoredEvent, QString>> rows;
            read.Bind(0, logId).Bind(1, after).Exec();
            while (read.Next()) {
                TStoredEvent e;
                e.Record = read.Int(0);
                e.Line = read.Int(1);
                e.FilePos = read.Int(2);
                e.Start = read.Int(4);
                e.Channel = int(read.Int(5));
                e.Direction = static_cast<unsigned char>(read.Int(6));
                e.Kind = TEventKind(read.Int(7));
                e.Finished = read.Int(8) != 0;
                e.Samples = int(read.Int(9));
                e.Nth = int(read.Int(10));
                e.Figures = !read.Null(11);
                if (e.Figures) {
                    e.Max = int(read.Int(11));
                    e.Min = int(read.Int(12));
                    e.PeakAbs = int(read.Int(13));
                    e.PeakPos = read.Int(14);
                }
                rows.emplace_back(e, read.Text(3));
            }
            read.Finish();
            if (rows.empty())
                break;
            after = rows.back().first.Record;
            for (auto &[e, st] : rows) {
                if (!block.empty()
                    && (e.Record != block.back().Record + 1 || st != station || block.size() >= kBlockEvents)) {
                    InsertBlock(insert, logId, station, block);
                    block.clear();
                }
                station = st;
                block.push_back(e);
            }
        }
        if (!block.empty())
            InsertBlock(insert, logId, station, block);
    }
    Plain(FDb, pg,
          "INSERT INTO verdicts (log_id, record, station, start_s, channel, direction, kind, samples, nth, verdict, "
          "species, verdict_seq) SELECT log_id, record, station, start_s, channel, direction, kind, samples, nth, "
          "verdict, species, verdict_seq FROM log_events WHERE verdict <> '' OR species <> ''");
}
