#pragma once

#include "platform/FormatSettings.h"
#include "platform/Messages.h"

#include <QStringList>

// varlune-cli's drawing module links its own copy of the platform and event log
// libraries, and with it its own copy of the state they keep. The program hands its
// state across the entry point, so both copies answer alike.
struct TGraphicsHost {
    static constexpr int CurrentVersion = 1;
    int Version = CurrentVersion;
    TMessageResponder Responder;
    TFormatSettings Format;
    bool FileBytesEscaped = false;
};

// The module's entry point, resolved by this name.
constexpr const char GraphicsEntryName[] = "VarluneCliGraphics";
using TGraphicsEntry = int (*)(const char *verb, const QStringList *args, const TGraphicsHost *host);
