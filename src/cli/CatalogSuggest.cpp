// Suggested verdicts of a season catalog: learned per station from its verdicts.
#include "CatalogSuggest.h"
#include "Commands.h"

#include "catalog/Catalog.h"
#include "platform/Exception.h"
#include "suggest/ShapedLog.h"

#include <map>

namespace {
bool OpenExisting(TCatalog &catalog, const QString &db)
{
    QString error;
    if (catalog.Open(db, error, TCatalog::TOpenMode::Existing))
        return true;
    Err(QStringLiteral("varlune-cli: ") + error);
    return false;
}

bool Said(bool ok, const QString &error)
{
    if (!ok)
        Err(QStringLiteral("varlune-cli: ") + error);
    return ok;
}

// A station's logs with their shapes, and the verdicts the catalog holds for them.
struct TStationShapes {
    std::vector<TCatalog::TStationLog> Logs;
    std::vector<TShapedLog> Shaped; // by log
    std::vector<TTrainingRow> Rows;
};

// False, said, when the catalog cannot be read; a log that cannot be read is said and
// left out (missing is set).
bool ShapeStation(TCatalog &catalog, const QString &station, TStationShapes &s, bool &missing)
{
    QString error;
    std::map<std::pair<qint64, qint64>, QString> verdicts;
    if (!Said(catalog.StationLogs(station, s.Logs, error), error)
        || !Said(catalog.StationVerdicts(station, verdicts, error), error))
        return false;
    s.Shaped.resize(s.Logs.size());
    for (size_t l = 0; l < s.Logs.size(); ++l) {
        TShapedLog &log = s.Shaped[l];
        log.Read(s.Logs[l].Path);
        if (!log.Opened || !log.Loaded) {
            Err(QStringLiteral("varlune-cli: %1: %2").arg(station, log.Failure));
            missing = true;
            if (!log.Opened)
                continue;
        }
        for (auto it = verdicts.lower_bound({s.Logs[l].Id, 1}); it != verdicts.end() && it->first.first == s.Logs[l].Id;
             ++it) {
            TVerdict v = TVerdict::None;
            const qint64 index = it->first.second - 1;
            if (index < log.Count() && ParseVerdict(it->second, v) && TVerdictModel::ClassOf(v) >= 0)
                s.Rows.push_back(TTrainingRow{log.Shapes[size_t(index)], v});
        }
    }
    return true;
}

bool StationsOf(TCatalog &catalog, const QString &station, QStringList &stations)
{
    if (!station.isNull()) {
        stations = QStringList{station};
        return true;
    }
    QString error;
    return Said(catalog.Stations(stations, error), error);
}
} // namespace

bool CatalogTrainingRows(const QString &db, const QString &station, std::vector<TTrainingRow> &rows)
{
    TCatalog catalog;
    QStringList stations;
    if (!OpenExisting(catalog, db) || !StationsOf(catalog, station, stations))
        return false;
    bool ok = true;
    for (const QString &st : stations) {
        TStationShapes s;
        bool missing = false;
        if (!ShapeStation(catalog, st, s, missing))
            return false;
        ok = ok && !missing;
        rows.insert(rows.end(), s.Rows.begin(), s.Rows.end());
    }
    return ok;
}

int CatalogSuggest(const QStringList &args)
{
    static const QString usage = QStringLiteral("catalog suggest takes DB [--station NAME]");
    QString db, station;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--station")) {
            if (++i >= args.size())
                return UsageError(QStringLiteral("--station needs a value"));
            station = args[i];
        } else if (args[i].startsWith(QLatin1String("--")) || !db.isNull()) {
            return UsageError(usage);
        } else {
            db = args[i];
        }
    }
    if (db.isNull())
        return UsageError(usage);
    TCatalog catalog;
    QStringList stations;
    if (!OpenExisting(catalog, db) || !StationsOf(catalog, station, stations))
        return 1;
    if (stations.isEmpty()) {
        Err(QStringLiteral("varlune-cli: the catalog %1 holds no logs").arg(catalog.Target().Display()));
        return 1;
    }
    int status = 0;
    QString report = QStringLiteral("station,verdicts,suggestions\n");
    for (const QString &st : stations) {
        TStationShapes s;
        bool missing = false;
        if (!ShapeStation(catalog, st, s, missing))
            return 1;
        if (missing)
            status = 1;
        std::vector<TCatalog::TSuggestionRow> stored;
        try {
            TVerdictModel model;
            model.Train(s.Rows);
            std::vector<TSuggestion> out;
            for (size_t l = 0; l < s.Logs.size(); ++l) {
                const TShapedLog &log = s.Shaped[l];
                out.resize(size_t(log.Count()));
                model.Predict(log.Shapes.data(), out.size(), out.data());
                for (size_t i = 0; i < out.size(); ++i)
                    stored.push_back(TCatalog::TSuggestionRow{s.Logs[l].Id, qint64(i) + 1, VerdictText(out[i].Verdict),
                                                              double(out[i].Confidence)});
            }
        } catch (const Exception &e) {
            // Nothing is stored for this station; those stored before stay.
            Err(QStringLiteral("varlune-cli: station %1: %2").arg(st, e.Message()));
            status = 1;
            continue;
        }
        QString error;
        if (!Said(catalog.StoreSuggestions(st, stored, error), error))
            return 1;
        QString name = st;
        if (name.contains(QLatin1Char(',')) || name.contains(QLatin1Char('"')) || name.contains(QLatin1Char('\n')))
            name = QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        report += QStringLiteral("%1,%2,%3\n").arg(name).arg(s.Rows.size()).arg(stored.size());
    }
    Out(report);
    return FinishOutput(status);
}
