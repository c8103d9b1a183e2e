#include "CaptureDriver.h"

#include "TestPatternDriver.h"
#include "V4l2Driver.h"

QList<TDriverDescription> CaptureDrivers()
{
    QList<TDriverDescription> list;
    for (const TV4l2DeviceInfo &d : V4l2CaptureDevices())
        list.append({d.Card, d.Version});
    if (TestPatternListed())
        list.append({TestPatternDescription(), TestPatternVersion()});
    return list;
}

bool CaptureDriverDescription(int index, TDriverDescription &description)
{
    if (index < 0)
        return false;
    const QList<TDriverDescription> list = CaptureDrivers();
    if (index >= list.size())
        return false;
    description = list[index];
    return true;
}

std::unique_ptr<TCaptureDriver> CreateCaptureDriver(int index)
{
    if (index < 0)
        return nullptr;
    const QList<TV4l2DeviceInfo> cams = V4l2CaptureDevices();
    if (index < cams.size())
        return std::make_unique<TV4l2Driver>(cams[index]);
    if (index == cams.size() && TestPatternListed())
        return std::make_unique<TTestPatternDriver>();
    return nullptr;
}
