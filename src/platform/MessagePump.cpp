#include "MessagePump.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;
// Read and written on the window thread only.
Clock::time_point gLast = Clock::now();
std::atomic<int> gIntervalMs{25};
std::atomic<bool> gEnabled{false};
} // namespace

bool MessagePump::Pumps()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return false;
    return gEnabled || app->inherits("QGuiApplication");
}

void MessagePump::Check()
{
    FCountdown = 64;
    if (!Pumps())
        return;
    const auto now = Clock::now();
    if (now - gLast >= std::chrono::milliseconds(gIntervalMs.load())) {
        QCoreApplication::processEvents();
        gLast = Clock::now();
    }
}

void MessagePump::ProcessNow()
{
    if (!Pumps())
        return;
    QCoreApplication::processEvents();
    gLast = Clock::now();
}

void MessagePump::SetIntervalMs(int ms)
{
    gIntervalMs = ms;
}

void MessagePump::SetEnabled(bool enabled)
{
    gEnabled = enabled;
}
