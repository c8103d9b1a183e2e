#pragma once

#include <QIcon>

// Button pictures drawn here, so the dialogs need no image files. QIcon derives the
// disabled image from the normal one.
QIcon OpenFolderGlyph();
QIcon TickGlyph();
QIcon CancelGlyph();
QIcon SaveGlyph();
