#include "Commands.h"
#include "ModuleHost.h"

#include <QFileInfo>
#include <QLibrary>
#include <QStandardPaths>
#include <cstring>

namespace {
// The module shares the program's core library, and with it every setting.
int RunHostedModule(const char *file, const char *entryName, const char *what, const char *verb,
                    const QStringList &args)
{
    // Beside the program in the build tree; in its private folder once installed.
    QLibrary module(ProgramDir() + QLatin1Char('/') + QLatin1String(file));
    auto entry = reinterpret_cast<TModuleEntry>(module.resolve(entryName));
    if (!entry) {
        QLibrary installed(ProgramDir() + QStringLiteral("/../" VARLUNE_MODULE_DIR "/") + QLatin1String(file));
        entry = reinterpret_cast<TModuleEntry>(installed.resolve(entryName));
    }
    if (!entry) {
        Err(QStringLiteral("varlune-cli: %1 needs the %2 module: %3")
                .arg(QLatin1String(verb), QLatin1String(what), module.errorString()));
        return 1;
    }
    const TModuleHost host;
    return entry(verb, &args, &host);
}

int RunGraphics(const char *verb, const QStringList &args)
{
    return RunHostedModule("varlune-cli-graphics", GraphicsEntryName, "drawing", verb, args);
}

// The camera libraries (libv4l2 and what it pulls in) load only for the camera verbs.
int RunCapture(const char *verb, const QStringList &args)
{
    return RunHostedModule("varlune-cli-capture", CaptureEntryName, "camera", verb, args);
}
} // namespace

bool ModuleHostFits(const TModuleHost *host, const char *what)
{
    if (host && host->Version == TModuleHost::CurrentVersion)
        return true;
    Err(QStringLiteral("varlune-cli: the %1 module does not belong to this program").arg(QLatin1String(what)));
    return false;
}

int RunModuleVerb(const char *what, const char *verb, const QStringList *args, const TModuleHost *host,
                  std::initializer_list<TModuleVerb> verbs)
{
    if (!ModuleHostFits(host, what))
        return 1;
    for (const TModuleVerb &v : verbs)
        if (!std::strcmp(verb, v.Name))
            return v.Run(*args);
    return UsageError(QStringLiteral("unknown verb '%1'").arg(QString::fromLatin1(verb)));
}

int RunRender(const QStringList &args)
{
    return RunGraphics("render", args);
}
int RunPrint(const QStringList &args)
{
    return RunGraphics("print", args);
}
int RunBatchPrint(const QStringList &args)
{
    return RunGraphics("batch-print", args);
}
int RunCameras(const QStringList &args)
{
    return RunCapture("cameras", args);
}
int RunSnapshot(const QStringList &args)
{
    return RunCapture("snapshot", args);
}
// The serial port and camera libraries load only for the logger.
int RunLogger(const QStringList &args)
{
    return RunHostedModule("varlune-cli-logger", LoggerEntryName, "logger", "log", args);
}
// Qt SQL and its database drivers load only for the catalog.
int RunSuggestVerb(const char *verb, const QStringList &args);
int RunCatalog(const QStringList &args)
{
    // catalog suggest learns with XGBoost: the suggestions' module, which reads the catalog too.
    if (!args.isEmpty() && args[0] == QLatin1String("suggest"))
        return RunSuggestVerb("catalog-suggest", args.mid(1));
    return RunHostedModule("varlune-cli-catalog", CatalogEntryName, "catalog", "catalog", args);
}
// Qt Charts, Qt Svg and Qt SQL load only for the plots.
int RunPlot(const QStringList &args)
{
    return RunHostedModule("varlune-cli-plots", PlotsEntryName, "plotting", "plot", args);
}
// FILE RECNO LINE: the review file's row of a record, into the catalog VARLUNE_CATALOG names.
int RunCatalogVerdict(const QStringList &args)
{
    return RunHostedModule("varlune-cli-catalog", CatalogEntryName, "catalog", "catalog-verdict", args);
}

// XGBoost loads only for the verbs that suggest verdicts.
int RunSuggestVerb(const char *verb, const QStringList &args)
{
    return RunHostedModule("varlune-cli-suggest", SuggestEntryName, "suggestion", verb, args);
}
int RunSuggest(const QStringList &args)
{
    return RunSuggestVerb("suggest", args);
}
int RunTrain(const QStringList &args)
{
    return RunSuggestVerb("train", args);
}
