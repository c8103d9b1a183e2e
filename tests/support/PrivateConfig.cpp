#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {
// Every run of a test binary, by ctest or by hand, reads and writes settings of its own:
// a fresh folder for XDG_CONFIG_HOME, made before main() and removed at exit, so neither
// the user's ~/.config nor an earlier run of the same binary leaks into a test.
struct PrivateConfig {
    QTemporaryDir Dir;
    PrivateConfig() : Dir(MadeBase() + QStringLiteral("/varlune-test-config-XXXXXX"))
    {
        if (!Dir.isValid())
            qFatal("no private settings folder could be made in %s", qPrintable(Base()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.path()));
    }
    // Inside the folder ctest gives the binary, else in the temporary folder.
    static QString Base()
    {
        const QString given = qEnvironmentVariable("XDG_CONFIG_HOME");
        return given.isEmpty() ? QDir::tempPath() : given;
    }
    static QString MadeBase()
    {
        QDir().mkpath(Base());
        return Base();
    }
};
const PrivateConfig gPrivateConfig;
} // namespace
