#include "CaptureSession.h"

#include "platform/Guard.h"

namespace {
constexpr int kMaxDriverIndex = 9;
}

TCaptureSession::TCaptureSession(QObject *parent) : QObject(parent)
{
    FRetry.setInterval(DefaultRetryIntervalMs);
    connect(&FRetry, &QTimer::timeout, this, Guarded([this] { TryAgain(); }));
}

TCaptureSession::~TCaptureSession()
{
    FRetry.stop();
    if (FDriver) {
        FDriver->OnFrame = nullptr;
        FDriver->OnFailure = nullptr;
        FDriver->Close();
    }
}

bool TCaptureSession::GetDriverDescription(int index, QString &name, QString &version)
{
    if (index < 0 || index > kMaxDriverIndex)
        return false;
    TDriverDescription d;
    if (!CaptureDriverDescription(index, d))
        return false;
    name = d.Name;
    version = d.Version;
    return true;
}

void TCaptureSession::SetDriverIndex(int index)
{
    if (index == FDriverIndex)
        return;
    StopRetry();
    Disconnect();
    FCaps.reset();
    FStatus.reset();
    FDriver.reset();
    FLastError.clear();
    if (index >= 0) {
        QString name, version;
        if (GetDriverDescription(index, name, version))
            FDriverName = name;
        else
            index = -1;
    }
    if (index < 0) {
        index = -1;
        FDriverName.clear();
    }
    FDriverIndex = index;
    emit StatusChanged();
}

void TCaptureSession::SetDriverName(const QString &name)
{
    if (name == FDriverName)
        return;
    const QList<TDriverDescription> drivers = CaptureDrivers();
    for (int i = 0; i <= kMaxDriverIndex && i < drivers.size(); ++i)
        if (drivers[i].Name == name) {
            SetDriverIndex(i);
            FDriverName = name;
            return;
        }
    SetDriverIndex(-1);
    FDriverName.clear();
}

void TCaptureSession::SetDriverOpen(bool open)
{
    if (open) {
        Connect();
    } else {
        StopRetry();
        Disconnect();
    }
}

void TCaptureSession::SetVideoPreview(bool on)
{
    if (!on)
        StopRetry();
    if (on == VideoPreview())
        return;
    if (on && !FConnected)
        Connect();
    FLive = on;
    RefreshStatus();
    emit StatusChanged();
}

void TCaptureSession::SetPreviewRate(quint16 framesPerSecond)
{
    FPreviewRate = framesPerSecond;
    if (FConnected && FDriver)
        FDriver->SetFrameRate(qMax<int>(1, FPreviewRate));
}

void TCaptureSession::Connect()
{
    if (FConnected)
        return;
    StopRetry();
    if (FDriverIndex == -1)
        throw ENoDriverException(QStringLiteral("No capture driver selected"));
    if (!FDriver)
        FDriver = CreateCaptureDriver(FDriverIndex);
    QString why;
    if (!FDriver || !FDriver->Open(why)) {
        FLastError = FDriver ? why : QStringLiteral("%1: the device is gone").arg(FDriverName);
        throw ENotConnectException(QStringLiteral("Can not connect capture driver with capture window"));
    }
    FLastError.clear();
    FDriver->OnFrame = [this] { DriverFrame(); };
    FDriver->OnFailure = [this](const QString &reason) { StreamFailed(reason); };
    FDriver->SetFrameRate(qMax<int>(1, FPreviewRate));
    FConnected = true;
    RefreshStatus();
    emit ConnectionChanged(true);
}

void TCaptureSession::Disconnect()
{
    if (!FConnected)
        return;
    if (FDriver) {
        FDriver->OnFrame = nullptr;
        FDriver->OnFailure = nullptr;
        FDriver->Close();
    }
    FConnected = false;
    FLive = false;
    emit ConnectionChanged(false);
}

void TCaptureSession::StopRetry()
{
    FRetry.stop();
    FLiveBeforeLoss = false;
}

void TCaptureSession::RefreshStatus()
{
    if (!FConnected || !FDriver)
        return;
    TCaptureStatus s;
    const QSize size = FDriver->FrameSize();
    s.ImageWidth = size.width();
    s.ImageHeight = size.height();
    s.LiveWindow = FLive;
    s.CurrentVideoFrame = FDriver->FrameCount();
    FStatus = s;
}

void TCaptureSession::DriverFrame()
{
    if (!FConnected || !FDriver)
        return;
    const QSize size = FDriver->FrameSize();
    if (size.width() != ImageWidth() || size.height() != ImageHeight()) {
        RefreshStatus();
        emit StatusChanged();
    }
    emit FrameArrived();
    if (OnFrame)
        OnFrame(this);
}

QString TCaptureSession::LostMessage(const QString &why) const
{
    // The driver's reason starts with the device's name and node: the name is said once.
    QString reason = why;
    const QString prefix = FDriverName + QStringLiteral(" (");
    if (!FDriverName.isEmpty() && reason.startsWith(prefix)) {
        const qsizetype close = reason.indexOf(QStringLiteral(")"), prefix.size());
        if (close > 0)
            reason = reason.mid(prefix.size(), close - prefix.size()) + reason.mid(close + 1);
    } else if (!FDriverName.isEmpty() && reason.startsWith(FDriverName + QStringLiteral(": "))) {
        reason = reason.mid(FDriverName.size() + 2);
    }
    return QStringLiteral("camera %1 lost: %2; trying it again every %3 s")
        .arg(FDriverName, reason)
        .arg(qMax(1, (FRetry.interval() + 500) / 1000));
}

QString TCaptureSession::BackMessage() const
{
    return QStringLiteral("camera %1 is back").arg(FDriverName);
}

void TCaptureSession::StreamFailed(const QString &why)
{
    const bool wasLive = FLive;
    FLastError = why;
    Disconnect();
    ++FLosses;
    FLiveBeforeLoss = wasLive;
    FRetry.start();
    emit CameraLost(LostMessage(why));
    if (OnStreamError)
        OnStreamError(this, why);
}

void TCaptureSession::KeepTrying(const QString &name, bool live)
{
    if (FConnected || name.isEmpty())
        return;
    FDriverName = name;
    FLiveBeforeLoss = live;
    FRetry.start();
}

void TCaptureSession::TryAgain()
{
    if (FConnected || FDriverName.isEmpty()) {
        StopRetry();
        return;
    }
    // The device may come back under another node number: it is found by its description.
    const QList<TDriverDescription> drivers = CaptureDrivers();
    int index = -1;
    for (int i = 0; i <= kMaxDriverIndex && i < drivers.size(); ++i)
        if (drivers[i].Name == FDriverName) {
            index = i;
            break;
        }
    if (index < 0)
        return;
    std::unique_ptr<TCaptureDriver> driver = CreateCaptureDriver(index);
    QString why;
    if (!driver || !driver->Open(why))
        return;
    const bool live = FLiveBeforeLoss;
    FRetry.stop();
    FLiveBeforeLoss = false;
    FDriver = std::move(driver);
    FDriverIndex = index;
    FCaps.reset();
    FLastError.clear();
    FDriver->OnFrame = [this] { DriverFrame(); };
    FDriver->OnFailure = [this](const QString &reason) { StreamFailed(reason); };
    FDriver->SetFrameRate(qMax<int>(1, FPreviewRate));
    FConnected = true;
    FLive = live;
    RefreshStatus();
    emit ConnectionChanged(true);
    emit StatusChanged();
    emit CameraBack(BackMessage());
}

bool TCaptureSession::HasVideoFormatDialog()
{
    if (FDriverIndex == -1)
        return false;
    if (!FCaps) {
        const bool onlyForThis = !FConnected;
        Connect();
        TCaptureCaps caps;
        const bool answered = FDriver->Capabilities(caps);
        if (onlyForThis)
            Disconnect();
        if (!answered)
            return false;
        caps.DeviceIndex = FDriverIndex;
        FCaps = caps;
    }
    return FCaps->HasDlgVideoFormat;
}

bool TCaptureSession::ChooseFormat(const TFormatChooser &choose)
{
    if (FDriverIndex == -1)
        return false;
    const bool onlyForThis = !FConnected;
    Connect();
    bool ok = false;
    if (const auto choice = choose(FDriver->Formats(), FDriver->CurrentFormat())) {
        QString why;
        ok = FDriver->ApplyFormat(*choice, why);
        if (!ok)
            FLastError = why;
    }
    // A device that could not restart after a refused format is no longer connected.
    if (FConnected && !FDriver->IsOpen())
        Disconnect();
    if (ok)
        RefreshStatus();
    if (onlyForThis)
        Disconnect();
    if (ok)
        emit StatusChanged();
    return ok;
}

bool TCaptureSession::SaveFrame()
{
    const TCaptureFrame *f = CurrentFrame();
    if (!f || f->IsNull())
        return false;
    try {
        SaveBmp24(FSingleImageFile, *f);
    } catch (const Exception &e) {
        FLastError = e.Message();
        return false;
    }
    return true;
}

const TCaptureFrame *TCaptureSession::CurrentFrame() const
{
    return FConnected && FDriver && FDriver->IsOpen() ? &FDriver->NewestFrame() : nullptr;
}
