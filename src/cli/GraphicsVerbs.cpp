#include "Commands.h"
#include "GraphicsHost.h"

#include <QFileInfo>
#include <QLibrary>
#include <QStandardPaths>

namespace {
QString gProgram;

// The folder of the running program, where the drawing module is built and installed.
QString ProgramDir()
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return QFileInfo(self.canonicalFilePath()).absolutePath();
    QFileInfo program(gProgram);
    if (!gProgram.contains(QLatin1Char('/')))
        program = QFileInfo(QStandardPaths::findExecutable(gProgram));
    return program.absolutePath();
}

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
} // namespace

void SetProgramName(const char *argv0) { gProgram = QString::fromLocal8Bit(argv0); }

int RunRender(const QStringList &args) { return RunGraphics("render", args); }
int RunPrint(const QStringList &args) { return RunGraphics("print", args); }
