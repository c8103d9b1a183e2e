#include "Catalog.h"

#include "LogIndexer.h"
#include "platform/Exception.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {
constexpr qint64 kHeadBytes = 64 * 1024;

// A failed statement; Retry when another writer got in the way and the whole transaction
// may simply run again.
class ESqlError : public Exception {
public:
    ESqlError(const QString &message, bool retry) : Exception(message), Retry(retry) {}
    bool Retry;
};

bool Retryable(const QSqlError &e, bool postgres)
{
    const QString code = e.nativeErrorCode();
    if (postgres)
        // serialization failure, deadlock, a key another transaction inserted meanwhile
        return code == QLatin1String("40001") || code == QLatin1String("40P01") || code == QLatin1String("23505");
    return code == QLatin1String("5") || code == QLatin1String("6"); // SQLITE_BUSY, SQLITE_LOCKED
}

QString HeadHash(const QString &path, qint64 bytes, bool &complete)
{
    QFile f(path);
    complete = false;
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray head = f.read(bytes);
    complete = head.size() == bytes;
    return QString::fromLatin1(QCryptographicHash::hash(head, QCryptographicHash::Sha256).toHex());
}

int Fish(TEventKind kind, unsigned char direction)
{
    return kind == TEventKind::Fish ? (direction == 'D' ? -1 : 1) : 0;
}

std::atomic<int> gConnections{0};

// Settings of the URI that libpq takes as connection options; their values are checked,
// since Qt passes options on as they are.
bool OptionAllowed(const QString &key)
{
    return key == QLatin1String("sslmode") || key == QLatin1String("connect_timeout")
           || key == QLatin1String("application_name");
}
} // namespace

bool TCatalogTarget::Parse(const QString &db, TCatalogTarget &t, QString &error)
{
    t = TCatalogTarget();
    if (db.isEmpty()) {
        error = QStringLiteral("no catalog given");
        return false;
    }
    const qsizetype scheme = db.indexOf(QLatin1String("://"));
    if (scheme < 0 || db.left(scheme).contains(QLatin1Char('/'))) {
        t.File = db;
        return true;
    }
    const QString name = db.left(scheme).toLower();
    if (name != QLatin1String("postgresql") && name != QLatin1String("postgres")) {
        error = QStringLiteral("a catalog is a SQLite file or a postgresql:// URI, not a %1:// one").arg(name);
        return false;
    }
    const QUrl url(db, QUrl::StrictMode);
    if (!url.isValid()) {
        error = QStringLiteral("the catalog URI cannot be read");
        return false;
    }
    t.Postgres = true;
    t.Host = url.host(QUrl::FullyDecoded);
    t.Port = url.port(-1);
    t.User = url.userName(QUrl::FullyDecoded);
    t.Password = url.password(QUrl::FullyDecoded);
    t.Database = url.path(QUrl::FullyDecoded);
    if (t.Database.startsWith(QLatin1Char('/')))
        t.Database.remove(0, 1);
    QStringList options;
    const QUrlQuery query(url);
    for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
        const QString &key = item.first;
        const QString &value = item.second;
        if (key == QLatin1String("host")) {
            t.Host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            t.Port = value.toInt(&ok);
            if (!ok || t.Port <= 0 || t.Port > 65535) {
                error = QStringLiteral("the catalog URI's port must be a number from 1 to 65535");
                return false;
            }
        } else if (key == QLatin1String("user")) {
            t.User = value;
        } else if (key == QLatin1String("password")) {
            t.Password = value;
        } else if (key == QLatin1String("dbname")) {
            t.Database = value;
        } else if (OptionAllowed(key)) {
            static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]+$"));
            if (!plain.match(value).hasMatch()) {
                error = QStringLiteral("the catalog URI's %1 takes letters, digits, '_', '.' and '-'").arg(key);
                return false;
            }
            options << key + QLatin1Char('=') + value;
        } else {
            error = QStringLiteral("the catalog URI has a setting this program does not know: %1").arg(key);
            return false;
        }
    }
    t.Options = options.join(QLatin1Char(';'));
    if (t.Database.isEmpty()) {
        error = QStringLiteral("the catalog URI names no database");
        return false;
    }
    return true;
}

QString TCatalogTarget::Display() const
{
    if (!Postgres)
        return File;
    const bool socket = Host.startsWith(QLatin1Char('/'));
    QString s = QStringLiteral("postgresql://");
    if (!socket) {
        if (!User.isEmpty())
            s += QString::fromLatin1(QUrl::toPercentEncoding(User)) + QLatin1Char('@');
        s += Host;
        if (Port > 0)
            s += QLatin1Char(':') + QString::number(Port);
    }
    s += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(Database));
    QStringList query;
    if (socket)
        query << QStringLiteral("host=") + Host;
    if (socket && Port > 0)
        query << QStringLiteral("port=") + QString::number(Port);
    if (socket && !User.isEmpty())
        query << QStringLiteral("user=") + User;
    if (!query.isEmpty())
        s += QLatin1Char('?') + query.join(QLatin1Char('&'));
    return s;
}

QString CatalogTimeText(qint64 seconds)
{
    const qint64 day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const QDate d = QDate(1899, 12, 30).addDays(day);
    const int s = int(seconds - day * 86400);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), s / 3600, s / 60 % 60,
                             s % 60);
}

bool ParseCatalogTime(const QString &text, qint64 &seconds)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
    if (!d.isValid() || h > 23 || mi > 59 || s > 59)
        return false;
    seconds = QDate(1899, 12, 30).daysTo(d) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

QString TCatalog::Scrub(const QString &text) const
{
    if (FTarget.Password.isEmpty())
        return text;
    QString s = text;
    s.replace(FTarget.Password, QStringLiteral("***"));
    return s;
}

namespace {
// A statement run without being prepared first: PostgreSQL then takes it in one round
// trip rather than three (prepare, execute, deallocate). Only for text without values.
struct TUnprepared {};
} // namespace

// One statement; failures throw. Outside the anonymous namespace because TCatalog keeps some.
class TCatalogSql {
public:
    TCatalogSql(QSqlDatabase &db, bool postgres, const char *sql) : TCatalogSql(db, postgres, QString::fromLatin1(sql))
    {
    }
    TCatalogSql(QSqlDatabase &db, bool postgres, const QString &sql) : FQuery(db), FPostgres(postgres)
    {
        // Rows are read once, in order: no copy of them kept.
        FQuery.setForwardOnly(true);
        if (!FQuery.prepare(sql))
            Fail();
    }
    TCatalogSql(QSqlDatabase &db, bool postgres, const QString &sql, TUnprepared)
        : FQuery(db), FPostgres(postgres), FUnprepared(sql)
    {
        FQuery.setForwardOnly(true);
    }
    TCatalogSql &Bind(int i, const QVariant &v)
    {
        FQuery.bindValue(i, v);
        return *this;
    }
    // By name, for a statement written with named values: Qt then spares making the
    // name of each position anew.
    TCatalogSql &Bind(const QString &name, const QVariant &v)
    {
        FQuery.bindValue(name, v);
        return *this;
    }
    void Exec()
    {
        if (!(FUnprepared.isNull() ? FQuery.exec() : FQuery.exec(FUnprepared)))
            Fail();
    }
    bool Next() { return FQuery.next(); }
    QVariant Value(int i) const { return FQuery.value(i); }
    qint64 Int(int i) const { return FQuery.value(i).toLongLong(); }
    QString Text(int i) const { return FQuery.value(i).toString(); }
    bool Null(int i) const { return FQuery.isNull(i); }
    bool Postgres() const { return FPostgres; }
    void Finish() { FQuery.finish(); }

private:
    [[noreturn]] void Fail()
    {
        const QSqlError e = FQuery.lastError();
        throw ESqlError(e.text(), Retryable(e, FPostgres));
    }
    QSqlQuery FQuery;
    bool FPostgres;
    QString FUnprepared;
};

namespace {
using TSql = TCatalogSql;
} // namespace

// Statements run often kept prepared for the life of the connection: PostgreSQL then takes
// each in one round trip rather than three.
struct TCatalog::TKept {
    std::map<QString, std::unique_ptr<TSql>> Statements;
    TSql &Get(QSqlDatabase &db, bool postgres, const QString &sql)
    {
        std::unique_ptr<TSql> &q = Statements[sql];
        if (!q)
            q.reset(new TSql(db, postgres, sql));
        return *q;
    }
};

TCatalog::TCatalog() : FConnection(QStringLiteral("varlune-catalog-%1").arg(++gConnections)), FKept(new TKept) {}

TCatalog::~TCatalog()
{
    FKept.reset();
    if (FDb.isValid())
        FDb.close();
    FDb = QSqlDatabase();
    if (QSqlDatabase::contains(FConnection))
        QSqlDatabase::removeDatabase(FConnection);
}

namespace {
// A statement without values, not prepared: PostgreSQL prepares no transaction control or DDL.
void Plain(QSqlDatabase &db, bool postgres, const char *sql)
{
    QSqlQuery q(db);
    if (!q.exec(QString::fromLatin1(sql))) {
        const QSqlError e = q.lastError();
        throw ESqlError(e.text(), Retryable(e, postgres));
    }
}

const char kLogsSqlite[] =
    "CREATE TABLE logs (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, station TEXT NOT NULL, "
    "size BIGINT NOT NULL, head_bytes BIGINT NOT NULL, head_hash TEXT NOT NULL, bytes_indexed BIGINT NOT NULL, "
    "lines BIGINT NOT NULL, records BIGINT NOT NULL, resume_offset BIGINT NOT NULL, resume_line BIGINT NOT NULL, "
    "resume_record BIGINT NOT NULL)";
// The counts of each station per hour and channel, kept as events come and go, so that
// counts need not read every event.
const char *const kSchema2[] = {
    "CREATE TABLE counts_hourly (station TEXT NOT NULL, hour_key BIGINT NOT NULL, channel SMALLINT NOT NULL, "
    "up INTEGER NOT NULL, down INTEGER NOT NULL, vup INTEGER NOT NULL, vdown INTEGER NOT NULL, "
    "events INTEGER NOT NULL, dummies INTEGER NOT NULL, PRIMARY KEY (station, hour_key, channel))",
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
    "CREATE TABLE counts_hourly_3 (station TEXT NOT NULL, hour_key BIGINT NOT NULL, channel SMALLINT NOT NULL, "
    "up INTEGER NOT NULL, down INTEGER NOT NULL, vup INTEGER NOT NULL, vdown INTEGER NOT NULL, "
    "events INTEGER NOT NULL, dummies INTEGER NOT NULL, PRIMARY KEY (station, hour_key, channel)) WITHOUT ROWID",
    "INSERT INTO counts_hourly_3 (station, hour_key, channel, up, down, vup, vdown, events, dummies) SELECT "
    "station, hour_key, channel, up, down, vup, vdown, events, dummies FROM counts_hourly",
    "DROP TABLE counts_hourly",
    "ALTER TABLE counts_hourly_3 RENAME TO counts_hourly",
    "CREATE TABLE counts_daily (station TEXT NOT NULL, day_key BIGINT NOT NULL, channel SMALLINT NOT NULL, "
    "up INTEGER NOT NULL, down INTEGER NOT NULL, vup INTEGER NOT NULL, vdown INTEGER NOT NULL, "
    "events INTEGER NOT NULL, dummies INTEGER NOT NULL, PRIMARY KEY (station, day_key, channel)) WITHOUT ROWID",
};
const char *const kSchema3Postgres[] = {
    "CREATE TABLE counts_daily (station TEXT NOT NULL, day_key BIGINT NOT NULL, channel SMALLINT NOT NULL, "
    "up INTEGER NOT NULL, down INTEGER NOT NULL, vup INTEGER NOT NULL, vdown INTEGER NOT NULL, "
    "events INTEGER NOT NULL, dummies INTEGER NOT NULL, PRIMARY KEY (station, day_key, channel))",
};
const char kFillDays[] =
    "INSERT INTO counts_daily (station, day_key, channel, up, down, vup, vdown, events, dummies) SELECT station, "
    "hour_key / 24, channel, SUM(up), SUM(down), SUM(vup), SUM(vdown), SUM(events), SUM(dummies) FROM counts_hourly";
const char kLogsPostgres[] =
    "CREATE TABLE logs (id BIGSERIAL PRIMARY KEY, path TEXT NOT NULL UNIQUE, station TEXT NOT NULL, "
    "size BIGINT NOT NULL, head_bytes BIGINT NOT NULL, head_hash TEXT NOT NULL, bytes_indexed BIGINT NOT NULL, "
    "lines BIGINT NOT NULL, records BIGINT NOT NULL, resume_offset BIGINT NOT NULL, resume_line BIGINT NOT NULL, "
    "resume_record BIGINT NOT NULL)";

// Today's tables. A log's events go a block of consecutive records to a row
// (EventBlocks): lo_s and hi_s bound the starts in it. Verdicts are rows of their own,
// with the event's key, since few events have one.
const char *const kSchema4Sqlite[] = {
    "CREATE TABLE event_blocks (log_id BIGINT NOT NULL, first_record BIGINT NOT NULL, station TEXT NOT NULL, "
    "lo_s BIGINT NOT NULL, hi_s BIGINT NOT NULL, events INTEGER NOT NULL, body BLOB NOT NULL, "
    "PRIMARY KEY (log_id, first_record))",
    "CREATE INDEX event_blocks_station ON event_blocks (station, hi_s)",
    "CREATE TABLE verdicts (log_id BIGINT NOT NULL, record BIGINT NOT NULL, station TEXT NOT NULL, "
    "start_s BIGINT NOT NULL, channel SMALLINT NOT NULL, direction SMALLINT NOT NULL, kind SMALLINT NOT NULL, "
    "samples INTEGER NOT NULL, nth INTEGER NOT NULL, verdict TEXT NOT NULL, species TEXT NOT NULL, "
    "verdict_seq BIGINT NOT NULL, PRIMARY KEY (log_id, record))",
    "CREATE INDEX verdicts_station ON verdicts (station, start_s)",
};
const char *const kSchema4Postgres[] = {
    "CREATE TABLE event_blocks (log_id BIGINT NOT NULL, first_record BIGINT NOT NULL, station TEXT NOT NULL, "
    "lo_s BIGINT NOT NULL, hi_s BIGINT NOT NULL, events INTEGER NOT NULL, body TEXT NOT NULL, "
    "PRIMARY KEY (log_id, first_record))",
    // Packed already: compressing them again costs the server more than it spares.
    "ALTER TABLE event_blocks ALTER COLUMN body SET STORAGE EXTERNAL",
    "CREATE INDEX event_blocks_station ON event_blocks (station, hi_s)",
    "CREATE TABLE verdicts (log_id BIGINT NOT NULL, record BIGINT NOT NULL, station TEXT NOT NULL, "
    "start_s BIGINT NOT NULL, channel SMALLINT NOT NULL, direction SMALLINT NOT NULL, kind SMALLINT NOT NULL, "
    "samples INTEGER NOT NULL, nth INTEGER NOT NULL, verdict TEXT NOT NULL, species TEXT NOT NULL, "
    "verdict_seq BIGINT NOT NULL, PRIMARY KEY (log_id, record))",
    "CREATE INDEX verdicts_station ON verdicts (station, start_s)",
    // Ids of the blocks a large add stages on side connections (TSideWriters).
    "CREATE SEQUENCE staging_ids",
};
// A new catalog: the logs, today's tables and both counts tables as they are now.
const char *const kCountsSqlite[] = {
    "CREATE TABLE counts_hourly (station TEXT NOT NULL, hour_key BIGINT NOT NULL, channel SMALLINT NOT NULL, "
    "up INTEGER NOT NULL, down INTEGER NOT NULL, vup INTEGER NOT NULL, vdown INTEGER NOT NULL, "
    "events INTEGER NOT NULL, dummies INTEGER NOT NULL, PRIMARY KEY (station, hour_key, channel)) WITHOUT ROWID",
    "CREATE TABLE counts_daily (station TEXT NOT NULL, day_key BIGINT NOT NULL, channel SMALLINT NOT NULL, "
    "up INTEGER NOT NULL, down INTEGER NOT NULL, vup INTEGER NOT NULL, vdown INTEGER NOT NULL, "
    "events INTEGER NOT NULL, dummies INTEGER NOT NULL, hours TEXT NOT NULL DEFAULT '', "
    "PRIMARY KEY (station, day_key, channel)) WITHOUT ROWID",
};
const char *const kCountsPostgres[] = {
    kSchema2[0],
    "CREATE TABLE counts_daily (station TEXT NOT NULL, day_key BIGINT NOT NULL, channel SMALLINT NOT NULL, "
    "up INTEGER NOT NULL, down INTEGER NOT NULL, vup INTEGER NOT NULL, vdown INTEGER NOT NULL, "
    "events INTEGER NOT NULL, dummies INTEGER NOT NULL, hours TEXT NOT NULL DEFAULT '', "
    "PRIMARY KEY (station, day_key, channel))",
};
// A day's row holds its hours too ("hour.up.down.vup.vdown.events.dummies" for each hour
// with events, joined by '/'): counts by hour then read a row per day, not per hour.
const char kDailyHours[] = "ALTER TABLE counts_daily ADD COLUMN hours TEXT NOT NULL DEFAULT ''";
// The daily counts from the hourly ones, hours and all (in any order: readers sort them),
// up to the statement's WHERE and GROUP BY.
QString FillDays(bool postgres)
{
    return QStringLiteral("INSERT INTO counts_daily (station, day_key, channel, up, down, vup, vdown, events, dummies, "
                          "hours) SELECT station, hour_key / 24, channel, SUM(up), SUM(down), SUM(vup), SUM(vdown), "
                          "SUM(events), SUM(dummies), %1(CAST(hour_key % 24 AS TEXT) || '.' || CAST(up AS TEXT) || "
                          "'.' || CAST(down AS TEXT) || '.' || CAST(vup AS TEXT) || '.' || CAST(vdown AS TEXT) || "
                          "'.' || CAST(events AS TEXT) || '.' || CAST(dummies AS TEXT), '/') FROM counts_hourly")
        .arg(postgres ? QLatin1String("string_agg") : QLatin1String("group_concat"));
}

template <size_t N> void PlainAll(QSqlDatabase &db, bool postgres, const char *const (&statements)[N])
{
    for (const char *s : statements)
        Plain(db, postgres, s);
}

// Events per stored block: large enough that rows cost little, small enough that a
// verdict's recount reads little.
constexpr size_t kBlockEvents = 16384;

// The key under which events of several logs are one event.
using TEventKey = std::tuple<qint64, int, int, int, int, int>; // start, channel, direction, kind, samples, nth
TEventKey KeyOf(const TStoredEvent &e)
{
    return TEventKey{e.Start, e.Channel, e.Direction, int(e.Kind), e.Samples, e.Nth};
}

class EDamaged : public Exception {
public:
    EDamaged(qint64 logId, qint64 firstRecord)
        : Exception(QStringLiteral("the catalog is damaged: the events of log %1 from record %2 cannot be read")
                        .arg(logId)
                        .arg(firstRecord))
    {
    }
};

void DecodeBlock(const QVariant &body, qint64 logId, qint64 firstRecord, qint64 count,
                 std::vector<TStoredEvent> &events)
{
    // PostgreSQL holds the bytes as text: its bytea values travel as a literal of twice
    // their size, which the server spends most of an add taking apart.
    bool ok = true;
    if (body.typeId() == QMetaType::QString) {
        const auto bytes =
            QByteArray::fromBase64Encoding(body.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        ok = bytes && EventBlocks::Decode(*bytes, firstRecord, count, events);
    } else {
        ok = EventBlocks::Decode(body.toByteArray(), firstRecord, count, events);
    }
    if (!ok)
        throw EDamaged(logId, firstRecord);
}

// Writes one block of a log's events (consecutive records).
void InsertBlock(TSql &insert, qint64 logId, const QString &station, const std::vector<TStoredEvent> &events)
{
    qint64 lo = events.front().Start, hi = lo;
    for (const TStoredEvent &e : events) {
        lo = std::min(lo, e.Start);
        hi = std::max(hi, e.Start);
    }
    const QByteArray body = EventBlocks::Encode(events.data(), events.size());
    insert.Bind(0, logId)
        .Bind(1, events.front().Record)
        .Bind(2, station)
        .Bind(3, lo)
        .Bind(4, hi)
        .Bind(5, qint64(events.size()))
        .Bind(6, insert.Postgres() ? QVariant(QString::fromLatin1(body.toBase64())) : QVariant(body))
        .Exec();
}

const char kInsertBlock[] = "INSERT INTO event_blocks (log_id, first_record, station, lo_s, hi_s, events, body) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)";

// The counted verdict and species of an event: the latest given in any log that holds it.
struct TEventVerdict {
    QString Verdict, Species;
    qint64 VerdictSeq = -1, SpeciesSeq = -1;
};
using TVerdictMap = std::map<TEventKey, TEventVerdict>;

int VerifiedFish(const TStoredEvent &e, const TEventVerdict *v)
{
    if (v) {
        if (v->Verdict == QLatin1String("up"))
            return 1;
        if (v->Verdict == QLatin1String("down"))
            return -1;
        if (v->Verdict == QLatin1String("not-fish"))
            return 0;
    }
    return Fish(e.Kind, e.Direction);
}
} // namespace

// Blocks of one log looked up one record at a time, the last one read kept.
struct TCatalog::TBlockCursor {
    qint64 LogId = -1, First = 0;
    QString Station;
    std::vector<TStoredEvent> Events;
};

const TStoredEvent *TCatalog::FindEvent(TBlockCursor &c, qint64 logId, qint64 record)
{
    if (c.LogId == logId && record >= c.First && record < c.First + qint64(c.Events.size()))
        return &c.Events[size_t(record - c.First)];
    TSql &q = Kept("SELECT first_record, events, station, body FROM event_blocks WHERE log_id = ? AND first_record "
                   "<= ? ORDER BY first_record DESC LIMIT 1");
    q.Bind(0, logId).Bind(1, record).Exec();
    c.LogId = -1;
    c.Events.clear();
    if (q.Next()) {
        c.First = q.Int(0);
        c.Station = q.Text(2);
        DecodeBlock(q.Value(3), logId, c.First, q.Int(1), c.Events);
        c.LogId = logId;
    }
    q.Finish();
    if (c.LogId == logId && record >= c.First && record < c.First + qint64(c.Events.size()))
        return &c.Events[size_t(record - c.First)];
    return nullptr;
}

void TCatalog::ScanStation(const QString &station, qint64 lo, qint64 hi,
                           const std::function<bool(const TStoredEvent &)> &keep, const TSettled &settled)
{
    // Blocks come in order of their first start: a second before the next block's is
    // held by no block still to come.
    TSql &q = Kept("SELECT log_id, first_record, events, body, lo_s FROM event_blocks WHERE station = ? AND hi_s >= ? "
                   "AND lo_s <= ? AND log_id > 0 ORDER BY lo_s, log_id, first_record");
    std::vector<TStationRow> pending;
    std::vector<TStoredEvent> events;
    bool go = true;
    auto settle = [&](qint64 before) {
        const auto mid =
            std::partition(pending.begin(), pending.end(), [&](const TStationRow &r) { return r.E.Start < before; });
        if (mid == pending.begin())
            return;
        std::sort(pending.begin(), mid, [](const TStationRow &a, const TStationRow &b) {
            const TEventKey ka = KeyOf(a.E), kb = KeyOf(b.E);
            return ka != kb ? ka < kb : std::pair(a.LogId, a.E.Record) < std::pair(b.LogId, b.E.Record);
        });
        go = settled(pending.begin(), mid);
        pending.erase(pending.begin(), mid);
    };
    q.Bind(0, station).Bind(1, lo).Bind(2, hi).Exec();
    while (go && q.Next()) {
        const qint64 logId = q.Int(0), first = q.Int(1);
        settle(q.Int(4));
        if (!go)
            break;
        DecodeBlock(q.Value(3), logId, first, q.Int(2), events);
        for (const TStoredEvent &e : events)
            if (e.Start >= lo && e.Start <= hi && keep(e))
                pending.push_back(TStationRow{e, logId});
    }
    if (go)
        settle(std::numeric_limits<qint64>::max());
    q.Finish();
}

namespace {
// The verdicts given to station's events that start in [lo, hi], by event.
TVerdictMap LoadVerdicts(TSql &q, const QString &station, qint64 lo, qint64 hi)
{
    TVerdictMap verdicts;
    q.Bind(0, station).Bind(1, lo).Bind(2, hi).Exec();
    while (q.Next()) {
        TStoredEvent e;
        e.Start = q.Int(0);
        e.Channel = int(q.Int(1));
        e.Direction = static_cast<unsigned char>(q.Int(2));
        e.Kind = TEventKind(q.Int(3));
        e.Samples = int(q.Int(4));
        e.Nth = int(q.Int(5));
        const QString verdict = q.Text(6), species = q.Text(7);
        const qint64 seq = q.Int(8);
        TEventVerdict &v = verdicts[KeyOf(e)];
        if (!verdict.isEmpty() && seq > v.VerdictSeq) {
            v.Verdict = verdict;
            v.VerdictSeq = seq;
        }
        if (!species.isEmpty() && seq > v.SpeciesSeq) {
            v.Species = species;
            v.SpeciesSeq = seq;
        }
    }
    q.Finish();
    return verdicts;
}

const char kVerdictsOf[] = "SELECT start_s, channel, direction, kind, samples, nth, verdict, species, verdict_seq FROM "
                           "verdicts WHERE station = ? AND start_s >= ? AND start_s <= ?";
} // namespace

void TCatalog::Begin()
{
    Plain(FDb, FTarget.Postgres, FTarget.Postgres ? "BEGIN" : "BEGIN IMMEDIATE");
}

void TCatalog::Commit()
{
    Plain(FDb, FTarget.Postgres, "COMMIT");
}

void TCatalog::Rollback()
{
    QSqlQuery q(FDb);
    q.exec(QStringLiteral("ROLLBACK"));
}

void TCatalog::Lock(int space, const QString &key)
{
    if (!FTarget.Postgres)
        return; // a SQLite writer holds the whole file
    const QByteArray h = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    qint32 k = 0;
    std::memcpy(&k, h.constData(), sizeof k);
    Kept("SELECT pg_advisory_xact_lock(?, ?)").Bind(0, space).Bind(1, k).Exec();
}

bool TCatalog::Transaction(const std::function<void()> &work, QString &error)
{
    for (int attempt = 1;; ++attempt) {
        try {
            Begin();
            work();
            Commit();
            return true;
        } catch (const ESqlError &e) {
            Rollback();
            if (!e.Retry || attempt >= 50) {
                error = Scrub(e.Message());
                return false;
            }
            QThread::msleep(20 + QRandomGenerator::global()->bounded(20 * std::min(attempt, 10)));
        } catch (const Exception &e) {
            Rollback();
            error = Scrub(e.Message());
            return false;
        }
    }
}

namespace {
void SetUpPostgres(QSqlDatabase &db, const TCatalogTarget &t)
{
    db.setHostName(t.Host);
    if (t.Port > 0)
        db.setPort(t.Port);
    db.setDatabaseName(t.Database);
    db.setUserName(t.User);
    db.setPassword(t.Password);
    db.setConnectOptions(t.Options);
}
} // namespace

bool TCatalog::Open(const QString &db, QString &error)
{
    if (!TCatalogTarget::Parse(db, FTarget, error))
        return false;
    if (!FTarget.Postgres && QFileInfo(FTarget.File).isDir()) {
        error = QStringLiteral("%1 is a folder, not a catalog").arg(FTarget.File);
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
    int version = -1;
    {
        QSqlQuery q(FDb);
        if (q.exec(QStringLiteral("SELECT MAX(version) FROM catalog_version")) && q.next() && !q.isNull(0))
            version = q.value(0).toInt();
    }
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
            if (pg) {
                PlainAll(FDb, pg, kSchema4Postgres);
                PlainAll(FDb, pg, kCountsPostgres);
            } else {
                PlainAll(FDb, pg, kSchema4Sqlite);
                PlainAll(FDb, pg, kCountsSqlite);
            }
            version = SchemaVersion - 1;
            break;
        case 1:
            PlainAll(FDb, pg, kSchema2);
            break;
        case 2:
            if (pg)
                PlainAll(FDb, pg, kSchema3Postgres);
            else
                PlainAll(FDb, pg, kSchema3Sqlite);
            Plain(FDb, pg, (QByteArray(kFillDays) + " GROUP BY station, hour_key / 24, channel").constData());
            break;
        case 3:
            if (pg)
                PlainAll(FDb, pg, kSchema4Postgres);
            else
                PlainAll(FDb, pg, kSchema4Sqlite);
            MoveRowsToBlocks();
            Plain(FDb, pg, "DROP TABLE log_events");
            Plain(FDb, pg, kDailyHours);
            Plain(FDb, pg, "DELETE FROM counts_daily");
            TSql(FDb, pg, FillDays(pg) + QLatin1String(" GROUP BY station, hour_key / 24, channel")).Exec();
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

bool TCatalog::AddLog(const QString &file, const QString &station, TAddResult &result, QString &error)
{
    result = TAddResult();
    const QFileInfo info(file);
    if (!info.exists()) {
        error = QStringLiteral("File %1 not found").arg(file);
        return false;
    }
    if (!info.isFile()) {
        error = QStringLiteral("%1 is not a regular file").arg(file);
        return false;
    }
    const QString path = info.canonicalFilePath();
    const QString name = station.isEmpty() ? QFileInfo(path).dir().dirName() : station;
    return Transaction(
        [&] {
            result = TAddResult();
            AddOnce(path, name, result);
        },
        error);
}

namespace {
TStoredEvent Stored(const TIndexedEvent &e, int nth)
{
    TStoredEvent s;
    s.Record = e.Record;
    s.Line = e.Line;
    s.FilePos = e.FilePos;
    s.Start = e.StartSeconds;
    s.Channel = e.Channel;
    s.Direction = e.Direction;
    s.Kind = e.Kind;
    s.Finished = e.Finished;
    s.Samples = e.Features.Failed ? -1 : e.Features.Samples;
    s.Nth = nth;
    s.Figures = s.Samples > 0;
    if (s.Figures) {
        s.Max = e.Features.Max;
        s.Min = e.Features.Min;
        s.PeakAbs = e.Features.PeakAbs;
        s.PeakPos = e.Features.PeakPos;
    }
    return s;
}

// PostgreSQL spends most of a large add taking apart the blocks' text, one statement
// after another on the add's connection. These write blocks on connections of their own,
// in parallel, under a staging id of their own, negated (never that of a log, nor one of
// an earlier attempt, whose rows an add may be taking away): no reader looks at such rows
// (every query of events names a station's or a log's real id), and the add's transaction
// gives them the log's id once all are in, so the catalog still changes only when that one
// transaction commits. Rows left by an add that failed or died are taken away by Discard
// or by a later add (TCatalog::DropStaged); the add's transaction holds an advisory lock on
// the staging id meanwhile, so that no other add takes them away too early.
qint32 StagedKey(qint64 staged)
{
    return qint32(staged & 0x7FFFFFFF);
}

class TSideWriters {
public:
    static constexpr int kThreads = 3;
    TSideWriters(const TCatalogTarget &target, qint64 staged, const QString &station)
        : FTarget(target), FStaged(staged), FStation(station)
    {
        static std::atomic<int> made{0};
        const int n = ++made;
        for (int k = 0; k < kThreads; ++k)
            FThreads.emplace_back([this, n, k] { Run(QStringLiteral("varlune-side-%1-%2").arg(n).arg(k)); });
    }
    ~TSideWriters()
    {
        if (!FFinished)
            Discard();
    }
    // False when no side connection could be opened (a server at its limit of
    // connections): the caller writes the block itself.
    bool Put(std::vector<TStoredEvent> &events)
    {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [&] { return FQueue.size() < size_t(2 * kThreads) || FLive == 0 || !FError.isNull(); });
        if (!FError.isNull())
            throw ESqlError(FError, false);
        if (FLive == 0)
            return false;
        FQueue.push_back(std::move(events));
        FChanged.notify_all();
        return true;
    }
    // Waits for every block to be in; a failure of any is thrown. Returns the blocks no
    // side connection took, for the caller to write.
    std::deque<std::vector<TStoredEvent>> Finish()
    {
        Stop();
        if (!FError.isNull())
            throw ESqlError(FError, false); // the rows written go with Discard
        FFinished = true;
        return std::move(FQueue);
    }

private:
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FClosing = true;
        }
        FChanged.notify_all();
        for (std::thread &t : FThreads)
            if (t.joinable())
                t.join();
    }
    // The rows written so far go again, as far as the server lets them; those it does
    // not are taken away by a later add.
    void Discard()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            if (FError.isNull())
                FError = QStringLiteral("the add was given up");
            FQueue.clear();
        }
        Stop();
        const QString name = QStringLiteral("varlune-side-discard-%1").arg(FStaged);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            SetUpPostgres(db, FTarget);
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("DELETE FROM event_blocks WHERE log_id = ?"));
                q.bindValue(0, -FStaged);
                q.exec();
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    void Fail(const QString &error)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FError.isNull())
            FError = error;
        FChanged.notify_all();
    }
    void Run(const QString &name)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            SetUpPostgres(db, FTarget);
            if (!db.open()) {
                // The others, or the add's own connection, write its share.
                std::lock_guard<std::mutex> lock(FMutex);
                --FLive;
                FChanged.notify_all();
            } else {
                try {
                    TSql insert(db, true, kInsertBlock);
                    for (;;) {
                        std::vector<TStoredEvent> events;
                        {
                            std::unique_lock<std::mutex> lock(FMutex);
                            FChanged.wait(lock, [&] { return !FQueue.empty() || FClosing || !FError.isNull(); });
                            if (FQueue.empty() || !FError.isNull())
                                break;
                            events = std::move(FQueue.front());
                            FQueue.pop_front();
                            FChanged.notify_all();
                        }
                        InsertBlock(insert, -FStaged, FStation, events);
                    }
                } catch (const Exception &e) {
                    Fail(e.Message());
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    const TCatalogTarget FTarget;
    const qint64 FStaged;
    const QString FStation;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::vector<TStoredEvent>> FQueue;
    bool FClosing = false, FFinished = false;
    int FLive = kThreads; // threads that opened their connection or may still
    QString FError;
    std::vector<std::thread> FThreads;
};

// The events of one log written a block at a time. An event another log of the station
// holds already (an overlapping download) is stored but not counted again.
class TBlockWriter {
public:
    // side: on PostgreSQL, a log of more than one block is written by side writers
    // from its second block on.
    TBlockWriter(QSqlDatabase &db, const TCatalogTarget &target, qint64 logId, const QString &station)
        : FDb(db), FPg(target.Postgres), FTarget(target), FLogId(logId), FStation(station)
    {
    }
    // Every block is in the catalog under the log's id (within the add's transaction).
    void Finish()
    {
        Flush();
        if (FSide) {
            for (const std::vector<TStoredEvent> &left : FSide->Finish())
                Insert(left);
            TSql(FDb, FPg, "UPDATE event_blocks SET log_id = ? WHERE log_id = ?")
                .Bind(0, FLogId)
                .Bind(1, -FStaged)
                .Exec();
        }
    }
    void Add(const TIndexedEvent &e)
    {
        if (e.StartSeconds != FRunSecond) {
            FRunSecond = e.StartSeconds;
            FRun.clear();
        }
        const std::tuple<int, int, int, int> k{e.Channel, e.Direction, int(e.Kind),
                                               e.Features.Failed ? -1 : e.Features.Samples};
        if (!FEvents.empty() && e.Record != FEvents.back().Record + 1)
            Flush();
        FEvents.push_back(Stored(e, Nth(k)++));
        if (FEvents.size() >= kBlockEvents)
            Flush();
    }
    // The events of the same second read before the pass began count towards nth.
    void Seed(qint64 second, const std::tuple<int, int, int, int> &k)
    {
        if (second != FRunSecond) {
            FRunSecond = second;
            FRun.clear();
        }
        ++Nth(k);
    }
    void Flush()
    {
        if (FEvents.empty())
            return;
        qint64 lo = FEvents.front().Start, hi = lo;
        for (const TStoredEvent &e : FEvents) {
            lo = std::min(lo, e.Start);
            hi = std::max(hi, e.Start);
        }
        std::set<TEventKey> held;
        {
            if (!FHeld)
                FHeld.reset(new TSql(FDb, FPg,
                                     "SELECT log_id, first_record, events, body FROM event_blocks WHERE station = ? "
                                     "AND hi_s >= ? AND lo_s <= ? AND log_id <> ? AND log_id > 0"));
            TSql &q = *FHeld;
            q.Bind(0, FStation).Bind(1, lo).Bind(2, hi).Bind(3, FLogId).Exec();
            std::vector<TStoredEvent> other;
            while (q.Next()) {
                DecodeBlock(q.Value(3), q.Int(0), q.Int(1), q.Int(2), other);
                for (const TStoredEvent &e : other)
                    if (e.Start >= lo && e.Start <= hi)
                        held.insert(KeyOf(e));
            }
            q.Finish();
        }
        for (const TStoredEvent &e : FEvents) {
            if (!held.empty() && held.count(KeyOf(e)))
                continue;
            // Events come in time order, nearly always: the hour of a channel's last
            // event is kept at hand rather than looked up in the map each time.
            const qint64 hour = e.Start / 3600;
            const size_t ch = size_t(e.Channel & 7);
            if (!FCell[ch] || FHour[ch] != hour) {
                FHour[ch] = hour;
                FCell[ch] = &Hours[{hour, e.Channel}];
            }
            std::array<qint64, 6> &c = *FCell[ch];
            const int fish = Fish(e.Kind, e.Direction);
            // New events carry no verdict yet: verified and counter's calls agree.
            c[0] += fish > 0;
            c[1] += fish < 0;
            c[2] += fish > 0;
            c[3] += fish < 0;
            c[4] += e.Kind == TEventKind::Event;
            c[5] += e.Kind == TEventKind::Dummy;
        }
        Written += qint64(FEvents.size());
        if (FPg && !FSide && FBlocks > 0)
            FSide = std::make_unique<TSideWriters>(FTarget, NewStaging(), FStation);
        ++FBlocks;
        if (FSide && FSide->Put(FEvents)) {
            FEvents = std::vector<TStoredEvent>();
            FEvents.reserve(kBlockEvents);
            return;
        }
        Insert(FEvents);
        FEvents.clear();
    }
    qint64 Written = 0;
    THourCounts Hours; // of the new events no other log holds

private:
    // A staging id for the side writers, locked for this add's transaction.
    qint64 NewStaging()
    {
        TSql next(FDb, FPg, "SELECT nextval('staging_ids')");
        next.Exec();
        if (!next.Next())
            throw ESqlError(QStringLiteral("no staging id"), false);
        FStaged = next.Int(0);
        next.Finish();
        TSql(FDb, FPg, "SELECT pg_advisory_xact_lock(3, ?)").Bind(0, StagedKey(FStaged)).Exec();
        return FStaged;
    }
    void Insert(const std::vector<TStoredEvent> &events)
    {
        if (!FInsert)
            FInsert.reset(new TSql(FDb, FPg, kInsertBlock));
        InsertBlock(*FInsert, FLogId, FStation, events);
    }
    QSqlDatabase &FDb;
    bool FPg;
    const TCatalogTarget &FTarget;
    qint64 FLogId;
    QString FStation;
    qint64 FBlocks = 0, FStaged = 0;
    std::unique_ptr<TSideWriters> FSide;
    std::vector<TStoredEvent> FEvents;
    std::unique_ptr<TSql> FInsert, FHeld;
    qint64 FHour[8] = {};
    std::array<qint64, 6> *FCell[8] = {}; // map nodes stay where they are
    // The events of this second so far, by key: few, so a short list.
    int &Nth(const std::tuple<int, int, int, int> &k)
    {
        for (auto &[key, n] : FRun)
            if (key == k)
                return n;
        FRun.emplace_back(k, 0);
        return FRun.back().second;
    }
    qint64 FRunSecond = -1;
    std::vector<std::pair<std::tuple<int, int, int, int>, int>> FRun;
};
} // namespace

void TCatalog::DropStaged()
{
    std::vector<qint64> staged;
    {
        TSql &q = Kept("SELECT DISTINCT log_id FROM event_blocks WHERE log_id < 0");
        q.Exec();
        while (q.Next())
            staged.push_back(q.Int(0));
        q.Finish();
    }
    for (const qint64 id : staged) {
        // Its add is over when nobody holds its lock.
        TSql &q = Kept("SELECT pg_try_advisory_xact_lock(3, ?)");
        q.Bind(0, StagedKey(-id)).Exec();
        const bool over = q.Next() && q.Value(0).toBool();
        q.Finish();
        if (over)
            Kept("DELETE FROM event_blocks WHERE log_id = ?").Bind(0, id).Exec();
    }
}

TCatalogSql &TCatalog::Kept(const QString &sql)
{
    return FKept->Get(FDb, FTarget.Postgres, sql);
}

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
                std::array<qint64, 6> &c = hours[{ev.Start / 3600, ev.Channel}];
                c[0] += fish > 0;
                c[1] += fish < 0;
                c[2] += vfish > 0;
                c[3] += vfish < 0;
                c[4] += ev.Kind == TEventKind::Event;
                c[5] += ev.Kind == TEventKind::Dummy;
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

namespace {
// Stops the reading thread when the writer gave up.
class EReadStopped : public Exception {
    using Exception::Exception;
};

// The log is read on a thread of its own while this one writes the rows (the database
// connection belongs to this thread): reading then costs no time of its own. Batches wait
// in a short queue, so memory stays bounded. An exception of write is passed on once the
// reader has stopped.
bool ReadAndWrite(TLogIndexer &indexer, const QString &path, const TIndexResume &from,
                  const std::function<void(const TIndexedEvent &)> &write, QString &failure)
{
    constexpr size_t kBatch = 4096, kQueued = 8;
    std::mutex m;
    std::condition_variable changed;
    std::deque<std::vector<TIndexedEvent>> queue;
    bool done = false, stop = false, read = false;
    std::thread reader([&] {
        std::vector<TIndexedEvent> batch;
        auto hand = [&] {
            std::unique_lock<std::mutex> lock(m);
            changed.wait(lock, [&] { return queue.size() < kQueued || stop; });
            if (stop)
                throw EReadStopped(QString());
            queue.push_back(std::move(batch));
            batch.clear();
            changed.notify_all();
        };
        bool ok = false;
        try {
            ok = indexer.Run(
                path, from,
                [&](const TIndexedEvent &e) {
                    batch.push_back(e);
                    if (batch.size() >= kBatch)
                        hand();
                },
                failure);
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        std::unique_lock<std::mutex> lock(m);
        if (ok && !stop && !batch.empty())
            queue.push_back(std::move(batch));
        read = ok;
        done = true;
        changed.notify_all();
    });
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        changed.notify_all();
        reader.join();
    };
    try {
        for (;;) {
            std::vector<TIndexedEvent> batch;
            {
                std::unique_lock<std::mutex> lock(m);
                changed.wait(lock, [&] { return !queue.empty() || done; });
                if (queue.empty())
                    break;
                batch = std::move(queue.front());
                queue.pop_front();
                changed.notify_all();
            }
            for (const TIndexedEvent &e : batch)
                write(e);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return read;
}
} // namespace

void TCatalog::AddOnce(const QString &path, const QString &station, TAddResult &result)
{
    const bool pg = FTarget.Postgres;
    Lock(1, path);
    Lock(2, station);
    result.Path = path;
    result.Station = station;

    qint64 logId = -1;
    QString oldStation;
    qint64 bytesIndexed = 0, headBytes = 0;
    QString headHash;
    TIndexResume from;
    {
        TSql &q =
            Kept("SELECT id, station, bytes_indexed, head_bytes, head_hash, resume_offset, resume_line, resume_record "
                 "FROM logs WHERE path = ?");
        q.Bind(0, path).Exec();
        if (q.Next()) {
            logId = q.Int(0);
            oldStation = q.Text(1);
            bytesIndexed = q.Int(2);
            headBytes = q.Int(3);
            headHash = q.Text(4);
            from = TIndexResume{q.Int(5), q.Int(6), q.Int(7)};
        }
        q.Finish();
    }
    const qint64 size = QFileInfo(path).size();
    bool whole = logId < 0;
    if (!whole) {
        bool complete = false;
        const QString now = HeadHash(path, headBytes, complete);
        whole = oldStation != station || size < bytesIndexed || !complete || now != headHash;
    }
    if (logId < 0) {
        TSql &q =
            Kept("INSERT INTO logs (path, station, size, head_bytes, head_hash, bytes_indexed, lines, records, "
                 "resume_offset, resume_line, resume_record) VALUES (?, ?, 0, 0, '', 0, 0, 0, 0, 0, 0) RETURNING id");
        q.Bind(0, path).Bind(1, station).Exec();
        if (!q.Next())
            throw ESqlError(QStringLiteral("the new log got no id"), false);
        logId = q.Int(0);
        q.Finish();
    }
    if (whole)
        from = TIndexResume();
    result.Whole = whole;
    const bool unchanged = !whole && size == bytesIndexed;

    if (!unchanged) {
        // The events the pass reads again go first, with the range of times they covered.
        const QString affected = oldStation.isEmpty() ? station : oldStation;
        qint64 lo = -1, hi = -1;
        {
            // Blocks wholly after the resume point; the one it falls in adds its own below.
            TSql &q = Kept("SELECT MIN(lo_s), MAX(hi_s) FROM event_blocks WHERE log_id = ? AND first_record > ?");
            q.Bind(0, logId).Bind(1, from.Record).Exec();
            if (q.Next() && !q.Null(0)) {
                lo = q.Int(0);
                hi = q.Int(1);
            }
            q.Finish();
        }
        // The block the resume point falls in keeps the events before it.
        std::vector<TStoredEvent> kept;
        qint64 keptFirst = -1;
        bool cut = false;
        if (from.Record > 0) {
            TSql &q = Kept("SELECT first_record, events, body FROM event_blocks WHERE log_id = ? AND first_record <= ? "
                           "ORDER BY first_record DESC LIMIT 1");
            q.Bind(0, logId).Bind(1, from.Record).Exec();
            if (q.Next()) {
                keptFirst = q.Int(0);
                DecodeBlock(q.Value(2), logId, keptFirst, q.Int(1), kept);
            }
            q.Finish();
            while (!kept.empty() && kept.back().Record > from.Record) {
                const qint64 start = kept.back().Start;
                lo = lo < 0 ? start : std::min(lo, start);
                hi = hi < 0 ? start : std::max(hi, start);
                kept.pop_back();
                cut = true;
            }
        }
        Kept("DELETE FROM event_blocks WHERE log_id = ? AND first_record + events - 1 > ?")
            .Bind(0, logId)
            .Bind(1, from.Record)
            .Exec();
        Kept("DELETE FROM verdicts WHERE log_id = ? AND record > ?").Bind(0, logId).Bind(1, from.Record).Exec();

        if (pg)
            DropStaged();
        TBlockWriter writer(FDb, FTarget, logId, station);
        if (cut && !kept.empty()) {
            TSql insert(FDb, pg, kInsertBlock);
            InsertBlock(insert, logId, station, kept);
        }
        if (!kept.empty()) {
            // nth goes on from the events of the last second read before, as a whole read
            // would have counted them.
            size_t i = kept.size();
            while (i > 0 && kept[i - 1].Start == kept.back().Start)
                --i;
            std::vector<TStoredEvent> earlier;
            qint64 before = keptFirst;
            while (i == 0 && before > 1) {
                TSql &q =
                    Kept("SELECT first_record, events, body FROM event_blocks WHERE log_id = ? AND first_record < ? "
                         "ORDER BY first_record DESC LIMIT 1");
                q.Bind(0, logId).Bind(1, before).Exec();
                std::vector<TStoredEvent> prev;
                if (q.Next()) {
                    before = q.Int(0);
                    DecodeBlock(q.Value(2), logId, before, q.Int(1), prev);
                }
                q.Finish();
                if (prev.empty())
                    break;
                size_t j = prev.size();
                while (j > 0 && prev[j - 1].Start == kept.back().Start)
                    --j;
                earlier.insert(earlier.begin(), prev.begin() + qsizetype(j), prev.end());
                if (j > 0)
                    break;
            }
            auto seed = [&](const TStoredEvent &e) {
                writer.Seed(e.Start, {e.Channel, e.Direction, int(e.Kind), e.Samples});
            };
            for (const TStoredEvent &e : earlier)
                seed(e);
            for (size_t k = i; k < kept.size(); ++k)
                seed(kept[k]);
        }
        TLogIndexer indexer;
        QString failure;
        const bool read = ReadAndWrite(
            indexer, path, from, [&](const TIndexedEvent &e) { writer.Add(e); }, failure);
        if (!read)
            throw Exception(failure + QStringLiteral(": the catalog was left as it was"));
        writer.Finish();
        AddHours(station, writer.Hours, true);
        // The hours whose events went: counted again from what is there now.
        if (lo >= 0)
            Recount(affected, lo, hi);
        result.Warnings << indexer.Warnings();
        result.NewRecords = writer.Written;
        result.FromOffset = from.Offset;
        result.BytesRead = indexer.BytesRead();
        bool complete = false;
        const qint64 head = std::min(kHeadBytes, indexer.BytesIndexed());
        const QString hash = HeadHash(path, head, complete);
        const TIndexResume &r = indexer.Resume();
        Kept("UPDATE logs SET station = ?, size = ?, head_bytes = ?, head_hash = ?, bytes_indexed = ?, lines = ?, "
             "records = ?, resume_offset = ?, resume_line = ?, resume_record = ? WHERE id = ?")
            .Bind(0, station)
            .Bind(1, std::max(size, indexer.BytesIndexed()))
            .Bind(2, head)
            .Bind(3, hash)
            .Bind(4, indexer.BytesIndexed())
            .Bind(5, indexer.Lines())
            .Bind(6, indexer.Records())
            .Bind(7, r.Offset)
            .Bind(8, r.Line)
            .Bind(9, r.Record)
            .Bind(10, logId)
            .Exec();
    }
    {
        TSql &q = Kept("SELECT records FROM logs WHERE id = ?");
        q.Bind(0, logId).Exec();
        if (q.Next())
            result.Records = q.Int(0);
        q.Finish();
    }
    SyncVerdicts(logId, path, whole, result);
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
            return (f.Channel <= 0 || e.Channel == f.Channel) && (!f.Direction || e.Direction == f.Direction)
                   && (f.Kind < 0 || int(e.Kind) == f.Kind);
        };
        qint64 listed = 0;
        bool more = true;
        TEventRow r;
        for (const QString &station : stations) {
            if (!more)
                break;
            const TVerdictMap verdicts = LoadVerdicts(Kept(kVerdictsOf), station, lo, hi);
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
                                r.Verdict = o.Verdict ? o.Verdict->Verdict : QString();
                                r.Species = o.Verdict ? o.Verdict->Species : QString();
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
