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
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {
constexpr qint64 kHeadBytes = 64 * 1024;
// SQLite: rows per statement. Its parser looks each value's name up in a list, so a very
// long statement costs more to prepare than it spares in executions.
constexpr int kBatchRows = 100;
// PostgreSQL takes a batch as six arrays, each one text: a statement is then parsed once
// for many rows, and it takes a round trip.
constexpr int kPgBatchRows = 10000;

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

const char *const kSchema1Sqlite[] = {
    "CREATE TABLE logs (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, station TEXT NOT NULL, "
    "size BIGINT NOT NULL, head_bytes BIGINT NOT NULL, head_hash TEXT NOT NULL, bytes_indexed BIGINT NOT NULL, "
    "lines BIGINT NOT NULL, records BIGINT NOT NULL, resume_offset BIGINT NOT NULL, resume_line BIGINT NOT NULL, "
    "resume_record BIGINT NOT NULL)",
    "CREATE TABLE log_events (log_id BIGINT NOT NULL, record BIGINT NOT NULL, line BIGINT NOT NULL, "
    "file_pos BIGINT NOT NULL, station TEXT NOT NULL, start_s BIGINT NOT NULL, channel SMALLINT NOT NULL, "
    "direction SMALLINT NOT NULL, kind SMALLINT NOT NULL, finished SMALLINT NOT NULL, samples INTEGER NOT NULL, "
    "nth INTEGER NOT NULL, max_value SMALLINT, min_value SMALLINT, peak_abs SMALLINT, peak_pos INTEGER, "
    "fish SMALLINT NOT NULL, canonical SMALLINT NOT NULL, verdict TEXT NOT NULL DEFAULT '', "
    "species TEXT NOT NULL DEFAULT '', verdict_seq BIGINT NOT NULL DEFAULT 0, "
    "event_verdict TEXT NOT NULL DEFAULT '', event_species TEXT NOT NULL DEFAULT '', vfish SMALLINT NOT NULL, "
    "PRIMARY KEY (log_id, record)) WITHOUT ROWID",
    "CREATE INDEX log_events_station ON log_events (station, start_s, channel)",
};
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
const char *const kSchema1Postgres[] = {
    "CREATE TABLE logs (id BIGSERIAL PRIMARY KEY, path TEXT NOT NULL UNIQUE, station TEXT NOT NULL, "
    "size BIGINT NOT NULL, head_bytes BIGINT NOT NULL, head_hash TEXT NOT NULL, bytes_indexed BIGINT NOT NULL, "
    "lines BIGINT NOT NULL, records BIGINT NOT NULL, resume_offset BIGINT NOT NULL, resume_line BIGINT NOT NULL, "
    "resume_record BIGINT NOT NULL)",
    "CREATE TABLE log_events (log_id BIGINT NOT NULL, record BIGINT NOT NULL, line BIGINT NOT NULL, "
    "file_pos BIGINT NOT NULL, station TEXT NOT NULL, start_s BIGINT NOT NULL, channel SMALLINT NOT NULL, "
    "direction SMALLINT NOT NULL, kind SMALLINT NOT NULL, finished SMALLINT NOT NULL, samples INTEGER NOT NULL, "
    "nth INTEGER NOT NULL, max_value SMALLINT, min_value SMALLINT, peak_abs SMALLINT, peak_pos INTEGER, "
    "fish SMALLINT NOT NULL, canonical SMALLINT NOT NULL, verdict TEXT NOT NULL DEFAULT '', "
    "species TEXT NOT NULL DEFAULT '', verdict_seq BIGINT NOT NULL DEFAULT 0, "
    "event_verdict TEXT NOT NULL DEFAULT '', event_species TEXT NOT NULL DEFAULT '', vfish SMALLINT NOT NULL, "
    "PRIMARY KEY (log_id, record))",
    "CREATE INDEX log_events_station ON log_events (station, start_s, channel)",
};

// The key under which rows of several logs are one event.
using TEventKey = std::tuple<qint64, int, int, int, int, int>; // start, channel, direction, kind, samples, nth

const char kSameEvent[] = "o.station = log_events.station AND o.start_s = log_events.start_s AND o.channel = "
                          "log_events.channel AND o.direction = log_events.direction AND o.kind = log_events.kind "
                          "AND o.samples = log_events.samples AND o.nth = log_events.nth";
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
    TSql(FDb, true, "SELECT pg_advisory_xact_lock(?, ?)").Bind(0, space).Bind(1, k).Exec();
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
        FDb.setHostName(FTarget.Host);
        if (FTarget.Port > 0)
            FDb.setPort(FTarget.Port);
        FDb.setDatabaseName(FTarget.Database);
        FDb.setUserName(FTarget.User);
        FDb.setPassword(FTarget.Password);
        FDb.setConnectOptions(FTarget.Options);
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
            Plain(FDb, false, "PRAGMA cache_size=-32768");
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
    // Each step takes the schema from one version to the next.
    while (version < SchemaVersion) {
        switch (version) {
        case 0:
            if (pg)
                for (const char *s : kSchema1Postgres)
                    Plain(FDb, pg, s);
            else
                for (const char *s : kSchema1Sqlite)
                    Plain(FDb, pg, s);
            break;
        case 1:
            for (const char *s : kSchema2)
                Plain(FDb, pg, s);
            break;
        case 2:
            if (pg)
                for (const char *s : kSchema3Postgres)
                    Plain(FDb, pg, s);
            else
                for (const char *s : kSchema3Sqlite)
                    Plain(FDb, pg, s);
            Plain(FDb, pg, (QByteArray(kFillDays) + " GROUP BY station, hour_key / 24, channel").constData());
            break;
        }
        ++version;
        Plain(FDb, pg, "DELETE FROM catalog_version");
        TSql(FDb, pg, "INSERT INTO catalog_version (version) VALUES (?)").Bind(0, version).Exec();
    }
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
// The counts of new rows, by hour and channel, until they are added to the table.
struct THourCells {
    qint64 Up = 0, Down = 0, Events = 0, Dummies = 0;
};
using THourMap = std::map<std::pair<qint64, int>, THourCells>;

// Rows of one log written in large statements; each row learns whether another log of
// the station holds its event already. The small figures of a row travel packed in two
// numbers that the statement takes apart: far fewer values to bind.
class TRowWriter {
public:
    // -1 for a trace that cannot be read to its end.
    static int Samples(const TIndexedEvent &e) { return e.Features.Failed ? -1 : e.Features.Samples; }

    TRowWriter(QSqlDatabase &db, bool pg, qint64 logId, const QString &station)
        : FDb(db), FPg(pg), FLogId(logId), FStation(station)
    {
    }
    void Add(const TIndexedEvent &e)
    {
        if (e.StartSeconds != FRunSecond) {
            FRunSecond = e.StartSeconds;
            FRun.clear();
        }
        const std::tuple<int, int, int, int> k{e.Channel, e.Direction, int(e.Kind), Samples(e)};
        int &n = FRun[k];
        FRows.push_back(TRow{e, n++});
        if (FRows.size() >= size_t(FPg ? kPgBatchRows : kBatchRows))
            Flush();
    }
    // The events of the same second read before the pass began count towards nth.
    void Seed(qint64 second, const std::tuple<int, int, int, int> &k)
    {
        if (second != FRunSecond) {
            FRunSecond = second;
            FRun.clear();
        }
        ++FRun[k];
    }
    void Flush()
    {
        if (FRows.empty())
            return;
        qint64 lo = FRows.front().E.StartSeconds, hi = lo;
        for (const TRow &r : FRows) {
            lo = std::min(lo, r.E.StartSeconds);
            hi = std::max(hi, r.E.StartSeconds);
        }
        std::set<TEventKey> held;
        {
            if (!FHeld)
                FHeld.reset(
                    new TSql(FDb, FPg,
                             "SELECT start_s, channel, direction, kind, samples, nth FROM log_events WHERE "
                             "station = ? AND start_s >= ? AND start_s <= ? AND canonical = 1 AND log_id <> ?"));
            TSql &q = *FHeld;
            q.Bind(0, FStation).Bind(1, lo).Bind(2, hi).Bind(3, FLogId).Exec();
            while (q.Next())
                held.insert(
                    TEventKey{q.Int(0), int(q.Int(1)), int(q.Int(2)), int(q.Int(3)), int(q.Int(4)), int(q.Int(5))});
            q.Finish();
        }
        const size_t n = FRows.size();
        TSql *q = nullptr;
        std::unique_ptr<TSql> partial;
        if (FPg) {
            if (!FFull)
                FFull.reset(new TSql(FDb, FPg, Statement(0)));
            q = FFull.get();
            for (QByteArray &a : FArrays) {
                a.clear();
                a += '{';
            }
        } else if (n == size_t(kBatchRows)) {
            if (!FFull)
                FFull.reset(new TSql(FDb, FPg, Statement(n)));
            q = FFull.get();
        } else {
            partial.reset(new TSql(FDb, FPg, Statement(n)));
            q = partial.get();
        }
        if (FPg)
            q->Bind(0, FLogId).Bind(1, FStation);
        else
            q->Bind(QStringLiteral(":log"), FLogId).Bind(QStringLiteral(":station"), FStation);
        const std::vector<QString> &names = Names();
        size_t i = 0;
        for (const TRow &r : FRows) {
            const TIndexedEvent &e = r.E;
            const TTraceFeatures &f = e.Features;
            const int samples = Samples(e);
            const bool figures = samples > 0;
            const int fish = Fish(e.Kind, e.Direction);
            const bool canonical =
                !held.count(TEventKey{e.StartSeconds, e.Channel, e.Direction, int(e.Kind), samples, r.Nth});
            const qint64 a = qint64(e.Channel) | qint64(e.Direction) << 3 | qint64(e.Kind) << 11
                             | qint64(e.Finished) << 13 | qint64(canonical) << 14 | qint64(fish + 1) << 15
                             | qint64(std::min(r.Nth, 0x7FFF)) << 17 | qint64(figures ? f.Max + 128 : 0) << 32
                             | qint64(figures ? f.Min + 128 : 0) << 40 | qint64(figures ? f.PeakAbs : 0) << 48
                             | qint64(figures) << 56;
            const qint64 b = (qint64(samples) + 1) | (figures ? qint64(f.PeakPos) : 0) << 32;
            if (FPg) {
                const qint64 values[kColumns] = {e.Record, e.Line, e.FilePos, e.StartSeconds, a, b};
                for (int c = 0; c < kColumns; ++c) {
                    QByteArray &text = FArrays[size_t(c)];
                    if (text.size() > 1)
                        text += ',';
                    char buf[24];
                    const auto end = std::to_chars(buf, buf + sizeof buf, values[c]).ptr;
                    text.append(buf, qsizetype(end - buf));
                }
            } else {
                q->Bind(names[i], e.Record).Bind(names[i + 1], e.Line).Bind(names[i + 2], e.FilePos);
                q->Bind(names[i + 3], e.StartSeconds).Bind(names[i + 4], a).Bind(names[i + 5], b);
                i += kColumns;
            }
            if (canonical) {
                THourCells &c = Hours[{e.StartSeconds / 3600, e.Channel}];
                c.Up += fish > 0;
                c.Down += fish < 0;
                c.Events += e.Kind == TEventKind::Event;
                c.Dummies += e.Kind == TEventKind::Dummy;
            }
        }
        if (FPg)
            for (int c = 0; c < kColumns; ++c)
                q->Bind(2 + c, QString::fromLatin1(FArrays[size_t(c)] + '}'));
        q->Exec();
        Written += qint64(n);
        FRows.clear();
    }
    qint64 Written = 0;
    THourMap Hours; // of the canonical rows written

private:
    static constexpr int kColumns = 6;
    // The names of the values of the rows of a SQLite statement, in order.
    static const std::vector<QString> &Names()
    {
        static const std::vector<QString> names = [] {
            std::vector<QString> n;
            for (int k = 0; k < kBatchRows * kColumns; ++k)
                n.push_back(QStringLiteral(":v%1").arg(k));
            return n;
        }();
        return names;
    }
    // rows values in a VALUES list (SQLite, by name), or (0) six arrays (PostgreSQL).
    static QString Statement(size_t rows)
    {
        // column1 to column6 of each row: record, line, file_pos, start_s, a, b.
        QString sql =
            QStringLiteral(
                "INSERT INTO log_events (log_id, record, line, file_pos, station, start_s, channel, direction, kind, "
                "finished, samples, nth, max_value, min_value, peak_abs, peak_pos, fish, canonical, vfish) "
                "SELECT CAST(%1 AS BIGINT), column1, column2, column3, CAST(%2 AS TEXT), column4, column5 & 7, "
                "(column5 >> 3) & 255, (column5 >> 11) & 3, (column5 >> 13) & 1, (column6 & 4294967295) - 1, "
                "(column5 >> 17) & 32767, CASE WHEN (column5 >> 56) & 1 = 1 THEN ((column5 >> 32) & 255) - 128 END, "
                "CASE WHEN (column5 >> 56) & 1 = 1 THEN ((column5 >> 40) & 255) - 128 END, "
                "CASE WHEN (column5 >> 56) & 1 = 1 THEN (column5 >> 48) & 255 END, "
                "CASE WHEN (column5 >> 56) & 1 = 1 THEN column6 >> 32 END, ((column5 >> 15) & 3) - 1, "
                "(column5 >> 14) & 1, ((column5 >> 15) & 3) - 1 FROM ")
                .arg(rows ? QLatin1String(":log") : QLatin1String("?"),
                     rows ? QLatin1String(":station") : QLatin1String("?"));
        if (!rows)
            return sql
                   + QStringLiteral("unnest(CAST(? AS BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS BIGINT[]), "
                                    "CAST(? AS BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS BIGINT[])) AS v(column1, "
                                    "column2, column3, column4, column5, column6)");
        sql += QStringLiteral("(VALUES ");
        const std::vector<QString> &names = Names();
        for (size_t r = 0; r < rows; ++r) {
            sql += r ? QLatin1String(",(") : QLatin1String("(");
            for (size_t c = 0; c < size_t(kColumns); ++c) {
                if (c)
                    sql += QLatin1String(", ");
                sql += names[r * kColumns + c];
            }
            sql += QLatin1Char(')');
        }
        return sql + QStringLiteral(") AS v");
    }
    struct TRow {
        TIndexedEvent E;
        int Nth;
    };
    QSqlDatabase &FDb;
    bool FPg;
    qint64 FLogId;
    QString FStation;
    std::vector<TRow> FRows;
    std::unique_ptr<TSql> FFull, FHeld;
    std::array<QByteArray, kColumns> FArrays;
    qint64 FRunSecond = -1;
    std::map<std::tuple<int, int, int, int>, int> FRun;
};
} // namespace

TCatalogSql &TCatalog::Kept(const QString &sql)
{
    return FKept->Get(FDb, FTarget.Postgres, sql);
}

void TCatalog::Recompute(const QString &station, qint64 lo, qint64 hi)
{
    // An event whose row was the counted one goes on being counted through another log's row.
    Kept(QStringLiteral("UPDATE log_events SET canonical = 1 WHERE station = ? AND start_s >= ? AND start_s <= ? AND "
                        "canonical = 0 AND NOT EXISTS (SELECT 1 FROM log_events o WHERE %1 AND o.canonical = 1) AND "
                        "log_id = (SELECT MIN(o.log_id) FROM log_events o WHERE %1)")
             .arg(QLatin1String(kSameEvent)))
        .Bind(0, station)
        .Bind(1, lo)
        .Bind(2, hi)
        .Exec();
    // The verdict of an event is the latest given in any log that holds it.
    Kept(QStringLiteral("UPDATE log_events SET event_verdict = COALESCE((SELECT o.verdict FROM log_events o WHERE %1 "
                        "AND o.verdict <> '' ORDER BY o.verdict_seq DESC LIMIT 1), ''), event_species = "
                        "COALESCE((SELECT o.species FROM log_events o WHERE %1 AND o.species <> '' ORDER BY "
                        "o.verdict_seq DESC LIMIT 1), '') WHERE station = ? AND start_s >= ? AND start_s <= ? AND "
                        "canonical = 1")
             .arg(QLatin1String(kSameEvent)))
        .Bind(0, station)
        .Bind(1, lo)
        .Bind(2, hi)
        .Exec();
    Kept("UPDATE log_events SET vfish = CASE event_verdict WHEN 'up' THEN 1 WHEN 'down' THEN -1 WHEN 'not-fish' "
         "THEN 0 ELSE fish END WHERE station = ? AND start_s >= ? AND start_s <= ? AND canonical = 1")
        .Bind(0, station)
        .Bind(1, lo)
        .Bind(2, hi)
        .Exec();
}

void TCatalog::Recount(const QString &station, qint64 lo, qint64 hi, bool days)
{
    const qint64 first = lo / 3600, last = hi / 3600;
    Kept("DELETE FROM counts_hourly WHERE station = ? AND hour_key >= ? AND hour_key <= ?")
        .Bind(0, station)
        .Bind(1, first)
        .Bind(2, last)
        .Exec();
    Kept("INSERT INTO counts_hourly (station, hour_key, channel, up, down, vup, vdown, events, dummies) SELECT "
         "station, start_s / 3600, channel, SUM(CASE WHEN fish > 0 THEN 1 ELSE 0 END), SUM(CASE WHEN fish < 0 THEN 1 "
         "ELSE 0 END), SUM(CASE WHEN vfish > 0 THEN 1 ELSE 0 END), SUM(CASE WHEN vfish < 0 THEN 1 ELSE 0 END), "
         "SUM(CASE WHEN kind = 1 THEN 1 ELSE 0 END), SUM(CASE WHEN kind = 2 THEN 1 ELSE 0 END) FROM log_events WHERE "
         "station = ? AND start_s >= ? AND start_s < ? AND canonical = 1 GROUP BY station, start_s / 3600, channel")
        .Bind(0, station)
        .Bind(1, first * 3600)
        .Bind(2, (last + 1) * 3600)
        .Exec();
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
    Kept(QLatin1String(kFillDays)
         + QLatin1String(" WHERE station = ? AND hour_key >= ? AND hour_key < ? GROUP BY station, hour_key / 24, "
                         "channel"))
        .Bind(0, station)
        .Bind(1, first * 24)
        .Bind(2, (last + 1) * 24)
        .Exec();
}

void TCatalog::AddHours(const QString &station, const std::map<std::pair<qint64, int>, std::array<qint64, 4>> &hours)
{
    const bool pg = FTarget.Postgres;
    const char *const kAdd = " ON CONFLICT (station, hour_key, channel) DO UPDATE SET up = counts_hourly.up + "
                             "excluded.up, down = counts_hourly.down + excluded.down, vup = counts_hourly.vup + "
                             "excluded.vup, vdown = counts_hourly.vdown + excluded.vdown, events = "
                             "counts_hourly.events + excluded.events, dummies = counts_hourly.dummies + "
                             "excluded.dummies";
    // New rows carry no verdict yet: verified and counter's calls agree.
    if (pg && !hours.empty()) {
        // Every hour in one statement, as six arrays: one round trip.
        std::array<QByteArray, 6> arrays;
        for (const auto &[key, c] : hours) {
            const qint64 values[6] = {key.first, key.second, c[0], c[1], c[2], c[3]};
            for (size_t k = 0; k < arrays.size(); ++k) {
                arrays[k] += arrays[k].isEmpty() ? '{' : ',';
                char buf[24];
                const auto end = std::to_chars(buf, buf + sizeof buf, values[k]).ptr;
                arrays[k].append(buf, qsizetype(end - buf));
            }
        }
        TSql q(FDb, pg,
               QStringLiteral("INSERT INTO counts_hourly (station, hour_key, channel, up, down, vup, vdown, events, "
                              "dummies) SELECT CAST(? AS TEXT), h, c, u, d, u, d, e, m FROM unnest(CAST(? AS "
                              "BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS BIGINT[]), CAST(? AS "
                              "BIGINT[]), CAST(? AS BIGINT[])) AS v(h, c, u, d, e, m)")
                   + QLatin1String(kAdd));
        q.Bind(0, station);
        for (size_t k = 0; k < arrays.size(); ++k)
            q.Bind(int(k) + 1, QString::fromLatin1(arrays[k] + '}'));
        q.Exec();
    } else if (!hours.empty()) {
        TSql q(FDb, pg,
               QStringLiteral("INSERT INTO counts_hourly (station, hour_key, channel, up, down, vup, vdown, events, "
                              "dummies) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                   + QLatin1String(kAdd));
        for (const auto &[key, c] : hours)
            q.Bind(0, station)
                .Bind(1, key.first)
                .Bind(2, key.second)
                .Bind(3, c[0])
                .Bind(4, c[1])
                .Bind(5, c[0])
                .Bind(6, c[1])
                .Bind(7, c[2])
                .Bind(8, c[3])
                .Exec();
    }
    if (!hours.empty())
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
        TSql q(FDb, pg,
               "SELECT id, station, bytes_indexed, head_bytes, head_hash, resume_offset, resume_line, resume_record "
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
        TSql q(FDb, pg,
               "INSERT INTO logs (path, station, size, head_bytes, head_hash, bytes_indexed, lines, records, "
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
        // The rows the pass reads again go first, with the range of times they covered.
        qint64 lo = -1, hi = -1;
        QString affected = oldStation.isEmpty() ? station : oldStation;
        {
            TSql q(FDb, pg, "SELECT MIN(start_s), MAX(start_s) FROM log_events WHERE log_id = ? AND record > ?");
            q.Bind(0, logId).Bind(1, from.Record).Exec();
            if (q.Next() && !q.Null(0)) {
                lo = q.Int(0);
                hi = q.Int(1);
            }
            q.Finish();
        }
        TSql(FDb, pg, "DELETE FROM log_events WHERE log_id = ? AND record > ?")
            .Bind(0, logId)
            .Bind(1, from.Record)
            .Exec();
        if (lo >= 0)
            Recompute(affected, lo, hi);

        TRowWriter writer(FDb, pg, logId, station);
        if (from.Record > 0) {
            TSql q(FDb, pg,
                   "SELECT o.start_s, o.channel, o.direction, o.kind, o.samples FROM log_events o JOIN log_events "
                   "l ON l.log_id = o.log_id AND l.record = ? AND o.start_s = l.start_s WHERE o.log_id = ? "
                   "ORDER BY o.record");
            q.Bind(0, from.Record).Bind(1, logId).Exec();
            while (q.Next())
                writer.Seed(q.Int(0), {int(q.Int(1)), int(q.Int(2)), int(q.Int(3)), int(q.Int(4))});
            q.Finish();
        }
        TLogIndexer indexer;
        QString failure;
        const bool read = ReadAndWrite(
            indexer, path, from, [&](const TIndexedEvent &e) { writer.Add(e); }, failure);
        if (!read)
            throw Exception(failure + QStringLiteral(": the catalog was left as it was"));
        writer.Flush();
        {
            std::map<std::pair<qint64, int>, std::array<qint64, 4>> hours;
            for (const auto &[key, c] : writer.Hours)
                hours[key] = {c.Up, c.Down, c.Events, c.Dummies};
            AddHours(station, hours);
        }
        // The hours whose rows went: counted again from what is there now.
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
        TSql(FDb, pg,
             "UPDATE logs SET station = ?, size = ?, head_bytes = ?, head_hash = ?, bytes_indexed = ?, lines = ?, "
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
        TSql q(FDb, pg, "SELECT records FROM logs WHERE id = ?");
        q.Bind(0, logId).Exec();
        if (q.Next())
            result.Records = q.Int(0);
        q.Finish();
    }
    SyncVerdicts(logId, path, whole, result);
}

qint64 TCatalog::SetRowVerdict(qint64 logId, qint64 record, const QString &verdict, const QString &species,
                               bool recount)
{
    static std::atomic<qint64> last{0};
    qint64 seq = QDateTime::currentMSecsSinceEpoch() * 1000;
    qint64 prev = last.load();
    while (seq <= prev || !last.compare_exchange_weak(prev, seq))
        if (seq <= prev)
            seq = prev + 1;
    // An empty text, not NULL: the columns hold '' for none.
    TSql &q = Kept("UPDATE log_events SET verdict = ?, species = ?, verdict_seq = ? WHERE log_id = ? AND record = ? "
                   "RETURNING station, start_s");
    q.Bind(0, verdict.isNull() ? QStringLiteral("") : verdict)
        .Bind(1, species.isNull() ? QStringLiteral("") : species)
        .Bind(2, seq)
        .Bind(3, logId)
        .Bind(4, record)
        .Exec();
    QString station;
    qint64 start = -1;
    if (q.Next()) {
        station = q.Text(0);
        start = q.Int(1);
    }
    q.Finish();
    if (start >= 0) {
        Recompute(station, start, start);
        if (recount)
            Recount(station, start, start);
    }
    return start;
}

void TCatalog::SyncVerdicts(qint64 logId, const QString &file, bool fresh, TAddResult &result)
{
    const bool pg = FTarget.Postgres;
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
    std::map<qint64, std::pair<QString, QString>> want;
    std::unique_ptr<TSql> lineOf;
    if (!review.Rows().empty())
        lineOf.reset(new TSql(FDb, pg, "SELECT line FROM log_events WHERE log_id = ? AND record = ?"));
    for (const TReviewRow &row : review.Rows()) {
        TVerdict v = TVerdict::None;
        if (!row.Verdict.isEmpty() && !ParseVerdict(row.Verdict, v)) {
            result.Warnings << QStringLiteral("%1: record %2 has the verdict '%3', which this program does not know")
                                   .arg(reviewPath)
                                   .arg(row.Record)
                                   .arg(row.Verdict);
            continue;
        }
        TSql &q = *lineOf;
        q.Bind(0, logId).Bind(1, row.Record).Exec();
        const bool found = q.Next();
        const qint64 line = found ? q.Int(0) : -1;
        q.Finish();
        if (!found || line != row.Line) {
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
    // Rows this add wrote carry no verdict yet.
    std::map<qint64, std::pair<QString, QString>> have;
    if (!fresh) {
        TSql q(FDb, pg,
               "SELECT record, verdict, species FROM log_events WHERE log_id = ? AND (verdict <> '' OR species <> '')");
        q.Bind(0, logId).Exec();
        while (q.Next())
            have[q.Int(0)] = {q.Text(1), q.Text(2)};
        q.Finish();
    }
    // The hours and days whose counts the verdicts change are counted again once each.
    std::set<qint64> hours, days;
    auto changed = [&](qint64 start) {
        if (start >= 0) {
            hours.insert(start / 3600);
            days.insert(start / 86400);
        }
    };
    for (const auto &[record, v] : want) {
        const auto it = have.find(record);
        if (it == have.end() || it->second != v)
            changed(SetRowVerdict(logId, record, v.first, v.second, false));
    }
    for (const auto &[record, v] : have)
        if (!want.count(record))
            changed(SetRowVerdict(logId, record, QString(), QString(), false));
    if (hours.empty())
        return;
    QString station;
    {
        TSql q(FDb, pg, "SELECT station FROM logs WHERE id = ?");
        q.Bind(0, logId).Exec();
        if (q.Next())
            station = q.Text(0);
        q.Finish();
    }
    for (const qint64 hour : hours)
        Recount(station, hour * 3600, hour * 3600, false);
    for (const qint64 day : days)
        RecountDays(station, day * 24, day * 24);
}

bool TCatalog::SetVerdict(const QString &file, qint64 record, qint64 line, TVerdict verdict, const QString &species,
                          QString &error)
{
    const QString path = QFileInfo(file).canonicalFilePath();
    return Transaction(
        [&] {
            qint64 logId = -1, rowLine = -1;
            {
                TSql q(FDb, FTarget.Postgres,
                       "SELECT l.id, e.line FROM logs l JOIN log_events e ON e.log_id = l.id AND e.record = ? "
                       "WHERE l.path = ?");
                q.Bind(0, record).Bind(1, path).Exec();
                if (q.Next()) {
                    logId = q.Int(0);
                    rowLine = q.Int(1);
                }
                q.Finish();
            }
            if (logId < 0 || rowLine != line)
                return; // not catalogued, or the catalog holds an older state of the log
            SetRowVerdict(logId, record, VerdictText(verdict), species);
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

bool TCatalog::Counts(TCountPeriod period, bool verified, const QString &station,
                      const std::function<void(const QString &, qint64, const std::array<TCountCell, 4> &)> &sink,
                      QString &error)
{
    try {
        // The table's own order, the figures of a period and channel packed into three
        // numbers: far fewer values to fetch than seven columns. PostgreSQL: every station
        // in one statement without values, one round trip; SQLite: a station at a time,
        // which spares turning its name into text for each row.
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
            QStringLiteral("SELECT %5%1 * 8 + channel, %2 + %3 * 4294967296, events + dummies * 4294967296 FROM %4%6 "
                           "ORDER BY %5%1, channel")
                .arg(byDay ? QLatin1String("day_key") : QLatin1String("hour_key"),
                     verified ? QLatin1String("vup") : QLatin1String("up"),
                     verified ? QLatin1String("vdown") : QLatin1String("down"),
                     byDay ? QLatin1String("counts_daily") : QLatin1String("counts_hourly"),
                     inOne ? QLatin1String("station, ") : QLatin1String(""),
                     inOne ? QLatin1String("") : QLatin1String(" WHERE station = ?"));
        std::unique_ptr<TSql> query(inOne ? new TSql(FDb, pg, sql, TUnprepared()) : new TSql(FDb, pg, sql));
        const int first = inOne ? 1 : 0;
        QString current;
        qint64 key = 0;
        bool any = false;
        std::array<TCountCell, 4> cells{};
        auto read = [&](TSql &q) {
            while (q.Next()) {
                const qint64 k = q.Int(first);
                const int ch = int(k & 7);
                const qint64 p = k >> 3;
                if (inOne) {
                    const QString st = q.Text(0);
                    if (st != current) {
                        if (any)
                            sink(current, key, cells);
                        cells = {};
                        current = st;
                        any = false;
                    }
                }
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
                    continue;
                const qint64 a = q.Int(first + 1), b = q.Int(first + 2);
                TCountCell &c = cells[size_t(ch - 1)];
                c.Up = int(a & 0xFFFFFFFF);
                c.Down = int(a >> 32);
                c.Events = int(b & 0xFFFFFFFF);
                c.Dummies = int(b >> 32);
            }
            if (any)
                sink(current, key, cells);
            any = false;
            cells = {};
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
    QString sql = QStringLiteral(
        "SELECT e.station, l.path, e.record, e.line, e.start_s, e.channel, e.direction, e.kind, e.finished, e.samples, "
        "e.peak_abs, e.event_verdict, e.event_species FROM log_events e JOIN logs l ON l.id = e.log_id WHERE "
        "e.canonical = 1");
    QVariantList values;
    if (!f.Station.isNull()) {
        sql += QStringLiteral(" AND e.station = ?");
        values << f.Station;
    }
    if (f.Channel > 0) {
        sql += QStringLiteral(" AND e.channel = ?");
        values << f.Channel;
    }
    if (f.Direction) {
        sql += QStringLiteral(" AND e.direction = ?");
        values << int(f.Direction);
    }
    if (f.Kind >= 0) {
        sql += QStringLiteral(" AND e.kind = ?");
        values << f.Kind;
    }
    if (f.From >= 0) {
        sql += QStringLiteral(" AND e.start_s >= ?");
        values << f.From;
    }
    if (f.To >= 0) {
        sql += QStringLiteral(" AND e.start_s <= ?");
        values << f.To;
    }
    if (f.Unreviewed)
        sql += QStringLiteral(" AND e.event_verdict = ''");
    sql += QStringLiteral(" ORDER BY e.station, e.start_s, e.channel, l.path, e.record");
    if (f.Limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        values << f.Limit;
    }
    try {
        TSql q(FDb, FTarget.Postgres, sql);
        for (int i = 0; i < values.size(); ++i)
            q.Bind(i, values[i]);
        q.Exec();
        TEventRow r;
        while (q.Next()) {
            r.Station = q.Text(0);
            r.Log = q.Text(1);
            r.Record = q.Int(2);
            r.Line = q.Int(3);
            r.StartSeconds = q.Int(4);
            r.Channel = int(q.Int(5));
            r.Direction = static_cast<unsigned char>(q.Int(6));
            r.Kind = TEventKind(q.Int(7));
            r.Finished = q.Int(8) != 0;
            r.Samples = int(q.Int(9));
            r.PeakAbs = q.Null(10) ? -1 : int(q.Int(10));
            r.Verdict = q.Text(11);
            r.Species = q.Text(12);
            sink(r);
        }
        q.Finish();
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
               "SELECT l.path, l.station, l.records, l.bytes_indexed, MIN(e.start_s), MAX(e.start_s) FROM logs l "
               "LEFT JOIN log_events e ON e.log_id = l.id GROUP BY l.id, l.path, l.station, l.records, "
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
