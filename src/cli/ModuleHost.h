#pragma once

#include <QStringList>
#include <initializer_list>

// What varlune-cli hands the module it loads for a verb (drawing, logger, camera). The
// module links the program's own core library, so the message responder, the display
// format and every other setting are the program's: nothing is copied across. The host
// only proves that the module belongs to this build of the program.
struct TModuleHost {
    static constexpr int CurrentVersion = 2;
    int Version = CurrentVersion;
};

// A module's entry point, resolved by its name.
using TModuleEntry = int (*)(const char *verb, const QStringList *args, const TModuleHost *host);
constexpr const char GraphicsEntryName[] = "VarluneCliGraphics";
constexpr const char LoggerEntryName[] = "VarluneCliLogger";
constexpr const char CaptureEntryName[] = "VarluneCliCapture";
constexpr const char CatalogEntryName[] = "VarluneCliCatalog";
constexpr const char PlotsEntryName[] = "VarluneCliPlots";
constexpr const char SuggestEntryName[] = "VarluneCliSuggest";

// True when host is this build's; otherwise says so on standard error, naming the module
// by what ("drawing"), and the entry returns 1.
bool ModuleHostFits(const TModuleHost *host, const char *what);

// A verb a module runs.
struct TModuleVerb {
    const char *Name;
    int (*Run)(const QStringList &args);
};
// A module's entry: checks the host (naming the module by what) and runs the verb of verbs
// named verb; usage error 2 for one it does not have.
int RunModuleVerb(const char *what, const char *verb, const QStringList *args, const TModuleHost *host,
                  std::initializer_list<TModuleVerb> verbs);
