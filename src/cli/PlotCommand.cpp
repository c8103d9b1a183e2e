#include "Commands.h"
#include "ModuleHost.h"

#include "catalog/Catalog.h"
#include "platform/Exception.h"
#include "platform/Messages.h"
#include "platform/OutputFile.h"
#include "plots/PlotCatalog.h"
#include "plots/PlotChart.h"
#include "review/ReviewQueue.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <memory>

namespace {
const char kUsage[] = "plot takes KIND (FILE | --catalog DB [--station NAME]) OUT.png|.svg|.pdf [--from T] [--to T] "
                      "[--channel N[,N]] [--verified] [--size WxH] [--csv OUT.csv]; KIND is daily, diel, "
                      "signal-date, signal-hour, signal-hist or conductivity";

// Charts are widgets: a (headless unless told otherwise) application of its own.
std::unique_ptr<QApplication> StartCharts()
{
    PrepareHeadlessGui();
    static int argc = 1;
    static char name[] = "varlune-cli";
    static char *argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

int RunPlot(const QStringList &args)
{
    QStringList plain;
    QString catalog, station, csv;
    QSize size = DefaultPlotSize;
    TPlotFilter filter;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--verified")) {
            filter.Verified = true;
            continue;
        }
        if (!a.startsWith(QLatin1String("--"))) {
            plain << a;
            continue;
        }
        if (a != QLatin1String("--catalog") && a != QLatin1String("--station") && a != QLatin1String("--from")
            && a != QLatin1String("--to") && a != QLatin1String("--channel") && a != QLatin1String("--size")
            && a != QLatin1String("--csv"))
            return UsageError(QStringLiteral("plot does not take '%1'").arg(a));
        if (++i >= args.size())
            return UsageError(QStringLiteral("%1 needs a value").arg(a));
        const QString &v = args[i];
        if (a == QLatin1String("--catalog")) {
            catalog = v;
        } else if (a == QLatin1String("--station")) {
            station = v;
        } else if (a == QLatin1String("--csv")) {
            csv = v;
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            TDateTime t = 0;
            if (!ParseQueueTime(v, a == QLatin1String("--to"), t))
                return UsageError(QStringLiteral("%1 takes \"YYYY-MM-DD HH:MM:SS\", not '%2'").arg(a, v));
            (a == QLatin1String("--from") ? filter.From : filter.To) = qint64(std::llround(t * 86400.0));
        } else if (a == QLatin1String("--channel")) {
            for (const QString &c : v.split(QLatin1Char(','))) {
                bool ok = false;
                const int ch = c.trimmed().toInt(&ok);
                if (!ok || ch < 1 || ch > 4)
                    return UsageError(QStringLiteral("--channel takes channels 1 to 4, not '%1'").arg(v));
                filter.Channels.push_back(ch);
            }
        } else {
            static const QRegularExpression form(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$"));
            const auto m = form.match(v);
            if (!m.hasMatch() || m.captured(1).toInt() > 10000 || m.captured(2).toInt() > 10000
                || m.captured(1).toInt() < 200 || m.captured(2).toInt() < 150)
                return UsageError(QStringLiteral("--size takes WxH, 200x150 to 10000x10000, not '%1'").arg(v));
            size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        }
    }
    const qsizetype want = catalog.isEmpty() ? 3 : 2;
    if (plain.size() != want || (!station.isNull() && catalog.isEmpty()))
        return UsageError(QLatin1String(kUsage));
    TPlotKind kind;
    if (!ParsePlotKind(plain[0], kind))
        return UsageError(QStringLiteral("KIND is %1, not '%2'").arg(PlotKindNames().join(QStringLiteral(", ")), plain[0]));
    const QString out = plain.last();
    TPlotData data(filter);
    QString error;
    QString what;
    if (catalog.isEmpty()) {
        QStringList warnings;
        const bool ok = data.FromLog(plain[1], warnings, error);
        for (const QString &w : warnings)
            Err(w);
        if (!ok) {
            Err(error.isEmpty() ? QStringLiteral("%1 cannot be read").arg(plain[1]) : error);
            return 1;
        }
        what = QFileInfo(plain[1]).fileName();
    } else {
        TCatalog c;
        if (!c.Open(catalog, error) || !PlotFromCatalog(c, station, kind, data, error)) {
            Err(QStringLiteral("varlune-cli: ") + error);
            return 1;
        }
        what = station.isNull() ? QStringLiteral("all stations") : station;
    }
    const auto app = StartCharts();
    if (!WritePlotFile(data, kind, PlotKindTitle(kind) + QStringLiteral(" - ") + what, out, size, error)) {
        Err(error);
        return 1;
    }
    if (!csv.isEmpty()) {
        const QByteArray text = data.Csv(kind);
        try {
            WriteOutputFile(csv, [&](QIODevice &f) {
                if (f.write(text) != text.size())
                    throw Exception(QStringLiteral("%1 cannot be written: %2").arg(csv, f.errorString()));
            });
        } catch (const Exception &e) {
            Err(e.Message());
            return 1;
        }
    }
    return 0;
}
} // namespace

extern "C" Q_DECL_EXPORT int VarluneCliPlots(const char *verb, const QStringList *args, const TModuleHost *host)
{
    if (!ModuleHostFits(host, "plotting"))
        return 1;
    if (!std::strcmp(verb, "plot"))
        return RunPlot(*args);
    return UsageError(QStringLiteral("unknown verb '%1'").arg(QString::fromLatin1(verb)));
}
