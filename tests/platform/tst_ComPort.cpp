#include "logger/PtyFixture.h"
#include "platform/ComPort.h"
#include "platform/Exception.h"
#include "platform/StatusLight.h"
#include "support/TestSupport.h"

#include <QTest>
#include <termios.h>

// The serial port layer over a real pseudo-terminal pair: what arrives is announced once
// and read in order with the parity bit removed, a refused setting is a warning, a missing
// device an error, and the lights follow the received bytes.
class tst_ComPort : public QObject {
    Q_OBJECT
private slots:
    void readsWhatArrives_data();
    void readsWhatArrives();
    void lineSettingsCrossChecked_data();
    void lineSettingsCrossChecked();
    void everyByteAnnouncedOnce();
    void missingDevice();
    void comNumbers();
    void receiveLight();
};

void tst_ComPort::readsWhatArrives_data()
{
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("read");
    QTest::newRow("7 data bits: parity bit removed") << 7 << QByteArray("\xC1\x42\x8D", 3) << QByteArray("AB\r");
    QTest::newRow("8 data bits: as sent") << 8 << QByteArray("\xC1\x42\x8D", 3) << QByteArray("\xC1\x42\x8D", 3);
}

void tst_ComPort::readsWhatArrives()
{
    QFETCH(int, dataBits);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, read);
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TComPort port;
    port.SetDeviceName(pty.LoggerEnd());
    port.SetDataBits(dataBits);
    QStringList warnings;
    QByteArray got;
    port.OnWarning = [&](TComPort *, const QString &t) { warnings << t; };
    port.OnTriggerAvail = [&](TComPort *p, quint16 count) {
        for (int i = 0; i < count; ++i)
            got += p->ReadByte();
    };
    port.SetOpen(true);
    QVERIFY(port.Open());
    QVERIFY(port.Connected());
    // A pseudo-terminal keeps 8N1: said once, and the port is open all the same.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("even parity")), qPrintable(warnings.first()));
    if (dataBits == 7)
        QVERIFY2(warnings.first().contains(pty.LoggerEnd()) && warnings.first().contains(QStringLiteral("7 data bits")),
                 qPrintable(warnings.first()));
    QVERIFY(pty.Send(sent));
    QVERIFY(QTest::qWaitFor([&] { return got.size() >= read.size(); }, 10000));
    QCOMPARE(got, read);
    port.SetOpen(false);
    QVERIFY(!port.Connected());
}

namespace {
tcflag_t gLineFlags = 0; // the size and parity bits the injected line reports

int ReportedSettings(int fd, termios *settings)
{
    const int r = tcgetattr(fd, settings);
    settings->c_cflag = (settings->c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR)) | gLineFlags;
    return r;
}
} // namespace

// What the line reports after the settings are applied is checked against what was asked.
void tst_ComPort::lineSettingsCrossChecked_data()
{
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<uint>("line");
    QTest::addColumn<QString>("refused"); // empty: no warning
    const uint even = PARENB, odd = PARENB | PARODD, mark = PARENB | CMSPAR | PARODD, space = PARENB | CMSPAR;
    QTest::newRow("7E1 taken") << int(TComPort::pEven) << 7 << (CS7 | even) << "";
    QTest::newRow("8E1 taken") << int(TComPort::pEven) << 8 << (CS8 | even) << "";
    QTest::newRow("even left off") << int(TComPort::pEven) << 7 << uint(CS7)
                                   << "refuses even parity; the parity bit is removed";
    QTest::newRow("even made odd") << int(TComPort::pEven) << 7 << (CS7 | odd)
                                   << "refuses even parity; the parity bit is removed";
    QTest::newRow("even made mark") << int(TComPort::pEven) << 8 << (CS8 | mark) << "refuses even parity";
    QTest::newRow("odd taken") << int(TComPort::pOdd) << 8 << (CS8 | odd) << "";
    QTest::newRow("odd made even") << int(TComPort::pOdd) << 8 << (CS8 | even) << "refuses odd parity";
    QTest::newRow("mark taken") << int(TComPort::pMark) << 8 << (CS8 | mark) << "";
    QTest::newRow("space taken") << int(TComPort::pSpace) << 8 << (CS8 | space) << "";
    QTest::newRow("space made even") << int(TComPort::pSpace) << 8 << (CS8 | even) << "refuses space parity";
    QTest::newRow("none taken") << int(TComPort::pNone) << 8 << uint(CS8) << "";
    QTest::newRow("none, odd flag alone") << int(TComPort::pNone) << 8 << uint(CS8 | PARODD) << "";
    QTest::newRow("none made even") << int(TComPort::pNone) << 8 << (CS8 | even) << "refuses no parity";
    QTest::newRow("7 bits kept at 8") << int(TComPort::pEven) << 7 << (CS8 | even)
                                      << "refuses 7 data bits; the parity bit is removed";
}

void tst_ComPort::lineSettingsCrossChecked()
{
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(uint, line);
    QFETCH(QString, refused);
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    gLineFlags = tcflag_t(line);
    SetTermiosReader(ReportedSettings);
    struct Restore {
        ~Restore() { SetTermiosReader(nullptr); }
    } restore;
    TComPort port;
    port.SetDeviceName(pty.LoggerEnd());
    port.SetParity(parity);
    port.SetDataBits(dataBits);
    QStringList warnings;
    port.OnWarning = [&](TComPort *, const QString &t) { warnings << t; };
    port.SetOpen(true);
    QVERIFY(port.Connected());
    if (refused.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first(), pty.LoggerEnd() + QLatin1Char(' ') + refused);
    }
    port.SetOpen(false);
}

void tst_ComPort::everyByteAnnouncedOnce()
{
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TComPort port;
    port.SetDeviceName(pty.LoggerEnd());
    QByteArray got;
    int calls = 0, largest = 0;
    port.OnTriggerAvail = [&](TComPort *p, quint16 count) {
        QVERIFY(count > 0);
        ++calls;
        largest = qMax(largest, int(count));
        for (int i = 0; i < count; ++i)
            got += p->ReadByte();
        QVERIFY_THROWS_EXCEPTION(Exception, p->ReadByte()); // nothing more was announced
    };
    port.SetOpen(true);
    QByteArray sent;
    for (int i = 0; i < 20000; ++i)
        sent += char('0' + i % 64);
    QVERIFY(pty.SendSplit(sent, 7, 900));
    QVERIFY(QTest::qWaitFor([&] { return got.size() >= sent.size(); }, 20000));
    QCOMPARE(got, sent);
    QVERIFY(calls > 1);
    QVERIFY(largest <= port.InSize()); // the input buffer holds the rest back
}

void tst_ComPort::missingDevice()
{
    TestFiles files;
    TComPort port;
    port.SetDeviceName(files.Path("gone"));
    try {
        port.SetOpen(true);
        QFAIL("no error");
    } catch (const Exception &e) {
        QVERIFY2(e.Message().contains(files.Path("gone")), qPrintable(e.Message()));
    }
    QVERIFY(!port.Open());
    QVERIFY(!port.Connected());
}

void tst_ComPort::comNumbers()
{
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    qputenv("VARLUNE_COM4", pty.LoggerEnd().toLocal8Bit());
    QCOMPARE(ComDevice(4), pty.LoggerEnd());
    QVERIFY(ComPortAvailable(4));
    TComPort port;
    port.SetComNumber(4);
    QCOMPARE(port.Device(), pty.LoggerEnd());
    port.SetOpen(true);
    QVERIFY(port.Connected());
    port.SetOpen(false);
    // Without an override, COM n is the n-th host device in path order.
    qunsetenv("VARLUNE_COM4");
    const QStringList host = HostSerialDevices();
    QCOMPARE(ComDevice(1), host.value(0));
    QCOMPARE(ComDevice(host.size() + 1), QString());
    QStringList sorted = host;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(QSet<QString>(host.begin(), host.end()), QSet<QString>(sorted.begin(), sorted.end()));
}

void tst_ComPort::receiveLight()
{
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TComPort port;
    port.SetDeviceName(pty.LoggerEnd());
    int read = 0;
    port.OnTriggerAvail = [&](TComPort *p, quint16 count) {
        for (int i = 0; i < count; ++i)
            p->ReadByte();
        read += count;
    };
    TStatusLight tx(TStatusLight::Red), rx(TStatusLight::Green);
    TStatusLightController lights;
    lights.SetComPort(&port);
    lights.SetLights(&tx, &rx);
    lights.SetLitTime(50);
    lights.SetMonitoring(true);
    port.SetOpen(true);
    QVERIFY(!rx.Lit());
    QVERIFY(pty.Send("S x\r"));
    QVERIFY(QTest::qWaitFor([&] { return rx.Lit(); }, 5000));
    QVERIFY(!tx.Lit()); // the logger never sends
    QVERIFY(QTest::qWaitFor([&] { return !rx.Lit(); }, 5000));
    // Monitoring off: arrivals leave the light alone (it would be lit before they are read).
    lights.SetMonitoring(false);
    QVERIFY(pty.Send("S y\r"));
    QVERIFY(QTest::qWaitFor([&] { return read == 8; }, 5000));
    QVERIFY(!rx.Lit());
}

QTEST_MAIN(tst_ComPort)
#include "tst_ComPort.moc"
