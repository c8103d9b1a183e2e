#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QWidget;

// Ends a window that a test left modal (or a popup menu left open), one that nothing
// drives, so a fault turns into a failure instead of a binary waiting until its timeout.
// A window counts as left when it stays the active modal widget longer than graceMs; it
// is then rejected (or closed), hidden 2 s later if it is still there, and 2 s after that
// the test binary stops with its name. Every GUI test binary has one with the default
// grace from its start (ModalWatchdog.cpp), so any modal ends within 15 s.
class ModalWatchdog {
public:
    static constexpr int DefaultGraceMs = 10000;
    static constexpr int StepMs = 2000;

    explicit ModalWatchdog(int graceMs = DefaultGraceMs);
    // The titles of the windows it closed.
    const QStringList &Closed() const { return FClosed; }

private:
    void Check();

    int FGraceMs;
    QTimer FTimer;
    QPointer<QWidget> FWatched;
    QElapsedTimer FSince;
    int FStage = 0; // 0 watching, 1 rejected, 2 hidden
    QStringList FClosed;
};
