#include "Commands.h"

#include <QFileInfo>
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

void SetProgramName(const char *argv0)
{
    gProgram = QString::fromLocal8Bit(argv0);
}
