#include "config/LoggerConfig.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTest>
#include <sys/stat.h>

// grph.cfg as other tools and older files have it: lines read one by one, written whole.
class tst_LoggerConfig : public QObject {
    Q_OBJECT
private slots:
    void applyLine_data();
    void applyLine();
    void badNumberStopsAtThatLine_data();
    void badNumberStopsAtThatLine();
    void writtenFile();
    void roundTrip();
    void missingFile();
    void namesAreBytes();
    void fifoRefused();
    void newFileEachDay_data();
    void newFileEachDay();
};

void tst_LoggerConfig::applyLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    QTest::newRow("capitals and blanks") << QByteArray("  PORT   :   3  ") << "port"
                                         << "3";
    QTest::newRow("baud") << QByteArray("baud : 19200") << "baud"
                          << "19200";
    QTest::newRow("drive letter keeps its colon") << QByteArray("camerabuff : C:\\Pictures\\Buffer\\") << "buff"
                                                  << "C:\\Pictures\\Buffer\\/";
    QTest::newRow("delimiter added") << QByteArray("camerastore : /srv/fish") << "store"
                                     << "/srv/fish/";
    QTest::newRow("delimiter kept") << QByteArray("camerastore : /srv/fish/") << "store"
                                    << "/srv/fish/";
    QTest::newRow("no colon") << QByteArray("port 3") << "port"
                              << "1";
    QTest::newRow("printer ignored") << QByteArray("printer : 7") << "port"
                                     << "1";
    QTest::newRow("unknown key") << QByteArray("colour : red") << "port"
                                 << "1";
    QTest::newRow("enabled Y") << QByteArray("cameraenabled : Y") << "enabled"
                               << "1";
    QTest::newRow("enabled y stays off") << QByteArray("cameraenabled : y") << "enabled"
                                         << "0";
    QTest::newRow("enabled Yes stays off") << QByteArray("cameraenabled : Yes") << "enabled"
                                           << "0";
    QTest::newRow("key twice: last wins") << QByteArray("chan : 2\r\nchan : 4\r\n") << "chan"
                                          << "4";
    QTest::newRow("tabs and control characters trimmed")
        << QByteArray("\tlogfile\x01 :\t/a b/c.lg2\x02\r\n") << "logfile"
        << "/a b/c.lg2";
    QTest::newRow("empty log file") << QByteArray("logfile : ") << "logfile"
                                    << "";
    QTest::newRow("bare LF and blank lines") << QByteArray("\n\n  camera : Cam One\n\nport:2") << "camera"
                                             << "Cam One";
    const QByteArray longPath = "/data/" + QByteArray(150, 'x') + ".lg2";
    QTest::newRow("long value read whole") << "logfile : " + longPath << "logfile" << QString::fromLatin1(longPath);
}

void tst_LoggerConfig::applyLine()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, field);
    QFETCH(QString, value);
    TLoggerConfig c;
    c.ApplyText(text);
    const QMap<QString, QString> got{{"port", QString::number(c.Port)},
                                     {"baud", QString::number(c.Baud)},
                                     {"chan", QString::number(c.Chan)},
                                     {"logfile", c.LogFile},
                                     {"camera", c.Camera},
                                     {"enabled", QString::number(c.CameraEnabled)},
                                     {"buff", c.CameraBuff},
                                     {"store", c.CameraStore}};
    QCOMPARE(got.value(field), value);
}

void tst_LoggerConfig::badNumberStopsAtThatLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("said");
    QTest::newRow("no number") << QByteArray("baud : fast") << "line 3, baud: 'fast' is not a valid integer value";
    QTest::newRow("a negative baud rate") << QByteArray("baud : -9600")
                                          << "line 3, baud: -9600 is out of range (1 to 4000000)";
    QTest::newRow("channel 9") << QByteArray("Chan : 9") << "line 3, Chan: 9 is out of range (0 to 4)";
    QTest::newRow("port 0") << QByteArray("port:0") << "line 3, port: 0 is out of range (1 to 8)";
}

// The line and key that stopped the reading are named; what came before it is kept.
void tst_LoggerConfig::badNumberStopsAtThatLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, said);
    TLoggerConfig c;
    try {
        c.ApplyText("port : 4\r\n\r\n" + line + "\r\nchan : 3\r\n");
        QFAIL("no error");
    } catch (const EConvertError &e) {
        QCOMPARE(e.Message(), said);
    }
    QCOMPARE(c.Port, 4);
    QCOMPARE(c.Baud, 9600);
    QCOMPARE(c.Chan, 1); // after the bad line: not read
    TestFiles files;
    const QString cfg = files.Write(QStringLiteral("grph.cfg"), "port : 4\r\n\r\n" + line + "\r\n");
    try {
        LoadLoggerConfig(cfg, c);
        QFAIL("no error");
    } catch (const EConvertError &e) {
        QCOMPARE(e.Message(), cfg + QStringLiteral(": ") + said);
    }
}

void tst_LoggerConfig::writtenFile()
{
    TLoggerConfig c;
    c.Port = 2;
    c.Baud = 4800;
    c.LogFile = QStringLiteral("/home/u/fish.lg2");
    c.Chan = 3;
    c.Camera = QStringLiteral("Cam One");
    c.CameraEnabled = true;
    c.CameraBuff = QStringLiteral("/tmp/buf/");
    c.CameraStore = QStringLiteral("/tmp/store/");
    TestFiles files;
    const QString path = files.Path("grph.cfg");
    files.Write("grph.cfg", "old text that must go\r\n");
    SaveLoggerConfig(path, c);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(),
             CrLf({"port : 2", "baud : 4800", "printer : 1", "samplerate : 4", "logfile : /home/u/fish.lg2", "chan : 3",
                   "camera : Cam One", "cameraenabled : Y", "camerabuff : /tmp/buf/", "camerastore : /tmp/store/"}));
    c = TLoggerConfig();
    QVERIFY(c.Text().contains("\r\nlogfile : \r\n"));
    QVERIFY(c.Text().contains("\r\ncameraenabled : N\r\n"));

    // A folder cannot be replaced by the file.
    QVERIFY_THROWS_EXCEPTION(Exception, SaveLoggerConfig(files.Path(""), c));
}

void tst_LoggerConfig::roundTrip()
{
    TLoggerConfig c;
    c.Port = 8;
    c.Baud = 300;
    c.LogFile = QStringLiteral("C:\\Logs\\River: north.lg2");
    c.Chan = 0;
    c.Camera = QStringLiteral("USB Camera: front");
    c.CameraBuff = QStringLiteral("C:\\buf\\/");
    c.CameraStore = QStringLiteral("/x/");
    TLoggerConfig back;
    back.ApplyText(c.Text());
    QCOMPARE(back.Text(), c.Text());
}

void tst_LoggerConfig::missingFile()
{
    TestFiles files;
    TLoggerConfig c;
    QVERIFY(!LoadLoggerConfig(files.Path("grph.cfg"), c));
    QCOMPARE(c.Text(), TLoggerConfig().Text());
    files.Write("grph.cfg", "port : 5\r\n");
    QVERIFY(LoadLoggerConfig(files.Path("grph.cfg"), c));
    QCOMPARE(c.Port, 5);
}

// The log and picture folders are names: read and written as their bytes, so a name in
// UTF-8 or with a byte that is not opens the very file (a name read as Latin-1 did not).
void tst_LoggerConfig::namesAreBytes()
{
    const QByteArray log = "/logs/R\xc3\xb6ne \xff.lg2", store = "/store \xe9/";
    TLoggerConfig c;
    c.ApplyText("logfile : " + log + "\r\ncamerastore : " + store + "\r\ncamera : Cam\xe9ra\r\n");
    QCOMPARE(FileNameBytes(c.LogFile), log);
    QCOMPARE(c.LogFile.left(8), QStringLiteral("/logs/R\u00f6"));
    QCOMPARE(FileNameBytes(c.CameraStore), store);
    QVERIFY(c.Text().contains("logfile : " + log + "\r\n"));
    QVERIFY(c.Text().contains("camerastore : " + store + "\r\n"));
    QVERIFY(c.Text().contains("camera : Cam\xe9ra\r\n"));
}

// A FIFO in place of grph.cfg would hold the reader for ever: it is refused at once.
void tst_LoggerConfig::fifoRefused()
{
    TestFiles files;
    const QString path = files.Path("grph.cfg");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    TLoggerConfig c;
    QVERIFY_THROWS_EXCEPTION(Exception, LoadLoggerConfig(path, c));
}

void tst_LoggerConfig::newFileEachDay_data()
{
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("with an extension") << "/logs/river.lg2"
                                       << "/logs/river-%Y-%m-%d.lg2";
    QTest::newRow("without one") << "/logs/river"
                                 << "/logs/river-%Y-%m-%d";
    QTest::newRow("a dot in a folder only") << "/logs.d/river"
                                            << "/logs.d/river-%Y-%m-%d";
    QTest::newRow("fields already") << "/logs/%Y/%m%d.lg2"
                                    << "/logs/%Y/%m%d.lg2";
}

void tst_LoggerConfig::newFileEachDay()
{
    QFETCH(QString, logFile);
    QFETCH(QString, pattern);
    TLoggerConfig c;
    c.LogFile = logFile;
    QCOMPARE(c.LogFilePattern(), logFile);
    QCOMPARE(c.Text().count("\r\n"), 10); // off: the ten lines and nothing else
    c.NewFileEachDay = true;
    QCOMPARE(c.LogFilePattern(), pattern);
    // On: a line of its own after the ten; the chosen name stays as it was.
    QVERIFY(c.Text().endsWith("\r\nnewfileeachday : Y\r\n"));
    QVERIFY(c.Text().contains("\r\nlogfile : " + logFile.toLatin1() + "\r\n"));
    TLoggerConfig back;
    back.ApplyText(c.Text());
    QVERIFY(back.NewFileEachDay);
    QCOMPARE(back.LogFile, logFile);
    back.ApplyLine("newfileeachday : y"); // upper case only, as "cameraenabled"
    QVERIFY(!back.NewFileEachDay);
}

QTEST_GUILESS_MAIN(tst_LoggerConfig)
#include "tst_LoggerConfig.moc"
