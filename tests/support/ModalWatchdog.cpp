#include "ModalWatchdog.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

ModalWatchdog::ModalWatchdog(int graceMs) : FGraceMs(graceMs)
{
    FTimer.setInterval(20);
    QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] { Check(); });
    FTimer.start();
}

void ModalWatchdog::Check()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activePopupWidget();
    if (w != FWatched) {
        FWatched = w;
        FStage = 0;
        FSince.start();
        return;
    }
    if (!w || FSince.elapsed() < FGraceMs + FStage * StepMs)
        return;
    const QString name =
        w->windowTitle().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->windowTitle();
    switch (FStage++) {
    case 0:
        FClosed << name;
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        else
            w->close();
        break;
    case 1:
        w->hide();
        break;
    default:
        qFatal("a modal window was left open and would not close: %s", qPrintable(name));
    }
}

namespace {
ModalWatchdog *gWatchdog = nullptr; // lives as long as the binary

// Started with the application's event loop, so that it is a QApplication by then.
void StartWatchdog()
{
    QTimer::singleShot(0, [] {
        if (!gWatchdog && qobject_cast<QApplication *>(QCoreApplication::instance()))
            gWatchdog = new ModalWatchdog;
    });
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(StartWatchdog)
