#include "Commands.h"
#include "GraphicsHost.h"

#include <QLibrary>

namespace {
int RunGraphics(const char *verb, const QStringList &args)
{
    QLibrary module(ProgramDir() + QStringLiteral("/varlune-cli-graphics"));
    const auto entry = reinterpret_cast<TGraphicsEntry>(module.resolve(GraphicsEntryName));
    if (!entry) {
        Err(QStringLiteral("varlune-cli: %1 needs the drawing module: %2").arg(QLatin1String(verb), module.errorString()));
        return 1;
    }
    TGraphicsHost host;
    host.Responder = MessageResponder();
    host.Format = DisplayFormat();
    host.FileBytesEscaped = FileBytesEscaped();
    return entry(verb, &args, &host);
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
