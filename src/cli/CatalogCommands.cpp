#include "Commands.h"
#include "ModuleHost.h"

#include "catalog/Catalog.h"
#include "eventlog/RecordFormat.h"
#include "eventlog/SizeClasses.h"
#include "platform/Messages.h"

#include <QByteArray>
#include <charconv>
#include <cstring>

namespace {
const char kUsage[] = "catalog add DB FILE... [--station NAME] | counts DB [--by day|hour] [--verified | "
                      "--suggested [--min-confidence P]] [--station NAME] | events DB [filters] | logs DB | sizes DB [--station NAME] [--bounds LIST] "
                      "[--by day|season] [--verified] [--of signal|peak] | settings DB [--station NAME KEY=VALUE...] | "
                      "suggest DB [--station NAME]";

// A CSV field: quoted when it holds a comma, a quote or a line end.
void Field(QByteArray &out, const QString &text)
{
    const QByteArray b = text.toUtf8();
    if (!b.contains(',') && !b.contains('"') && !b.contains('\n') && !b.contains('\r')) {
        out += b;
        return;
    }
    out += '"';
    for (char c : b) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void Number(QByteArray &out, qint64 v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, qsizetype(r.ptr - buf));
}

void Chunk(QByteArray &out, bool last = false)
{
    if (last || out.size() >= (1 << 20)) {
        Out(out);
        out.clear();
    }
}

// The end of a listing: what is left written; 1 with the catalog's error when it failed.
int FinishListing(QByteArray &out, bool ok, const QString &error)
{
    Chunk(out, true);
    if (ok)
        return 0;
    Err(QStringLiteral("varlune-cli: ") + error);
    return 1;
}

// The value after option i, or a usage error.
bool TakeValue(const QStringList &args, int &i, QString &value)
{
    if (i + 1 >= args.size())
        return false;
    value = args[++i];
    return true;
}

// The verbs that only read never make a catalog: a mistyped name is an error, not a new
// empty catalog that answers with nothing.
bool OpenCatalog(TCatalog &catalog, const QString &db, bool create = false)
{
    QString error;
    if (catalog.Open(db, error, create ? TCatalog::TOpenMode::Create : TCatalog::TOpenMode::Existing))
        return true;
    Err(QStringLiteral("varlune-cli: ") + error);
    return false;
}

// The one DB a verb takes, opened; false with the exit status (2: not one DB) when not.
bool OpenTheCatalog(const char *verb, const QStringList &positional, TCatalog &catalog, int &status)
{
    if (positional.size() != 1) {
        status = UsageError(QStringLiteral("catalog %1 takes one DB").arg(QLatin1String(verb)));
        return false;
    }
    status = 1;
    return OpenCatalog(catalog, positional[0]);
}

int CatalogAdd(const QStringList &args)
{
    QString station;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--station")) {
            if (!TakeValue(args, i, station) || station.isEmpty())
                return UsageError(QStringLiteral("--station needs a name"));
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return UsageError(QStringLiteral("catalog add takes DB FILE... [--station NAME], not '%1'").arg(args[i]));
        } else {
            positional << args[i];
        }
    }
    if (positional.size() < 2)
        return UsageError(QStringLiteral("catalog add takes DB FILE... [--station NAME]"));
    TCatalog catalog;
    if (!OpenCatalog(catalog, positional[0], true))
        return 1;
    bool allAdded = true;
    for (int i = 1; i < positional.size(); ++i) {
        TCatalog::TAddResult r;
        QString error;
        const bool added = catalog.AddLog(positional[i], station, r, error);
        for (const QString &w : CappedWarnings(r.Warnings))
            Err(positional[i] + QStringLiteral(": ") + w);
        if (!added) {
            Err(QStringLiteral("varlune-cli: %1: %2").arg(positional[i], error));
            allAdded = false;
            continue;
        }
        if (r.BytesRead == 0 && !r.Whole)
            Out(QStringLiteral("%1: station %2, %3 records; unchanged since it was last added\n")
                    .arg(r.Path, r.Station)
                    .arg(r.Records));
        else
            Out(QStringLiteral("%1: station %2, %3 records; %4 read from byte %5 (%6 bytes)%7\n")
                    .arg(r.Path, r.Station)
                    .arg(r.Records)
                    .arg(r.NewRecords)
                    .arg(r.FromOffset)
                    .arg(r.BytesRead)
                    .arg(r.Whole ? QStringLiteral(", indexed whole") : QString()));
    }
    return allAdded ? 0 : 1;
}

// Writes counts' rows, a period's four channels at a time.
struct TCountsWriter {
    TCountPeriod Period = TCountPeriod::Day;
    QByteArray Out{"period,station,channel,up,down,net,events,dummies\n"};
    QString LastStation;
    QByteArray StationField;
    // The text of a day is made once for its 24 hours.
    qint64 TextDay = 0;
    QByteArray Day;

    void Add(const QString &st, qint64 key, const std::array<TCountCell, 4> &cells)
    {
        if (st != LastStation || StationField.isEmpty()) {
            LastStation = st;
            StationField.clear();
            Field(StationField, st);
        }
        const bool byHour = Period == TCountPeriod::Hour;
        const qint64 d = !byHour ? key : (key >= 0 ? key / 24 : -((-key + 23) / 24));
        if (Day.isEmpty() || d != TextDay) {
            Day = TEventCounts::PeriodText(d, TCountPeriod::Day).toLatin1();
            TextDay = d;
        }
        const int h = int(key - d * 24);
        const char hour[] = {' ', char('0' + h / 10), char('0' + h % 10), ':', '0', '0'};
        for (int ch = 1; ch <= 4; ++ch) {
            const TCountCell &c = cells[size_t(ch - 1)];
            Out += Day;
            if (byHour)
                Out.append(hour, qsizetype(sizeof hour));
            Out += ',';
            Out += StationField;
            Out += ',';
            Out += char('0' + ch);
            for (const int v : {c.Up, c.Down, c.Net(), c.Events, c.Dummies}) {
                Out += ',';
                Number(Out, v);
            }
            Out += '\n';
        }
        Chunk(Out);
    }
};

// The fish of an event for counts --suggested: +1 up, -1 down, 0 none.
int SuggestedFish(const TCatalog::TEventRow &r, double minConfidence)
{
    const QString &v = r.Verdict == QLatin1String("unsure") ? QString() : r.Verdict;
    const QString &call = !v.isEmpty() ? v : r.Confidence >= minConfidence ? r.Suggestion : QString();
    if (call == QLatin1String("up"))
        return 1;
    if (call == QLatin1String("down"))
        return -1;
    if (!call.isEmpty())
        return 0;
    return r.Kind == TEventKind::Fish ? (r.Direction == 'D' ? -1 : 1) : 0; // as catalog counts calls it
}

// counts --suggested: from every event of the catalog (each once), the stored suggestions
// standing in for the verdicts not given.
bool SuggestedCounts(TCatalog &catalog, const QString &station, double minConfidence, TCountsWriter &w,
                     QString &error)
{
    TCatalog::TEventFilter f;
    f.Station = station;
    const qint64 span = w.Period == TCountPeriod::Day ? 86400 : 3600;
    QString current;
    std::map<qint64, std::array<TCountCell, 4>> periods;
    auto flush = [&] {
        if (periods.empty())
            return;
        const qint64 first = periods.begin()->first, last = periods.rbegin()->first;
        for (qint64 k = first; k <= last; ++k) {
            const auto it = periods.find(k);
            w.Add(current, k, it == periods.end() ? std::array<TCountCell, 4>{} : it->second);
        }
        periods.clear();
    };
    const bool ok = catalog.Events(
        f,
        [&](const TCatalog::TEventRow &r) {
            if (r.Station != current) {
                flush();
                current = r.Station;
            }
            const qint64 key = r.StartSeconds >= 0 ? r.StartSeconds / span : -((-r.StartSeconds + span - 1) / span);
            std::array<TCountCell, 4> &cells = periods[key];
            if (r.Channel < 1 || r.Channel > 4)
                return;
            TCountCell &c = cells[size_t(r.Channel - 1)];
            const int fish = SuggestedFish(r, minConfidence);
            c.Up += fish > 0;
            c.Down += fish < 0;
            c.Events += r.Kind == TEventKind::Event;
            c.Dummies += r.Kind == TEventKind::Dummy;
        },
        error);
    flush();
    return ok;
}

int CatalogCounts(const QStringList &args)
{
    static const char usage[] =
        "catalog counts takes DB [--by day|hour] [--verified | --suggested [--min-confidence P]] [--station NAME]";
    QStringList positional;
    TCountsWriter w;
    bool verified = false, suggested = false;
    double minConfidence = 0.9;
    QString station, minText;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        QString v;
        if (a == QLatin1String("--by")) {
            if (!TakeValue(args, i, v) || (v != QLatin1String("day") && v != QLatin1String("hour")))
                return UsageError(QStringLiteral("--by takes day or hour"));
            w.Period = v == QLatin1String("day") ? TCountPeriod::Day : TCountPeriod::Hour;
        } else if (a == QLatin1String("--verified")) {
            verified = true;
        } else if (a == QLatin1String("--suggested")) {
            suggested = true;
        } else if (a == QLatin1String("--min-confidence")) {
            bool ok = false;
            if (TakeValue(args, i, minText))
                minConfidence = minText.toDouble(&ok);
            if (!ok || !(minConfidence >= 0 && minConfidence <= 1))
                return UsageError(QStringLiteral("--min-confidence takes a number from 0 to 1"));
        } else if (a == QLatin1String("--station")) {
            if (!TakeValue(args, i, station))
                return UsageError(QStringLiteral("--station needs a name"));
        } else if (a.startsWith(QLatin1String("--"))) {
            return UsageError(QStringLiteral("%1, not '%2'").arg(QLatin1String(usage), a));
        } else {
            positional << a;
        }
    }
    if (positional.size() != 1)
        return UsageError(QStringLiteral("catalog counts takes one DB"));
    if (verified && suggested)
        return UsageError(QStringLiteral("catalog counts takes --verified or --suggested, not both"));
    if (!minText.isNull() && !suggested)
        return UsageError(QStringLiteral("--min-confidence goes with --suggested"));
    TCatalog catalog;
    if (!OpenCatalog(catalog, positional[0]))
        return 1;
    QString error;
    const bool ok = suggested ? SuggestedCounts(catalog, station, minConfidence, w, error)
                              : catalog.Counts(
                                    w.Period, verified, station,
                                    [&](const QString &st, qint64 key, const std::array<TCountCell, 4> &cells) {
                                        w.Add(st, key, cells);
                                    },
                                    error);
    return FinishListing(w.Out, ok, error);
}

void Seconds(QByteArray &out, qint64 samples)
{
    char text[24];
    out.append(text, FormatSampleSecondsTo(text, samples));
}

int CatalogEvents(const QStringList &args)
{
    QStringList positional;
    TCatalog::TEventFilter f;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        QString v;
        const bool takesValue = a == QLatin1String("--station") || a == QLatin1String("--channel")
                                || a == QLatin1String("--direction") || a == QLatin1String("--kind")
                                || a == QLatin1String("--from") || a == QLatin1String("--to");
        if (takesValue && !TakeValue(args, i, v))
            return UsageError(QStringLiteral("%1 needs a value").arg(a));
        if (a == QLatin1String("--station")) {
            f.Station = v;
        } else if (a == QLatin1String("--channel")) {
            bool ok = false;
            f.Channel = v.toInt(&ok);
            if (!ok || f.Channel < 1 || f.Channel > 4)
                return UsageError(QStringLiteral("--channel takes 1 to 4, not '%1'").arg(v));
        } else if (a == QLatin1String("--direction")) {
            if (v == QLatin1String("up"))
                f.Direction = 'U';
            else if (v == QLatin1String("down"))
                f.Direction = 'D';
            else
                return UsageError(QStringLiteral("--direction takes up or down, not '%1'").arg(v));
        } else if (a == QLatin1String("--kind")) {
            if (v == QLatin1String("fish"))
                f.Kind = int(TEventKind::Fish);
            else if (v == QLatin1String("event"))
                f.Kind = int(TEventKind::Event);
            else if (v == QLatin1String("dummy"))
                f.Kind = int(TEventKind::Dummy);
            else
                return UsageError(QStringLiteral("--kind takes fish, event or dummy, not '%1'").arg(v));
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            qint64 s = 0;
            if (!ParseCatalogTime(v, s))
                return UsageError(QStringLiteral("%1 takes a time as YYYY-MM-DD HH:MM:SS, not '%2'").arg(a, v));
            (a == QLatin1String("--from") ? f.From : f.To) = s;
        } else if (a == QLatin1String("--unreviewed")) {
            f.Unreviewed = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            return UsageError(QStringLiteral("catalog events does not take '%1'").arg(a));
        } else {
            positional << a;
        }
    }
    TCatalog catalog;
    if (int status = 0; !OpenTheCatalog("events", positional, catalog, status))
        return status;
    QByteArray out("station,log,record,line,start,channel,direction,kind,finished,samples,duration_s,peak_abs,"
                   "verdict,species,conductivity,signal_size,ghost_of,suggestion,confidence\n");
    QString error;
    const bool ok = catalog.Events(
        f,
        [&](const TCatalog::TEventRow &r) {
            Field(out, r.Station);
            out += ',';
            Field(out, r.Log);
            out += ',' + QByteArray::number(r.Record) + ',' + QByteArray::number(r.Line) + ',';
            out += IsoDateTimeText(r.StartSeconds).toLatin1();
            out += ',';
            out += char('0' + r.Channel);
            out += ',';
            out += DirectionName(char(r.Direction));
            out += ',';
            out += KindText(r.Kind).toLatin1();
            out += r.Finished ? ",1," : ",0,";
            // A trace that cannot be read to its end has no figures, as in features.
            if (r.Samples >= 0) {
                out += QByteArray::number(r.Samples);
                out += ',';
                Seconds(out, r.Samples);
            } else {
                out += ',';
            }
            out += ',';
            if (r.PeakAbs >= 0)
                out += QByteArray::number(r.PeakAbs);
            out += ',';
            Field(out, r.Verdict);
            out += ',';
            Field(out, r.Species);
            out += ',';
            if (r.Conductivity != RecordFormat::NoNumber)
                out += QByteArray::number(r.Conductivity);
            out += ',';
            if (r.Signal != RecordFormat::NoNumber)
                out += QByteArray::number(r.Signal);
            out += ',';
            if (r.GhostOf > 0)
                out += QByteArray::number(r.GhostOf);
            out += ',';
            out += r.Suggestion.toLatin1();
            out += ',';
            if (r.Confidence >= 0)
                out += QByteArray::number(r.Confidence, 'f', 3);
            out += '\n';
            Chunk(out);
        },
        error);
    return FinishListing(out, ok, error);
}

int CatalogLogs(const QStringList &args)
{
    TCatalog catalog;
    if (int status = 0;
        !OpenTheCatalog("logs", args.size() == 1 && args[0].startsWith(QLatin1String("--")) ? QStringList() : args,
                        catalog, status))
        return status;
    QByteArray out("log,station,events,first,last,bytes_indexed\n");
    QString error;
    const bool ok = catalog.Logs(
        [&](const TCatalog::TLogRow &r) {
            Field(out, r.Path);
            out += ',';
            Field(out, r.Station);
            out += ',' + QByteArray::number(r.Records) + ',';
            if (r.First >= 0)
                out += IsoDateTimeText(r.First).toLatin1();
            out += ',';
            if (r.Last >= 0)
                out += IsoDateTimeText(r.Last).toLatin1();
            out += ',' + QByteArray::number(r.BytesIndexed) + '\n';
            Chunk(out);
        },
        error);
    return FinishListing(out, ok, error);
}
// The station's own size.bounds, else the default.
bool StationBounds(TCatalog &catalog, const QString &station, TSizeBounds &bounds, QString &error)
{
    QString text;
    if (!catalog.StationSetting(station, QStringLiteral("size.bounds"), text, error))
        return false;
    bounds = TSizeBounds();
    if (!text.isNull() && !TSizeBounds::Parse(text, bounds, error)) {
        error = QStringLiteral("station %1: size.bounds: %2").arg(station, error);
        return false;
    }
    return true;
}

int CatalogSizes(const QStringList &args)
{
    TSizeOptions o;
    QStringList plain;
    QString error, station;
    QStringList rest = args;
    const qsizetype at = rest.indexOf(QStringLiteral("--station"));
    if (at >= 0) {
        if (at + 1 >= rest.size())
            return UsageError(QStringLiteral("--station needs a name"));
        station = rest[at + 1];
        rest.remove(at, 2);
    }
    if (!ParseSizeOptions(rest, o, plain, error))
        return UsageError(error);
    TCatalog catalog;
    if (int status = 0; !OpenTheCatalog("sizes", plain, catalog, status))
        return status;
    QStringList stations;
    if (!station.isNull())
        stations << station;
    else if (!catalog.Stations(stations, error)) {
        Err(QStringLiteral("varlune-cli: ") + error);
        return 1;
    }
    QByteArray out("period,station,channel,class,up,down,net\n");
    for (const QString &st : stations) {
        TSizeBounds bounds = o.Bounds;
        if (!o.BoundsGiven && !StationBounds(catalog, st, bounds, error)) {
            Err(QStringLiteral("varlune-cli: ") + error);
            return 1;
        }
        TSizeCounts sizes(bounds, o.Period);
        TCatalog::TEventFilter f;
        f.Station = st;
        const bool ok = catalog.Events(
            f,
            [&](const TCatalog::TEventRow &r) {
                TVerdict v = TVerdict::None;
                if (o.Verified)
                    ParseVerdict(r.Verdict, v);
                const int size = o.Of == TSizeOf::Signal ? r.Signal
                                 : r.PeakAbs >= 0        ? r.PeakAbs
                                                         : RecordFormat::NoNumber;
                sizes.Add(r.StartSeconds, r.Channel, TEventCounts::FishCall(r.Kind, r.Direction, v), size);
            },
            error);
        if (!ok) {
            Err(QStringLiteral("varlune-cli: ") + error);
            return 1;
        }
        QByteArray prefix;
        Field(prefix, st);
        prefix += ',';
        sizes.WriteCsv(
            [&](const QByteArray &b) {
                out += b;
                Chunk(out);
            },
            prefix);
    }
    Chunk(out, true);
    return 0;
}

// Lists every station's settings, or sets those given (an empty value takes one away).
int CatalogSettings(const QStringList &args)
{
    QStringList plain;
    QString station;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--station")) {
            if (!TakeValue(args, i, station))
                return UsageError(QStringLiteral("--station needs a name"));
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return UsageError(QStringLiteral("catalog settings does not take '%1'").arg(args[i]));
        } else {
            plain << args[i];
        }
    }
    if (plain.isEmpty())
        return UsageError(QStringLiteral("catalog settings takes DB [--station NAME KEY=VALUE...]"));
    const QStringList sets = plain.mid(1);
    if (!sets.isEmpty() && station.isEmpty())
        return UsageError(QStringLiteral("catalog settings needs --station NAME to set anything"));
    for (const QString &s : sets) {
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return UsageError(QStringLiteral("a setting is KEY=VALUE, not '%1'").arg(s));
        const QString key = s.left(eq).trimmed(), value = s.mid(eq + 1).trimmed();
        if (key != QLatin1String("size.bounds"))
            return UsageError(QStringLiteral("the settings are size.bounds, not '%1'").arg(key));
        TSizeBounds b;
        QString error;
        if (!value.isEmpty() && !TSizeBounds::Parse(value, b, error))
            return UsageError(error);
    }
    TCatalog catalog;
    if (!OpenCatalog(catalog, plain[0], true)) // settings may be written
        return 1;
    QString error;
    for (const QString &s : sets) {
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        if (!catalog.SetStationSetting(station, s.left(eq).trimmed(), s.mid(eq + 1).trimmed(), error)) {
            Err(QStringLiteral("varlune-cli: ") + error);
            return 1;
        }
    }
    QByteArray out("station,key,value\n");
    const bool ok = catalog.StationSettings(
        [&](const QString &st, const QString &key, const QString &value) {
            Field(out, st);
            out += ',';
            Field(out, key);
            out += ',';
            Field(out, value);
            out += '\n';
        },
        error);
    Chunk(out, true);
    if (!ok) {
        Err(QStringLiteral("varlune-cli: ") + error);
        return 1;
    }
    return 0;
}
} // namespace

namespace {
int RunCatalog(const QStringList &args)
{
    if (args.isEmpty())
        return UsageError(QStringLiteral("catalog takes add, counts, events, logs, sizes, settings or suggest"));
    const QString sub = args[0];
    const QStringList rest = args.mid(1);
    if (sub == QLatin1String("add"))
        return CatalogAdd(rest);
    if (sub == QLatin1String("counts"))
        return CatalogCounts(rest);
    if (sub == QLatin1String("events"))
        return CatalogEvents(rest);
    if (sub == QLatin1String("logs"))
        return CatalogLogs(rest);
    if (sub == QLatin1String("sizes"))
        return CatalogSizes(rest);
    if (sub == QLatin1String("settings"))
        return CatalogSettings(rest);
    return UsageError(QStringLiteral("%1, not '%2'").arg(QLatin1String(kUsage), sub));
}
int CatalogVerdict(const QStringList &args)
{
    const QString db = qEnvironmentVariable("VARLUNE_CATALOG");
    if (args.size() != 3)
        return UsageError(QStringLiteral("catalog-verdict takes FILE RECNO LINE"));
    TCatalog catalog;
    QString error;
    if (catalog.Open(db, error) && catalog.SyncRecord(args[0], args[1].toLongLong(), args[2].toLongLong(), error))
        return 0;
    Err(QStringLiteral("varlune-cli: the verdict is saved in %1, but the catalog %2 was not updated (catalog add "
                       "brings it in): %3")
            .arg(TReviewFile::PathFor(args[0]), catalog.Target().Display(), error));
    return 1;
}
} // namespace

extern "C" Q_DECL_EXPORT int VarluneCliCatalog(const char *verb, const QStringList *args, const TModuleHost *host)
{
    return RunModuleVerb("catalog", verb, args, host, {{"catalog", RunCatalog}, {"catalog-verdict", CatalogVerdict}});
}
