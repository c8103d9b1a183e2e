// Runs the user guide's commands, so the guide cannot go stale: every ```sh block, in
// order, in one folder holding a copy of the sample log, with the build's varlune-cli on
// the path (and the log generator, the counter of a simulated run). A ```text block right after one is output the
// commands must print: each of its lines, in order, among the lines of standard output ("..." passes over any). Blocks
// marked ```bash are shown but not run (they start the windows or set up a machine).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {
struct TBlock {
    QString Heading; // the section it stands in
    int Line = 0;    // of the opening fence
    QString Commands;
    QStringList Expected;
    bool HasExpected = false;
};

QList<TBlock> Blocks(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    QList<TBlock> blocks;
    QString heading;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(QLatin1Char('#'))) {
            heading = line.section(QLatin1Char(' '), 1);
            continue;
        }
        if (!line.startsWith(QLatin1String("```")))
            continue;
        const QString kind = line.mid(3).trimmed();
        QStringList body;
        qsizetype j = i + 1;
        for (; j < lines.size() && !lines[j].startsWith(QLatin1String("```")); ++j)
            body << lines[j];
        if (kind == QLatin1String("sh")) {
            TBlock b{heading, int(i + 1), body.join(QLatin1Char('\n')), {}, false};
            blocks << b;
        } else if (kind == QLatin1String("text") && !blocks.isEmpty() && blocks.last().Line > 0) {
            // Output belongs to the command block only when nothing but blank lines parts them.
            qsizetype k = i - 1;
            while (k >= 0 && lines[k].trimmed().isEmpty())
                --k;
            if (k >= 0 && lines[k] == QLatin1String("```") && !blocks.last().HasExpected) {
                blocks.last().Expected = body;
                blocks.last().HasExpected = true;
            }
        }
        i = j;
    }
    return blocks;
}

QString GuidePath()
{
    return QStringLiteral(VARLUNE_SOURCE_DIR "/docs/user-guide.md");
}
} // namespace

class tst_GuideCommands : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        QVERIFY(QDir(FDir.path()).mkpath(QStringLiteral("samples")));
        QVERIFY(QFile::copy(QStringLiteral(VARLUNE_SOURCE_DIR "/samples/sample.lg2"),
                            FDir.filePath(QStringLiteral("samples/sample.lg2"))));
        QVERIFY(!qEnvironmentVariable("VARLUNE_CLI").isEmpty());
    }

    // The guide has runnable blocks in each part a user follows, so a block that lost its
    // marking is noticed.
    void guideHasCommands()
    {
        const QList<TBlock> blocks = Blocks(GuidePath());
        QStringList headings;
        for (const TBlock &b : blocks)
            headings << b.Heading;
        for (const char *h : {"Getting started", "Printing", "Exports", "Reading a damaged log",
                              "A short simulated run", "Before leaving a station", "Pictures", "Verdicts", "Counts"})
            QVERIFY2(headings.contains(QLatin1String(h)), h);
    }

    void block_data()
    {
        QTest::addColumn<QString>("commands");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("hasExpected");
        for (const TBlock &b : Blocks(GuidePath()))
            QTest::newRow(qPrintable(QStringLiteral("line %1 (%2)").arg(b.Line).arg(b.Heading)))
                << b.Commands << b.Expected << b.HasExpected;
    }
    void block()
    {
        QFETCH(QString, commands);
        QFETCH(QStringList, expected);
        QFETCH(bool, hasExpected);
        QProcess p;
        p.setWorkingDirectory(FDir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), QFileInfo(qEnvironmentVariable("VARLUNE_CLI")).absolutePath()
                                               + QLatin1Char(':') + QStringLiteral(VARLUNE_TOOLS_DIR) + QLatin1Char(':')
                                               + env.value(QStringLiteral("PATH")));
        env.remove(QStringLiteral("VARLUNE_TEST_CAMERA")); // the blocks say when they want it
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"),
                {QStringLiteral("-euo"), QStringLiteral("pipefail"), QStringLiteral("-c"), commands});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                 qPrintable(QStringLiteral("status %1\n%2").arg(p.exitCode()).arg(err)));
        if (!hasExpected)
            return;
        QStringList got = out.split(QLatin1Char('\n'));
        for (QString &line : got) // a CSV for spreadsheets ends its lines with CR LF
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        qsizetype at = 0;
        for (const QString &want : expected) {
            if (want.trimmed().isEmpty() || want.trimmed() == QLatin1String("..."))
                continue;
            while (at < got.size() && got[at] != want)
                ++at;
            QVERIFY2(at < got.size(), qPrintable(QStringLiteral("no line '%1' in order in:\n%2").arg(want, out)));
            ++at;
        }
    }
};

QTEST_GUILESS_MAIN(tst_GuideCommands)
#include "tst_GuideCommands.moc"
