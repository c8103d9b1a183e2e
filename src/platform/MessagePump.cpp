#include "MessagePump.h"

#include <QCoreApplication>
#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;
Clock::time_point gLast = Clock::now();
int gIntervalMs = 25;
} // namespace

void MessagePump::Check()
{
    FCountdown = 64;
    const auto now = Clock::now();
    if (now - gLast >= std::chrono::milliseconds(gIntervalMs)) {
        gLast = now;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        gLast = Clock::now();
    }
}

void MessagePump::ProcessNow()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    gLast = Clock::now();
}

void MessagePump::SetIntervalMs(int ms)
{
    gIntervalMs = ms;
}
