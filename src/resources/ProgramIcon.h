#pragma once

#include <QIcon>
#include <QImage>

// The program's main icon ("MAINICON"), drawn here at any size: a fish over a counter's
// trace on a time grid.
QImage ProgramIconImage(int size);
QIcon ProgramIcon();
