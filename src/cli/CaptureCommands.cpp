#include "Commands.h"
#include "ModuleHost.h"

#include "capture/CaptureDriver.h"
#include "platform/Exception.h"
#include "platform/Guard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {
// The capture control reaches drivers 0 to 9 only.
constexpr int kMaxDrivers = 10;
constexpr int kFrameWaitMs = 5000;
// A camera's first frames are often dark while its exposure settles: take a later one
// when it comes soon enough.
constexpr int kSettleFrames = 5;
constexpr int kSettleMs = 500;

QList<TDriverDescription> Drivers()
{
    QList<TDriverDescription> d = CaptureDrivers();
    if (d.size() > kMaxDrivers)
        d.resize(kMaxDrivers);
    return d;
}

int RunCameras(const QStringList &args)
{
    if (!args.isEmpty())
        return UsageError(QStringLiteral("cameras takes no arguments"));
    const QList<TDriverDescription> drivers = Drivers();
    // An empty list with status 0 would read as a success to a script.
    if (drivers.isEmpty()) {
        Err(QStringLiteral("no camera found"));
        return 1;
    }
    for (int i = 0; i < drivers.size(); ++i)
        Out(QStringLiteral("%1\t%2\n").arg(i).arg(drivers[i].Name));
    return FinishOutput(0);
}

// The driver index that --camera names; -1 with the message written when there is none.
int ResolveCamera(const QList<TDriverDescription> &drivers, const QString &which, bool given)
{
    if (!given)
        return 0;
    if (QRegularExpression(QStringLiteral("^\\d{1,9}$")).match(which).hasMatch()) {
        const int i = which.toInt();
        if (i < drivers.size())
            return i;
        Err(QStringLiteral("varlune-cli: there is no camera %1 (the cameras are 0 to %2)")
                .arg(i)
                .arg(drivers.size() - 1));
        return -1;
    }
    for (int i = 0; i < drivers.size(); ++i)
        if (drivers[i].Name == which)
            return i;
    Err(QStringLiteral("varlune-cli: there is no camera named '%1'").arg(which));
    return -1;
}

int RunSnapshot(const QStringList &args)
{
    QStringList rest = args;
    QString which;
    bool given = false;
    const qsizetype at = rest.indexOf(QStringLiteral("--camera"));
    if (at >= 0) {
        if (at + 1 >= rest.size())
            return UsageError(QStringLiteral("--camera needs an index or a description"));
        which = rest[at + 1];
        given = true;
        rest.remove(at, 2);
    }
    if (rest.size() != 1)
        return UsageError(QStringLiteral("snapshot takes [--camera INDEX|DESCRIPTION] OUT.bmp"));
    const QString out = rest[0];

    const QList<TDriverDescription> drivers = Drivers();
    if (drivers.isEmpty()) {
        Err(QStringLiteral("varlune-cli: no camera is present"));
        return 1;
    }
    const int index = ResolveCamera(drivers, which, given);
    if (index < 0)
        return 1;

    static int argc = 1;
    static char name[] = "varlune-cli";
    static char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    const QString camera = QStringLiteral("%1 (%2)").arg(index).arg(drivers[index].Name);
    std::unique_ptr<TCaptureDriver> driver = CreateCaptureDriver(index);
    QString why;
    if (!driver || !driver->Open(why)) {
        Err(QStringLiteral("varlune-cli: cannot connect camera %1: %2")
                .arg(camera, driver ? why : QStringLiteral("the device is gone")));
        return 1;
    }

    QEventLoop loop;
    QString failure;
    QElapsedTimer sinceFirst;
    driver->OnFrame = [&] {
        if (!sinceFirst.isValid())
            sinceFirst.start();
        if (driver->FrameCount() >= kSettleFrames || sinceFirst.elapsed() >= kSettleMs)
            loop.quit();
    };
    driver->OnFailure = [&](const QString &reason) {
        failure = reason;
        loop.quit();
    };
    // A camera that sent one frame and then stalls still gives that frame.
    QTimer settle;
    settle.setInterval(50);
    QObject::connect(&settle, &QTimer::timeout, &loop, Guarded([&](auto &&...) {
        if (sinceFirst.isValid() && sinceFirst.elapsed() >= kSettleMs)
            loop.quit();
    }));
    settle.start();
    QTimer::singleShot(kFrameWaitMs, &loop, &QEventLoop::quit);
    loop.exec();

    if (!failure.isEmpty()) {
        Err(QStringLiteral("varlune-cli: camera %1 stopped: %2").arg(camera, failure));
        return 1;
    }
    const TCaptureFrame frame = driver->NewestFrame();
    driver->Close();
    if (frame.IsNull()) {
        Err(QStringLiteral("varlune-cli: camera %1 gave no picture within %2 seconds")
                .arg(camera)
                .arg(kFrameWaitMs / 1000));
        return 1;
    }
    try {
        SaveBmp24(out, frame);
    } catch (const Exception &e) {
        Err(QStringLiteral("varlune-cli: ") + e.Message());
        return 1;
    }
    return 0;
}
} // namespace

// The entry point varlune-cli loads this module by: the camera verbs live here so that
// the other verbs start without the camera libraries.
extern "C" Q_DECL_EXPORT int VarluneCliCapture(const char *verb, const QStringList *args, const TModuleHost *host)
{
    return RunModuleVerb("camera", verb, args, host, {{"cameras", RunCameras}, {"snapshot", RunSnapshot}});
}
