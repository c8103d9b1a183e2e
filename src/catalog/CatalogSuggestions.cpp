// Suggested verdicts: what catalog suggest learns from and what it stores.
#include "CatalogSql.h"

#include <cmath>

using namespace CatalogImpl;

bool TCatalog::StationLogs(const QString &station, std::vector<TStationLog> &logs, QString &error)
{
    logs.clear();
    try {
        TSql q(FDb, FTarget.Postgres, "SELECT id, path FROM logs WHERE station = ? ORDER BY path");
        q.Bind(0, station).Exec();
        while (q.Next())
            logs.push_back(TStationLog{q.Int(0), q.Text(1)});
        q.Finish();
    } catch (const Exception &e) {
        error = Scrub(e.Message());
        return false;
    }
    return true;
}

bool TCatalog::StationVerdicts(const QString &station, std::map<std::pair<qint64, qint64>, QString> &verdicts,
                               QString &error)
{
    verdicts.clear();
    try {
        TSql q(FDb, FTarget.Postgres,
               "SELECT log_id, record, verdict FROM verdicts WHERE station = ? AND verdict IN ('up', 'down', "
               "'not-fish')");
        q.Bind(0, station).Exec();
        while (q.Next())
            verdicts[{q.Int(0), q.Int(1)}] = q.Text(2);
        q.Finish();
    } catch (const Exception &e) {
        error = Scrub(e.Message());
        return false;
    }
    return true;
}

bool TCatalog::StoreSuggestions(const QString &station, const std::vector<TSuggestionRow> &rows, QString &error)
{
    return Transaction(
        [&] {
            const bool pg = FTarget.Postgres;
            TSql(FDb, pg, "DELETE FROM suggestions WHERE station = ?").Bind(0, station).Exec();
            TSql insert(
                FDb, pg,
                "INSERT INTO suggestions (log_id, record, station, suggestion, permille) VALUES (?, ?, ?, ?, ?)");
            for (const TSuggestionRow &r : rows)
                insert.Bind(0, r.LogId)
                    .Bind(1, r.Record)
                    .Bind(2, station)
                    .Bind(3, r.Suggestion)
                    .Bind(4, qint64(std::lround(r.Confidence * 1000)))
                    .Exec();
        },
        error);
}

std::map<std::pair<qint64, qint64>, std::pair<QString, double>> TCatalog::LoadSuggestions(const QString &station)
{
    std::map<std::pair<qint64, qint64>, std::pair<QString, double>> out;
    TSql q(FDb, FTarget.Postgres, "SELECT log_id, record, suggestion, permille FROM suggestions WHERE station = ?");
    q.Bind(0, station).Exec();
    while (q.Next())
        out[{q.Int(0), q.Int(1)}] = {q.Text(2), double(q.Int(3)) / 1000};
    q.Finish();
    return out;
}
