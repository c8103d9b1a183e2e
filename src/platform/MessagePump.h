#pragma once

#include <cstdint>

// Lets the user interface process its pending messages during long work without
// paying for it on every call: the clock is read every few calls and events are
// processed at most once per interval. Only the window thread of a GUI application
// pumps (or of a headless one that enables it); elsewhere Tick costs a countdown and
// returns, so a reader on a worker thread or in varlune-cli never runs events in the
// middle of its work.
class MessagePump {
public:
    static void Tick()
    {
        if (--FCountdown <= 0)
            Check();
    }
    // Process now, whatever the interval (on the window thread only, as Tick).
    static void ProcessNow();
    static void SetIntervalMs(int ms);
    // A headless application pumps only once enabled; a GUI application always does.
    static void SetEnabled(bool enabled);

private:
    static void Check();
    static bool Pumps();
    // Per thread: readers on other threads neither share nor disturb the window's count.
    static inline thread_local int FCountdown = 64;
};
