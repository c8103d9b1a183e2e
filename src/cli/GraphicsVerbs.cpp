#include "Commands.h"

namespace {
int RunGraphics(const char *verb, const QStringList &args)
{
    return RunModule("varlune-cli-graphics", "VarluneCliGraphics", "drawing", verb, args);
}
} // namespace

int RunRender(const QStringList &args) { return RunGraphics("render", args); }
int RunPrint(const QStringList &args) { return RunGraphics("print", args); }
