#include "Commands.h"

namespace {
int RunGraphics(const char *verb, const QStringList &args)
{
    return RunModule("varlune-cli-graphics", "VarluneCliGraphics", "drawing", verb, args);
}

// The camera libraries (libv4l2 and what it pulls in) load only for the camera verbs.
int RunCapture(const char *verb, const QStringList &args)
{
    return RunModule("varlune-cli-capture", "VarluneCliCapture", "camera", verb, args);
}
} // namespace

int RunRender(const QStringList &args) { return RunGraphics("render", args); }
int RunPrint(const QStringList &args) { return RunGraphics("print", args); }
int RunCameras(const QStringList &args) { return RunCapture("cameras", args); }
int RunSnapshot(const QStringList &args) { return RunCapture("snapshot", args); }
