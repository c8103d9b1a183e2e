#pragma once

#include <QSettings>

// The user's settings of every window of the program, in one INI file.
inline QSettings ProgramSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brenmoor"), QStringLiteral("Varlune"));
}
