#include "TestSupport.h"

#include "cli/Commands.h"
#include "platform/MessagePump.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

// varlune-cli repair FILE OUT: a copy without the lines the viewer cannot read.
class tst_Repair : public QObject {
    Q_OBJECT
private slots:
    void dropsAndListsBadLines();
    void copyOfASoundLogIsTheSame();
    void refusesToOverwriteItsInput_data();
    void refusesToOverwriteItsInput();
    void missingInput();
    void refusesACopyWithoutRecords_data();
    void refusesACopyWithoutRecords();
    void logCutDuringTheRead();

private:
    QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    TestFiles files;
};

namespace {
const QByteArray Good1 = "S 24/12/26 11:00:00 000 1 U 000";
const QByteArray Good2 = "S 24/12/26 11:00:05 000 2 D 000";
} // namespace

void tst_Repair::dropsAndListsBadLines()
{
    QByteArray bytes =
        CrLf({Good1, "D A3A3", "\x07S 24/12/26 11:00:01 000 1 U 000", "DX", "F 9", "D " + QByteArray(300, 'A'),
              "S 31/02/03 11:00:00 000 1 U 000", "S 24/12/26 11:00:02 000 7 U 000", "F 1"});
    // A line ended by CR NUL is sound; the unended last line is not.
    bytes += Good2 + QByteArray("\r\0", 2) + "D Z5\r\nF 2\r\nD A3";
    const QString in = files.Write(QStringLiteral("damaged.lg2"), bytes);
    const QString out = files.Path(QStringLiteral("repaired.lg2"));

    const CliResult r = RunCli({QStringLiteral("repair"), in, out});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Out, QByteArray());
    const QList<QByteArray> err = r.Err.split('\n');
    QCOMPARE(err.mid(0, 7),
             QList<QByteArray>({"line 3: Invalid file format: \x07 found in col 1 in line 3",
                                "line 4: Invalid file format: non-space char found in col 2 in line 4",
                                "line 5: Invalid channel number 9 in line 5",
                                "line 6: Invalid file format: line longer than 255 characters in line 6",
                                "line 7: Invalid date format in event S 31/02/03 11:00:00 000 1 U 000 at line 7",
                                "line 8: Invalid event start record S 24/12/26 11:00:02 000 7 U 000 at line 8",
                                "line 13: Last line has no line end"}));
    QCOMPARE(read(out), CrLf({Good1, "D A3A3", "F 1", Good2, "D Z5", "F 2"}));
    // The input is untouched.
    QCOMPARE(read(in), bytes);

    // The copy loads in full without a box or a failure.
    const CliResult events = RunCli({QStringLiteral("events"), out});
    QCOMPARE(events.Status, 0);
    QCOMPARE(events.Err, QByteArray());
    QCOMPARE(events.Out.count('\n'), 2);
}

void tst_Repair::copyOfASoundLogIsTheSame()
{
    const QByteArray bytes = CrLf({Good1, "D A3A3A3", "F 1", Good2, "D Z5", "F 2"});
    const QString in = files.Write(QStringLiteral("sound.lg2"), bytes);
    const QString out = files.Path(QStringLiteral("copy.lg2"));
    const CliResult r = RunCli({QStringLiteral("repair"), in, out});
    QCOMPARE(r.Status, 0);
    QCOMPARE(read(out), bytes);
    QVERIFY(r.Err.startsWith("0 lines dropped"));
}

void tst_Repair::refusesToOverwriteItsInput_data()
{
    QTest::addColumn<QString>("outName"); // relative to the test folder
    QTest::newRow("same path") << "log.lg2";
    QTest::newRow("through a dot") << "./log.lg2";
    QTest::newRow("through a link") << "link.lg2";
}

void tst_Repair::refusesToOverwriteItsInput()
{
    QFETCH(QString, outName);
    const QByteArray bytes = CrLf({Good1, "X noise", "F 1"});
    const QString in = files.Write(QStringLiteral("log.lg2"), bytes);
    QFile::link(in, files.Path(QStringLiteral("link.lg2")));
    const QString out = files.Path(QStringLiteral(".")) + QLatin1Char('/') + outName;
    const CliResult r = RunCli({QStringLiteral("repair"), in, out});
    QCOMPARE(r.Status, 1);
    QVERIFY(r.Err.contains("OUT must not be FILE"));
    QCOMPARE(read(in), bytes);
}

void tst_Repair::missingInput()
{
    const QString out = files.Path(QStringLiteral("never.lg2"));
    const CliResult r = RunCli({QStringLiteral("repair"), files.Path(QStringLiteral("nothing.lg2")), out});
    QCOMPARE(r.Status, 1);
    QVERIFY(r.Err.contains("not found"));
    QVERIFY(!QFile::exists(out));
    QCOMPARE(RunCli({QStringLiteral("repair"), out}).Status, 2);
}

void tst_Repair::refusesACopyWithoutRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("lineEnds"); // as said on standard error
    const QList<QByteArray> lines{Good1, "D A3A3", "F 1", Good2, "F 2"};
    QTest::newRow("CR only") << lines.join('\r') + '\r' << QByteArray("0 CR LF, 5 CR alone, 0 LF alone, 0 CR CR LF");
    QTest::newRow("LF only") << lines.join('\n') + '\n' << QByteArray("0 CR LF, 0 CR alone, 5 LF alone, 0 CR CR LF");
    QTest::newRow("CR CR LF") << lines.join("\r\r\n") + "\r\r\n"
                              << QByteArray("0 CR LF, 0 CR alone, 0 LF alone, 5 CR CR LF");
    QTest::newRow("nothing but bad lines") << CrLf({"X 1", "S 31/02/03 11:00:00 000 1 U 000", "F 9"})
                                           << QByteArray("3 CR LF, 0 CR alone, 0 LF alone, 0 CR CR LF");
}

// A copy that keeps no record of a log that had some would lose them all to a user who
// keeps it.
void tst_Repair::refusesACopyWithoutRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, lineEnds);
    const QString in = files.Write(QStringLiteral("ends.lg2"), bytes);
    const QString out = files.Path(QStringLiteral("ends-copy.lg2"));
    const CliResult r = RunCli({QStringLiteral("repair"), in, out});
    QCOMPARE(r.Status, 1);
    QVERIFY(!QFile::exists(out));
    QVERIFY2(r.Err.contains("The copy would keep no record of " + in.toUtf8()), r.Err.constData());
    QVERIFY2(r.Err.contains("Line ends in " + in.toUtf8() + ": " + lineEnds), r.Err.constData());
    QVERIFY2(r.Err.contains("Nothing was written to " + out.toUtf8()), r.Err.constData());
    QCOMPARE(read(in), bytes);
}

namespace {
// Runs a verb in this process, with what it writes to standard error.
int RunHere(const char *verb, const QStringList &args, QByteArray &err)
{
    int n = 0;
    const TCliCommand *cmds = CliCommands(n);
    const TCliCommand *cmd = nullptr;
    for (int i = 0; i < n; ++i)
        if (!std::strcmp(cmds[i].Name, verb))
            cmd = &cmds[i];
    if (!cmd)
        return -1;
    QTemporaryFile capture;
    if (!capture.open())
        return -1;
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    const int status = cmd->Run(args);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    capture.seek(0);
    err = capture.readAll();
    return status;
}
} // namespace

// The log is cut short while the copy reads it (by an event that the reader's message
// pump runs): the copy would lack the log's end, so nothing is written and the status is 1.
void tst_Repair::logCutDuringTheRead()
{
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += CrLf({Good1, "D A3A3A3A3A3A3A3A3A3A3A3A3A3A3A3A3A3A3A3A3A3A3", "F 1"});
    QVERIFY(bytes.size() > 1000000);
    const QString in = files.Write(QStringLiteral("cut.lg2"), bytes);
    const QString out = files.Path(QStringLiteral("cut-copy.lg2"));
    MessagePump::SetEnabled(true);
    MessagePump::SetIntervalMs(0);
    QTimer::singleShot(0, [&] { QFile::resize(in, 300000); });
    QByteArray err;
    const int status = RunHere("repair", {in, out}, err);
    MessagePump::SetIntervalMs(25);
    MessagePump::SetEnabled(false);
    QCOMPARE(status, 1);
    QVERIFY2(err.contains(in.toUtf8() + " changed while it was read: it ended after 300000 bytes, it had "
                          + QByteArray::number(bytes.size()) + " when it was opened\n"),
             err.constData());
    QVERIFY(err.endsWith("Nothing was written to " + out.toUtf8() + "\n"));
    QVERIFY(!QFile::exists(out));
}

QTEST_GUILESS_MAIN(tst_Repair)
#include "tst_Repair.moc"
