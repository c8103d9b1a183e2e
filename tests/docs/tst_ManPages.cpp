// The manual page of varlune-cli and its --help list the same verbs with the same
// arguments, and the same options; each verb's own --help says the same again.
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {
QString Cli()
{
    return qEnvironmentVariable("VARLUNE_CLI");
}

QString Run(const QStringList &args, int &status)
{
    QProcess p;
    p.start(Cli(), args);
    if (!p.waitForFinished(30000)) {
        status = -1;
        return QString();
    }
    status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Roff text as it reads: font changes dropped, escaped hyphens plain.
QString Plain(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.replace(QStringLiteral("\\(dq"), QStringLiteral("\""));
    return text.trimmed();
}

// The lines of one .SH section of a manual page.
QStringList Section(const QString &page, const QString &name)
{
    QFile f(QStringLiteral(VARLUNE_SOURCE_DIR "/docs/man/") + page);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    QStringList out;
    bool in = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String(".SH ")))
            in = line.mid(4).trimmed() == name;
        else if (in)
            out << line;
    }
    return out;
}

// Each ".TP" item of a section: its tag line, as the reader sees it.
QStringList Tags(const QStringList &section)
{
    QStringList tags;
    for (qsizetype i = 0; i + 1 < section.size(); ++i)
        if (section[i] == QLatin1String(".TP"))
            tags << section[i + 1];
    return tags;
}

// Verb -> usage, as the manual page lists them under VERBS.
QMap<QString, QString> ManVerbs()
{
    QMap<QString, QString> verbs;
    for (const QString &tag : Tags(Section(QStringLiteral("varlune-cli.1"), QStringLiteral("VERBS")))) {
        if (!tag.startsWith(QLatin1String(".B ")))
            continue;
        const QString rest = tag.mid(3);
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        verbs.insert(space < 0 ? rest : rest.left(space), space < 0 ? QString() : Plain(rest.mid(space + 1)));
    }
    return verbs;
}

// Verb -> usage from "varlune-cli --help"; options (a name beginning with "-") into options.
QMap<QString, QString> HelpVerbs(QStringList &options, int &status)
{
    QMap<QString, QString> verbs;
    const QStringList lines = Run({QStringLiteral("--help")}, status).split(QLatin1Char('\n'));
    static const QRegularExpression item(QStringLiteral("^  (\\S+) ?(.*)$"));
    for (const QString &line : lines) {
        const auto m = item.match(line);
        if (!m.hasMatch())
            continue;
        if (m.captured(1).startsWith(QLatin1Char('-')))
            options << m.captured(1);
        else
            verbs.insert(m.captured(1), m.captured(2).trimmed());
    }
    return verbs;
}

// Every option name the OPTIONS section lists ("--help, -h" gives both).
QStringList ManOptions(const QString &page = QStringLiteral("varlune-cli.1"))
{
    QStringList names;
    static const QRegularExpression option(QStringLiteral("(^|[\\s\",])(-{1,2}[a-z][a-z-]*)"));
    for (const QString &tag : Tags(Section(page, QStringLiteral("OPTIONS")))) {
        auto it = option.globalMatch(Plain(tag));
        while (it.hasNext())
            names << it.next().captured(2);
    }
    return names;
}
} // namespace

class tst_ManPages : public QObject {
    Q_OBJECT
private slots:
    // As the package check reads them: groff's warnings (a line it cannot fill, say) are
    // faults of the page.
    void rendersWithoutWarnings_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("varlune") << QStringLiteral("varlune.1");
        QTest::newRow("varlune-cli") << QStringLiteral("varlune-cli.1");
    }
    void rendersWithoutWarnings()
    {
        QFETCH(QString, page);
        QProcess p;
        p.start(QStringLiteral("groff"),
                {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-ww"), QStringLiteral("-z"),
                 QStringLiteral(VARLUNE_SOURCE_DIR "/docs/man/") + page});
        if (!p.waitForStarted(10000))
            QSKIP("groff is not installed");
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()), QString());
    }

    void sameVerbsAndArguments()
    {
        int status = 0;
        QStringList options;
        const QMap<QString, QString> help = HelpVerbs(options, status);
        QCOMPARE(status, 0);
        QVERIFY2(help.size() > 5, "the help lists the verbs");
        const QMap<QString, QString> man = ManVerbs();
        QCOMPARE(QStringList(man.keys()), QStringList(help.keys()));
        for (auto it = help.cbegin(); it != help.cend(); ++it)
            QCOMPARE(man.value(it.key()), it.value());
    }

    void verbHelp_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("usage");
        const QMap<QString, QString> man = ManVerbs();
        for (auto it = man.cbegin(); it != man.cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key() << it.value();
    }
    // "varlune-cli VERB --help" gives the manual page's usage and does not run the verb.
    void verbHelp()
    {
        QFETCH(QString, verb);
        QFETCH(QString, usage);
        for (const QString &flag : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            int status = 0;
            const QString out = Run({verb, flag}, status);
            QCOMPARE(status, 0);
            const QString expected = QStringLiteral("Usage: varlune-cli ") + verb
                                     + (usage.isEmpty() ? QString() : QStringLiteral(" ") + usage);
            QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), expected);
        }
    }

    // Every option of --help is in the page, and every option the page names works alone.
    void sameOptions()
    {
        int status = 0;
        QStringList helpOptions;
        HelpVerbs(helpOptions, status);
        const QStringList man = ManOptions();
        QVERIFY(man.contains(QStringLiteral("--help")));
        for (const QString &o : helpOptions)
            QVERIFY2(man.contains(o), qPrintable(o + " is not in the manual page"));
        for (const QString &o : man) {
            Run({o}, status);
            QVERIFY2(status == 0, qPrintable(o + " alone fails"));
        }
    }

    // Each option of the viewer's page works alone and ends without a window.
    void viewerOptions()
    {
        const QStringList options = ManOptions(QStringLiteral("varlune.1"));
        QVERIFY(options.contains(QStringLiteral("--version")));
        for (const QString &o : options) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("QT_QPA_PLATFORM")); // a window would fail to open: none may
            env.remove(QStringLiteral("DISPLAY"));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(VARLUNE_VIEWER), {o});
            QVERIFY(p.waitForFinished(30000));
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(o));
            QVERIFY(p.readAllStandardOutput().startsWith("Brenmoor Varlune"));
        }
    }
};

QTEST_GUILESS_MAIN(tst_ManPages)
#include "tst_ManPages.moc"
