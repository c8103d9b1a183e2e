#pragma once

#include <QString>
#include <QWidget>
#include <span>

// Where a control of a form sits, at 96 dpi: left, top, width × height in pixels.
// A width of 0 leaves the control to size itself (labels).
struct TControlPlace {
    const char *Name;
    int Left, Top, Width, Height;
};

// Moves every named child of form to its place.
void PlaceControls(QWidget *form, std::span<const TControlPlace> places);
