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

void PrepareHeadlessGui()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A headless run has no session runtime folder; saying so on every run is noise.
    static const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) noexcept {
            if (text.startsWith(QLatin1String("QStandardPaths:")))
                return;
            // Qt calls this from its own frames; a message that cannot be written is dropped.
            try {
                if (previous)
                    previous(type, context, text);
                else
                    Err(text);
            } catch (...) {
            }
        });
}

void SetProgramName(const char *argv0)
{
    gProgram = QString::fromLocal8Bit(argv0);
}
