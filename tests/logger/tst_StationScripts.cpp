#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

// What a station's operator installs beside the program: the alert rules, checked and
// tested by promtool, and the service unit, rated by systemd-analyze.
class tst_StationScripts : public QObject {
    Q_OBJECT

    static bool Run(const QString &program, const QStringList &args, QByteArray &out, int timeoutMs = 60000)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForStarted(5000))
            return false;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            return false;
        }
        out = p.readAll();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private slots:
    void alertRules()
    {
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty())
            QSKIP("promtool is not installed (Debian package prometheus)");
        const QString dir = QStringLiteral(VARLUNE_SCRIPTS "/prometheus/");
        QByteArray out;
        QVERIFY2(Run(promtool, {QStringLiteral("check"), QStringLiteral("rules"), dir + "varlune-alerts.yml"}, out),
                 out.constData());
        QVERIFY2(out.contains("SUCCESS: 8 rules found"), out.constData());
        QVERIFY2(Run(promtool, {QStringLiteral("test"), QStringLiteral("rules"), dir + "varlune-alerts.test.yml"}, out),
                 out.constData());
        // The rules test can fail: an alert expected that the rules do not raise.
        QTemporaryDir tmp;
        QFile broken(tmp.filePath(QStringLiteral("varlune-alerts.yml")));
        QFile rules(dir + "varlune-alerts.yml");
        QVERIFY(rules.open(QIODevice::ReadOnly) && broken.open(QIODevice::WriteOnly));
        broken.write(rules.readAll().replace("expr: varlune_port_up == 0", "expr: varlune_port_up == 2"));
        broken.close();
        QVERIFY(QFile::copy(dir + "varlune-alerts.test.yml", tmp.filePath(QStringLiteral("t.yml"))));
        QVERIFY(!Run(promtool, {QStringLiteral("test"), QStringLiteral("rules"), tmp.filePath(QStringLiteral("t.yml"))},
                     out));
        QVERIFY2(out.contains("VarlunePortDown"), out.constData());
    }

    void unitExposure()
    {
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed (Debian package systemd)");
        QByteArray out;
        const QString unit = QStringLiteral(VARLUNE_SCRIPTS "/systemd/varlune-log.service");
        Run(analyze, {QStringLiteral("security"), QStringLiteral("--offline=yes"), unit}, out);
        const QRegularExpression level(QStringLiteral("Overall exposure level for varlune-log.service: ([0-9.]+)"));
        const QRegularExpressionMatch m = level.match(QString::fromUtf8(out));
        if (!m.hasMatch())
            QSKIP(qPrintable(QStringLiteral("systemd-analyze gave no rating here: ") + QString::fromUtf8(out.left(300))));
        QVERIFY2(m.captured(1).toDouble() <= 4.0, out.right(1500).constData());
        for (const char *line : {"ProtectSystem=strict", "ReadWritePaths=", "ProtectHome=yes", "PrivateTmp=yes",
                                 "NoNewPrivileges=yes", "SupplementaryGroups=dialout", "DevicePolicy=closed",
                                 "LimitNOFILE=", "After=time-sync.target"}) {
            QFile f(unit);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll().contains(QByteArray("\n") + line), line);
        }
    }
};

QTEST_GUILESS_MAIN(tst_StationScripts)
#include "tst_StationScripts.moc"
