#include "ComPort.h"

#include "Exception.h"
#include "Guard.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <termios.h>

namespace {
// "/dev/ttyUSB10" after "/dev/ttyUSB9": the name without its trailing digits, then the number.
bool NaturalLess(const QString &a, const QString &b)
{
    auto split = [](const QString &s) {
        qsizetype i = s.size();
        while (i > 0 && s.at(i - 1).isDigit())
            --i;
        return std::pair<QString, qlonglong>(s.left(i), i < s.size() ? s.mid(i).toLongLong() : -1);
    };
    return split(a) < split(b);
}

QSerialPort::Parity ToQtParity(int p)
{
    switch (p) {
    case TComPort::pOdd:
        return QSerialPort::OddParity;
    case TComPort::pEven:
        return QSerialPort::EvenParity;
    case TComPort::pMark:
        return QSerialPort::MarkParity;
    case TComPort::pSpace:
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::NoParity;
    }
}

const char *ParityName(int p)
{
    static const char *const names[] = {"no", "odd", "even", "mark", "space"};
    return p >= 0 && p <= 4 ? names[p] : "unknown";
}

// The parity bits of c_cflag that parity p sets (mark and space are sticky parity).
tcflag_t ParityFlags(int p)
{
    switch (p) {
    case TComPort::pOdd:
        return PARENB | PARODD;
    case TComPort::pEven:
        return PARENB;
    case TComPort::pMark:
        return PARENB | CMSPAR | PARODD;
    case TComPort::pSpace:
        return PARENB | CMSPAR;
    default:
        return 0;
    }
}

int (*gTermiosReader)(int fd, termios *settings) = nullptr;
} // namespace

void SetTermiosReader(int (*reader)(int fd, struct termios *settings))
{
    gTermiosReader = reader;
}

QStringList HostSerialDevices()
{
    QStringList devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices << info.systemLocation();
    std::sort(devices.begin(), devices.end(), NaturalLess);
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    return devices;
}

QString ComDevice(int comNumber)
{
    const QByteArray env = qgetenv(QStringLiteral("VARLUNE_COM%1").arg(comNumber).toLatin1().constData());
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    if (comNumber < 1)
        return QString();
    const QStringList host = HostSerialDevices();
    return comNumber <= host.size() ? host.at(comNumber - 1) : QString();
}

bool ComPortAvailable(int comNumber)
{
    const QString device = ComDevice(comNumber);
    if (device.isEmpty() || !QFileInfo::exists(device))
        return false;
    QSerialPort probe;
    probe.setPortName(device);
    if (!probe.open(QIODevice::ReadOnly))
        return false;
    probe.close();
    return true;
}

TComPort::TComPort(QObject *owner) : QObject(owner)
{
    FReopenTimer.setInterval(2000);
    connect(&FReopenTimer, &QTimer::timeout, this, [this] { Guard([this] { TryReopen(); }); });
}

TComPort::~TComPort()
{
    CloseDevice();
}

QString TComPort::Device() const
{
    return FDeviceName.isEmpty() ? ComDevice(FComNumber) : FDeviceName;
}

bool TComPort::Connected() const
{
    return FPort && FPort->isOpen();
}

void TComPort::SetOpen(bool open)
{
    if (!open) {
        FWantOpen = false;
        FLost = false;
        FReopenTimer.stop();
        CloseDevice();
        return;
    }
    if (FWantOpen)
        return;
    FOpenDevice = Device();
    OpenDevice();
    FWantOpen = true;
}

void TComPort::OpenDevice()
{
    if (FOpenDevice.isEmpty())
        throw Exception(QStringLiteral("COM%1 is not available: no serial device has that number").arg(FComNumber));
    auto *port = new QSerialPort(this);
    port->setPortName(FOpenDevice);
    if (!port->open(QIODevice::ReadOnly)) {
        const QString reason = port->errorString();
        delete port;
        throw Exception(QStringLiteral("Cannot open %1: %2").arg(FOpenDevice, reason));
    }
    FPort = port;
    FAnnounced = 0;
    // Bytes beyond the input buffer wait in the device, where RTS holds the counter back.
    FPort->setReadBufferSize(FInSize > 0 ? FInSize : 0);
    ApplySettings();
    connect(FPort, &QSerialPort::readyRead, this, Guarded([this] { DataArrived(); }));
    connect(FPort, &QSerialPort::errorOccurred, this, Guarded([this](QSerialPort::SerialPortError) { DeviceError(); }));
    // Bytes that came before the notifier was connected.
    if (FPort->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, Guarded([this] { DataArrived(); }), Qt::QueuedConnection);
}

void TComPort::ApplySettings()
{
    const bool baud = FPort->setBaudRate(FBaud);
    bool dataBits = FPort->setDataBits(QSerialPort::DataBits(FDataBits));
    bool parity = FPort->setParity(ToQtParity(FParity));
    const bool stopBits = FPort->setStopBits(FStopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    const bool flow = FPort->setFlowControl(FHWFlow ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
    // What the line itself holds decides the frame: QSerialPort may report a setting as
    // taken that the device silently dropped.
    termios tio{};
    if (FPort->handle() >= 0
        && (gTermiosReader ? gTermiosReader(FPort->handle(), &tio) : tcgetattr(FPort->handle(), &tio)) == 0) {
        const tcflag_t want = FDataBits == 5 ? CS5 : FDataBits == 6 ? CS6 : FDataBits == 7 ? CS7 : CS8;
        dataBits = (tio.c_cflag & CSIZE) == want;
        // Parity on, and which: odd against even, sticky (mark, space) against plain.
        const tcflag_t flags = ParityFlags(FParity);
        const tcflag_t mask = flags & PARENB ? PARENB | PARODD | CMSPAR : PARENB;
        parity = (tio.c_cflag & mask) == flags;
    }
    QStringList refused;
    if (!baud)
        refused << QStringLiteral("%1 baud").arg(FBaud);
    if (!dataBits)
        refused << QStringLiteral("%1 data bits").arg(FDataBits);
    if (!parity)
        refused << QStringLiteral("%1 parity").arg(QLatin1String(ParityName(FParity)));
    if (!stopBits)
        refused << QStringLiteral("%1 stop bits").arg(FStopBits);
    if (!flow)
        refused << QStringLiteral("hardware flow control");
    if (!refused.isEmpty() && OnWarning)
        OnWarning(this, QStringLiteral("%1 refuses %2%3")
                            .arg(FOpenDevice, refused.join(QStringLiteral(", ")),
                                 FDataBits == 7 ? QStringLiteral("; the parity bit is removed") : QString()));
}

void TComPort::CloseDevice()
{
    if (!FPort)
        return;
    FPort->disconnect(this);
    FPort->close();
    FPort->deleteLater();
    FPort = nullptr;
    FAnnounced = 0;
}

void TComPort::DataArrived()
{
    if (!FPort)
        return;
    // A handler that runs the event loop (a message box) must not be entered again: the
    // bytes that arrive meanwhile are announced when it returns.
    if (FInHandler)
        return;
    FInHandler = true;
    struct Leave {
        bool &Flag;
        ~Leave() { Flag = false; }
    } leave{FInHandler};
    while (FPort && FPort->bytesAvailable() > FAnnounced) {
        const qint64 fresh = std::min<qint64>(FPort->bytesAvailable() - FAnnounced, 65535);
        FAnnounced += int(fresh);
        emit Received(int(fresh));
        if (OnTriggerAvail)
            OnTriggerAvail(this, quint16(fresh));
        else
            break;
        if (FPort && FAnnounced > 0)
            break; // the handler left bytes: they stay announced, not announced again
    }
}

char TComPort::ReadByte()
{
    char c = 0;
    if (!FPort || FAnnounced <= 0 || !FPort->getChar(&c))
        throw Exception(QStringLiteral("No received byte is waiting"));
    --FAnnounced;
    return FDataBits == 7 ? char(c & 0x7F) : c;
}

void TComPort::DeviceError()
{
    if (!FPort)
        return;
    const QSerialPort::SerialPortError e = FPort->error();
    if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError)
        return;
    // Qt often has no text for a device pulled out: the kind of error says it then.
    QString reason = FPort->errorString();
    if (reason.isEmpty() || reason == QLatin1String("Unknown error"))
        reason = e == QSerialPort::ResourceError ? QStringLiteral("the device went away")
                                                 : QStringLiteral("the device could not be read");
    Lost(reason);
}

void TComPort::Lost(const QString &reason)
{
    // What was already read stays with the caller; what waited in the device is gone with it.
    FPort->clearError();
    CloseDevice();
    if (!FWantOpen || FLost)
        return;
    FLost = true;
    if (OnPortLost)
        OnPortLost(this, reason);
    FReopenTimer.start();
}

void TComPort::TryReopen()
{
    if (!FWantOpen) {
        FReopenTimer.stop();
        return;
    }
    try {
        OpenDevice();
    } catch (const Exception &) {
        return; // not back yet
    }
    FReopenTimer.stop();
    FLost = false;
    if (OnPortBack)
        OnPortBack(this);
}
