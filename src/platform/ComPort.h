#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QSerialPort;

// "COM n" (n = 1 to 8) names a device: VARLUNE_COMn when it is set, otherwise the n-th of
// the host's serial devices in a stable order (by their path). Empty when there is none.
QString ComDevice(int comNumber);
// The host's serial devices in the order ComDevice numbers them.
QStringList HostSerialDevices();
// True when COM n names a device that exists and can be opened now.
bool ComPortAvailable(int comNumber);

struct termios;
// Test seam: reads the line settings after they are applied, in place of tcgetattr
// (nullptr: tcgetattr). A pseudo-terminal always keeps 8N1, so only this shows a line
// that took what was asked.
void SetTermiosReader(int (*reader)(int fd, struct termios *settings));

// A serial port with the line settings of the counter. It only receives: bytes waiting
// are announced once each through OnTriggerAvail on the thread that owns the port, and
// handed out one at a time by ReadByte. Settings take effect when the port is opened.
class TComPort : public QObject {
    Q_OBJECT
public:
    enum TParity { pNone = 0, pOdd = 1, pEven = 2, pMark = 3, pSpace = 4 };

    explicit TComPort(QObject *owner = nullptr);
    ~TComPort() override;

    int ComNumber() const { return FComNumber; }
    void SetComNumber(int n) { FComNumber = n; }
    // A device path that takes the place of ComNumber (the command line's --device).
    QString DeviceName() const { return FDeviceName; }
    void SetDeviceName(const QString &path) { FDeviceName = path; }
    // The device the port opens: DeviceName, or the device of COM ComNumber.
    QString Device() const;

    int Baud() const { return FBaud; }
    void SetBaud(int baud) { FBaud = baud; }
    int Parity() const { return FParity; } // 0 none, 1 odd, 2 even, 3 mark, 4 space
    void SetParity(int parity) { FParity = parity; }
    int DataBits() const { return FDataBits; }
    void SetDataBits(int bits) { FDataBits = bits; }
    int StopBits() const { return FStopBits; }
    void SetStopBits(int bits) { FStopBits = bits; }
    int InSize() const { return FInSize; } // input buffer, bytes
    void SetInSize(int size) { FInSize = size; }
    bool HWFlow() const { return FHWFlow; } // use RTS, require CTS
    void SetHWFlow(bool on) { FHWFlow = on; }
    // Flow off at this many waiting bytes, on again at BufferResume.
    int BufferFull() const { return FBufferFull; }
    void SetBufferFull(int n) { FBufferFull = n; }
    int BufferResume() const { return FBufferResume; }
    void SetBufferResume(int n) { FBufferResume = n; }

    // Opening a missing or busy device throws Exception with the reason. A setting the
    // device refuses (a pseudo-terminal refuses 7E1) is a warning (OnWarning), not a failure.
    bool Open() const { return FWantOpen; }
    void SetOpen(bool open);
    // True while the device is really open (false while waiting for a lost one).
    bool Connected() const;

    // Bytes announced and not yet read.
    int Waiting() const { return FAnnounced; }
    // The next waiting byte, with the parity bit removed when the line has 7 data bits.
    // Throws Exception when none waits.
    char ReadByte();

    // How often a lost device is tried again, in ms.
    void SetReopenInterval(int ms) { FReopenTimer.setInterval(ms); }

    std::function<void(TComPort *port, quint16 count)> OnTriggerAvail;
    std::function<void(TComPort *port, const QString &text)> OnWarning;
    // The device went away while open; it is tried again every 2 s until it is back.
    std::function<void(TComPort *port, const QString &reason)> OnPortLost;
    std::function<void(TComPort *port)> OnPortBack;

signals:
    // Activity for the status lights: bytes received, bytes sent.
    void Received(int count);
    void Transmitted(int count);

private:
    void OpenDevice(); // throws
    void CloseDevice();
    void ApplySettings();
    void DataArrived();
    void DeviceError();
    void TryReopen();
    void Lost(const QString &reason);

    int FComNumber = 1;
    QString FDeviceName;
    int FBaud = 9600;
    int FParity = pEven;
    int FDataBits = 7;
    int FStopBits = 1;
    int FInSize = 406;
    bool FHWFlow = true;
    int FBufferFull = 365;
    int FBufferResume = 36;

    QSerialPort *FPort = nullptr;
    bool FWantOpen = false;
    bool FLost = false;
    int FAnnounced = 0;
    bool FInHandler = false;
    QString FOpenDevice; // the device as opened, reopened after a loss
    QTimer FReopenTimer;
};
