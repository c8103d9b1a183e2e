#include "StatusLight.h"

#include "ComPort.h"
#include "Guard.h"

#include <QPainter>
#include <QRadialGradient>

namespace {
void DrawLamp(QPainter &p, int left, const QColor &colour)
{
    QRadialGradient g(left + 6.0, 6.0, 8.0);
    g.setColorAt(0, colour.lighter(170));
    g.setColorAt(1, colour);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(left + 2.5, 2.5, 11, 11));
}
} // namespace

TStatusLight::TStatusLight(TColour colour, QWidget *parent) : QWidget(parent), FGlyph(32, 16)
{
    setFixedSize(16, 16);
    FGlyph.fill(Qt::transparent);
    QPainter p(&FGlyph);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor lit = colour == Green ? QColor(0, 220, 0) : QColor(230, 0, 0);
    const QColor unlit = colour == Green ? QColor(0, 70, 0) : QColor(80, 0, 0);
    DrawLamp(p, 0, lit);
    DrawLamp(p, 16, unlit);
}

void TStatusLight::SetLit(bool lit)
{
    if (lit == FLit)
        return;
    FLit = lit;
    update();
}

void TStatusLight::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, FGlyph, FLit ? 0 : 16, 0, 16, 16);
}

TStatusLightController::TStatusLightController(QObject *owner) : QObject(owner)
{
    for (QTimer *t : {&FTxOff, &FRxOff}) {
        t->setSingleShot(true);
        t->setInterval(100);
    }
    connect(&FTxOff, &QTimer::timeout, this, [this] {
        Guard([this] {
            if (FTx)
                FTx->SetLit(false);
        });
    });
    connect(&FRxOff, &QTimer::timeout, this, [this] {
        Guard([this] {
            if (FRx)
                FRx->SetLit(false);
        });
    });
}

void TStatusLightController::SetComPort(TComPort *port)
{
    const bool on = FMonitoring;
    SetMonitoring(false);
    FPort = port;
    SetMonitoring(on);
}

void TStatusLightController::SetLights(TStatusLight *tx, TStatusLight *rx)
{
    FTx = tx;
    FRx = rx;
}

void TStatusLightController::SetLitTime(int ms)
{
    FTxOff.setInterval(ms);
    FRxOff.setInterval(ms);
}

void TStatusLightController::SetMonitoring(bool on)
{
    disconnect(FRxConnection);
    disconnect(FTxConnection);
    FMonitoring = on;
    if (!on || !FPort)
        return;
    FRxConnection = connect(FPort, &TComPort::Received, this, Guarded([this](int) { Flash(FRx, FRxOff); }));
    FTxConnection = connect(FPort, &TComPort::Transmitted, this, Guarded([this](int) { Flash(FTx, FTxOff); }));
}

void TStatusLightController::Flash(TStatusLight *light, QTimer &off)
{
    if (!light)
        return;
    light->SetLit(true);
    off.start();
}
