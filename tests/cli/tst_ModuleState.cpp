#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// varlune-cli and the modules it loads share one core library: no state of the core
// exists twice, whether run from the build tree or installed.
class tst_ModuleState : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void programStartsWithoutWindowing();
    void modulesLinkTheCoreAndHoldNoCopy_data();
    void modulesLinkTheCoreAndHoldNoCopy();
    void drawingModuleLinksNoWindowClass();
    void installedProgramFindsCoreAndModules();

private:
    static QByteArray run(const QString &program, const QStringList &args, int *status = nullptr);
    // What ldd resolves for file: library name -> path.
    static QMap<QString, QString> libraries(const QString &file);
    // The strong C++ definitions (functions and data) of file's symbol table.
    static QSet<QByteArray> definitions(const QString &file);
    QString FCli, FCore;
};

QByteArray tst_ModuleState::run(const QString &program, const QStringList &args, int *status)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        p.kill();
    p.waitForFinished(5000);
    if (status)
        *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

QMap<QString, QString> tst_ModuleState::libraries(const QString &file)
{
    QMap<QString, QString> found;
    static const QRegularExpression line(QStringLiteral("^\\s*(\\S+) => (\\S+)"));
    for (const QByteArray &l : run(QStringLiteral("ldd"), {file}).split('\n')) {
        const auto m = line.match(QString::fromLocal8Bit(l));
        if (m.hasMatch())
            found.insert(m.captured(1), m.captured(2));
    }
    return found;
}

QSet<QByteArray> tst_ModuleState::definitions(const QString &file)
{
    QSet<QByteArray> names;
    for (const QByteArray &l : run(QStringLiteral("nm"), {QStringLiteral("--defined-only"), file}).split('\n')) {
        const QList<QByteArray> f = l.simplified().split(' ');
        if (f.size() == 3 && QByteArray("TBDR").contains(f[1]) && f[2].startsWith("_Z"))
            names.insert(f[2]);
    }
    return names;
}

void tst_ModuleState::initTestCase()
{
    FCli = qEnvironmentVariable("VARLUNE_CLI");
    QVERIFY(QFileInfo(FCli).isExecutable());
    if (QStandardPaths::findExecutable(QStringLiteral("ldd")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("nm")).isEmpty())
        QSKIP("ldd or nm (binutils) is not installed");
    FCore = libraries(FCli).value(QStringLiteral("libvarlune-core.so"));
    QVERIFY2(QFileInfo(FCore).isFile(), "varlune-cli does not link libvarlune-core.so");
}

void tst_ModuleState::programStartsWithoutWindowing()
{
    const QStringList loaded = libraries(FCli).keys();
    QVERIFY(loaded.contains(QStringLiteral("libQt6Core.so.6")));
    for (const QString &lib : loaded)
        QVERIFY2(!lib.contains(QLatin1String("Gui")) && !lib.contains(QLatin1String("Widgets"))
                     && !lib.contains(QLatin1String("SerialPort")) && !lib.contains(QLatin1String("v4l")),
                 qPrintable(lib));
}

void tst_ModuleState::modulesLinkTheCoreAndHoldNoCopy_data()
{
    QTest::addColumn<QString>("module");
    QTest::newRow("drawing") << QStringLiteral("varlune-cli-graphics.so");
    QTest::newRow("logger") << QStringLiteral("varlune-cli-logger.so");
    QTest::newRow("camera") << QStringLiteral("varlune-cli-capture.so");
}

void tst_ModuleState::modulesLinkTheCoreAndHoldNoCopy()
{
    QFETCH(QString, module);
    const QString file = QFileInfo(FCli).dir().filePath(module);
    QVERIFY(QFileInfo(file).isFile());
    QCOMPARE(QFileInfo(libraries(file).value(QStringLiteral("libvarlune-core.so"))).canonicalFilePath(),
             QFileInfo(FCore).canonicalFilePath());
    // A static copy of a core library inside the module would define its functions and
    // globals again, each copy with its own state.
    const QSet<QByteArray> core = definitions(FCore);
    QVERIFY(core.size() > 100);
    const QSet<QByteArray> twice = definitions(file) & core;
    QVERIFY2(twice.isEmpty(), twice.isEmpty() ? "" : twice.values().first().constData());
    QVERIFY((definitions(FCli) & core).isEmpty());
}

void tst_ModuleState::drawingModuleLinksNoWindowClass()
{
    // The drawing verbs draw and print without windows: the module uses no symbol of Qt
    // Widgets (Qt PrintSupport pulls the library in for its own dialogs).
    const QString file = QFileInfo(FCli).dir().filePath(QStringLiteral("varlune-cli-graphics.so"));
    const QString widgets = libraries(file).value(QStringLiteral("libQt6Widgets.so.6"));
    if (widgets.isEmpty())
        return; // not even pulled in: nothing of it can be used
    auto names = [](const QByteArray &table) {
        QSet<QByteArray> out;
        for (const QByteArray &l : table.split('\n')) {
            const QList<QByteArray> f = l.simplified().split(' ');
            if (f.size() >= 2)
                out.insert(f.last().split('@').first());
        }
        return out;
    };
    const QSet<QByteArray> used =
        names(run(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--undefined-only"), file}));
    QSet<QByteArray> windowed =
        names(run(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), widgets}));
    windowed.removeIf([](const QByteArray &name) { return name.startsWith("Qt_"); }); // version nodes
    QVERIFY(windowed.size() > 1000);
    const QSet<QByteArray> both = used & windowed;
    QVERIFY2(both.isEmpty(), both.isEmpty() ? "" : both.values().first().constData());
}

void tst_ModuleState::installedProgramFindsCoreAndModules()
{
    QTemporaryDir prefix;
    int status = -1;
    run(QStringLiteral(VARLUNE_CMAKE),
        {QStringLiteral("--install"), QStringLiteral(VARLUNE_BINARY_DIR), QStringLiteral("--prefix"), prefix.path()},
        &status);
    QCOMPARE(status, 0);
    const QString cli = prefix.filePath(QStringLiteral("bin/varlune-cli"));
    // Found through run paths relative to the binaries, not the build tree's.
    const QString core = prefix.filePath(QStringLiteral("lib/varlune/libvarlune-core.so"));
    for (const QString &file : {cli, prefix.filePath(QStringLiteral("lib/varlune/varlune-cli-graphics.so"))}) {
        QCOMPARE(QFileInfo(libraries(file).value(QStringLiteral("libvarlune-core.so"))).canonicalFilePath(),
                 QFileInfo(core).canonicalFilePath());
        QVERIFY(!run(QStringLiteral("readelf"), {QStringLiteral("-d"), file}).contains(VARLUNE_BINARY_DIR));
    }
    // A drawing verb loads its module from the installed folder.
    const QString png = prefix.filePath(QStringLiteral("record.png"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(cli, {QStringLiteral("render"), QStringLiteral(VARLUNE_SAMPLES "/sample.lg2"), QStringLiteral("1"), png});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QVERIFY(QFileInfo(png).size() > 0);
}

QTEST_GUILESS_MAIN(tst_ModuleState)
#include "tst_ModuleState.moc"
