#pragma once

#include <QObject>
#include <functional>

// A notification handler taking the sender; called only when set.
using TNotifyEvent = std::function<void(QObject *sender)>;

inline void Fire(const TNotifyEvent &handler, QObject *sender)
{
    if (handler)
        handler(sender);
}
