#pragma once

// What the catalog's source files share: statements and their errors, the stored blocks of
// events, the keys and verdicts of events. Not for use outside src/catalog.
#include "Catalog.h"
#include "platform/Exception.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <array>
#include <map>
#include <tuple>
#include <vector>

namespace CatalogImpl {
constexpr qint64 kHeadBytes = 64 * 1024;

// A failed statement; Retry when another writer got in the way and the whole transaction
// may simply run again.
class ESqlError : public Exception {
public:
    ESqlError(const QString &message, bool retry) : Exception(message), Retry(retry) {}
    bool Retry;
};

bool Retryable(const QSqlError &e, bool postgres);
// The SHA-256 of the first bytes of path (complete: all of them were there).
QString HeadHash(const QString &path, qint64 bytes, bool &complete);
inline int Fish(TEventKind kind, unsigned char direction)
{
    return kind == TEventKind::Fish ? FishDirectionSign(char(direction)) : 0;
}

// A statement run without being prepared first: PostgreSQL then takes it in one round
// trip rather than three (prepare, execute, deallocate). Only for text without values.
struct TUnprepared {};

// The connection settings of a PostgreSQL target.
void SetUpPostgres(QSqlDatabase &db, const TCatalogTarget &t);
} // namespace CatalogImpl

// One statement; failures throw. Outside CatalogImpl because TCatalog keeps some.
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
    TCatalogSql(QSqlDatabase &db, bool postgres, const QString &sql, CatalogImpl::TUnprepared)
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
        throw CatalogImpl::ESqlError(e.text(), CatalogImpl::Retryable(e, FPostgres));
    }
    QSqlQuery FQuery;
    bool FPostgres;
    QString FUnprepared;
};

namespace CatalogImpl {
using TSql = TCatalogSql;

// A statement without values, not prepared: PostgreSQL prepares no transaction control or DDL.
void Plain(QSqlDatabase &db, bool postgres, const char *sql);
// The daily counts from the hourly ones, hours and all (in any order: readers sort them),
// up to the statement's WHERE and GROUP BY.
QString FillDays(bool postgres);

// Events per stored block: large enough that rows cost little, small enough that a
// verdict's recount reads little.
constexpr size_t kBlockEvents = 16384;

// The key under which events of several logs are one event.
using TEventKey = std::tuple<qint64, int, int, int, int, int>; // start, channel, direction, kind, samples, nth
inline TEventKey KeyOf(const TStoredEvent &e)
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

// The events of a stored block; throws EDamaged when they cannot be read.
void DecodeBlock(const QVariant &body, qint64 logId, qint64 firstRecord, qint64 count,
                 std::vector<TStoredEvent> &events);
// Writes one block of a log's events (consecutive records).
void InsertBlock(TSql &insert, qint64 logId, const QString &station, const std::vector<TStoredEvent> &events);
inline constexpr char kInsertBlock[] =
    "INSERT INTO event_blocks (log_id, first_record, station, lo_s, hi_s, events, body) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

// Counts e in the cell of its hour: up, down, verified up, verified down, events, dummies.
inline void CountEvent(std::array<qint64, 6> &c, const TStoredEvent &e, int fish, int vfish)
{
    c[0] += fish > 0;
    c[1] += fish < 0;
    c[2] += vfish > 0;
    c[3] += vfish < 0;
    c[4] += e.Kind == TEventKind::Event;
    c[5] += e.Kind == TEventKind::Dummy;
}

// The counted verdict and species of an event: the latest given in any log that holds it.
struct TEventVerdict {
    QString Verdict, Species;
    qint64 VerdictSeq = -1, SpeciesSeq = -1;
};
using TVerdictMap = std::map<TEventKey, TEventVerdict>;

inline int VerifiedFish(const TStoredEvent &e, const TEventVerdict *v)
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

// The verdicts given to station's events that start in [lo, hi], by event.
TVerdictMap LoadVerdicts(TSql &q, const QString &station, qint64 lo, qint64 hi);
inline constexpr char kVerdictsOf[] = "SELECT start_s, channel, direction, kind, samples, nth, verdict, species, "
                                      "verdict_seq FROM verdicts WHERE station = ? AND start_s >= ? AND start_s <= ?";
} // namespace CatalogImpl

// Blocks of one log looked up one record at a time, the last one read kept.
struct TCatalog::TBlockCursor {
    qint64 LogId = -1, First = 0;
    QString Station;
    std::vector<TStoredEvent> Events;
};
