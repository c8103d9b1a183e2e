// Statements, kept statements and transactions; the stored blocks of events and their
// verdicts read back.
#include "CatalogSql.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>

using namespace CatalogImpl;

namespace CatalogImpl {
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

void Plain(QSqlDatabase &db, bool postgres, const char *sql)
{
    QSqlQuery q(db);
    if (!q.exec(QString::fromLatin1(sql))) {
        const QSqlError e = q.lastError();
        throw ESqlError(e.text(), Retryable(e, postgres));
    }
}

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
} // namespace CatalogImpl

namespace {
std::atomic<int> gConnections{0};
} // namespace

QString TCatalog::Scrub(const QString &text) const
{
    if (FTarget.Password.isEmpty())
        return text;
    QString s = text;
    s.replace(FTarget.Password, QStringLiteral("***"));
    return s;
}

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

TCatalogSql &TCatalog::Kept(const QString &sql)
{
    return FKept->Get(FDb, FTarget.Postgres, sql);
}
