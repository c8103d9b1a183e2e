#pragma once

#include "platform/ProgramSettings.h"

#include <QCheckBox>
#include <QSignalBlocker>

// A tick the program keeps between runs: taken up now, saved whenever it changes.
// Set without signals: the window fills itself with it when it is given its data.
inline void KeepTick(QCheckBox *tick, const QString &key)
{
    {
        const QSignalBlocker quiet(tick);
        tick->setChecked(ProgramSettings().value(key, tick->isChecked()).toBool());
    }
    QObject::connect(tick, &QAbstractButton::toggled, tick,
                     [key](bool on) { ProgramSettings().setValue(key, on); });
}
