#include "Commands.h"

#include <QFileInfo>
#include <QLibrary>
#include <QStandardPaths>

namespace {
QString gProgram;
} // namespace

// The folder of the running program, where the modules are built and installed.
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

int RunModule(const char *file, const char *symbol, const char *what, const char *verb, const QStringList &args)
{
    QLibrary module(ProgramDir() + QLatin1Char('/') + QLatin1String(file));
    using TEntry = int (*)(const char *, const QStringList *);
    const auto entry = reinterpret_cast<TEntry>(module.resolve(symbol));
    if (!entry) {
        Err(QStringLiteral("varlune-cli: %1 needs the %2 module: %3")
                .arg(QLatin1String(verb), QLatin1String(what), module.errorString()));
        return 1;
    }
    return entry(verb, &args);
}

void SetProgramName(const char *argv0)
{
    gProgram = QString::fromLocal8Bit(argv0);
}
