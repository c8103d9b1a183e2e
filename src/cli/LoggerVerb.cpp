#include "Commands.h"

// The logger lives in a module of its own, loaded only by this verb.
int RunLogger(const QStringList &args)
{
    return RunModule("varlune-cli-logger", "VarluneCliLogger", "logger", "log", args);
}
