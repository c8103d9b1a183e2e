// The settings of each station, kept in a table a person may read.
#include "CatalogSql.h"

using namespace CatalogImpl;

bool TCatalog::StationSetting(const QString &station, const QString &key, QString &value, QString &error)
{
    value = QString();
    try {
        TSql q(FDb, FTarget.Postgres, "SELECT value FROM station_settings WHERE station = ? AND key = ?");
        q.Bind(0, station).Bind(1, key).Exec();
        if (q.Next())
            value = q.Text(0);
        q.Finish();
    } catch (const Exception &e) {
        error = Scrub(e.Message());
        return false;
    }
    return true;
}

bool TCatalog::SetStationSetting(const QString &station, const QString &key, const QString &value, QString &error)
{
    return Transaction(
        [&] {
            const bool pg = FTarget.Postgres;
            TSql(FDb, pg, "DELETE FROM station_settings WHERE station = ? AND key = ?").Bind(0, station).Bind(1, key).Exec();
            if (!value.isEmpty())
                TSql(FDb, pg, "INSERT INTO station_settings (station, key, value) VALUES (?, ?, ?)")
                    .Bind(0, station)
                    .Bind(1, key)
                    .Bind(2, value)
                    .Exec();
        },
        error);
}

bool TCatalog::StationSettings(const std::function<void(const QString &, const QString &, const QString &)> &sink,
                               QString &error)
{
    try {
        TSql q(FDb, FTarget.Postgres, "SELECT station, key, value FROM station_settings ORDER BY station, key");
        q.Exec();
        while (q.Next())
            sink(q.Text(0), q.Text(1), q.Text(2));
        q.Finish();
    } catch (const Exception &e) {
        error = Scrub(e.Message());
        return false;
    }
    return true;
}
