#pragma once

#include <cstdint>

// Lets the user interface process its pending messages during long work without
// paying for it on every call: the clock is read every few calls and events are
// processed at most once per interval.
class MessagePump {
public:
    static void Tick()
    {
        if (--FCountdown <= 0)
            Check();
    }
    // Process now, whatever the interval.
    static void ProcessNow();
    static void SetIntervalMs(int ms);

private:
    static void Check();
    static inline int FCountdown = 64;
};
