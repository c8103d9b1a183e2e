#pragma once

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class TComPort;

// A 16 by 16 activity light drawn from a two-frame picture: the left frame lit, the
// right frame unlit.
class TStatusLight : public QWidget {
    Q_OBJECT
public:
    enum TColour { Green, Red };
    explicit TStatusLight(TColour colour, QWidget *parent = nullptr);

    bool Lit() const { return FLit; }
    void SetLit(bool lit);
    // Both frames side by side, 32 by 16.
    const QPixmap &Glyph() const { return FGlyph; }

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap FGlyph;
    bool FLit = false;
};

// Lights the receive light while bytes arrive and the transmit light while bytes are sent
// (for a short while after each); it only watches and never reads the port.
class TStatusLightController : public QObject {
    Q_OBJECT
public:
    explicit TStatusLightController(QObject *owner = nullptr);

    void SetComPort(TComPort *port);
    void SetLights(TStatusLight *tx, TStatusLight *rx);
    bool Monitoring() const { return FMonitoring; }
    void SetMonitoring(bool on);
    // How long a light stays lit after activity, in ms.
    void SetLitTime(int ms);

private:
    void Flash(TStatusLight *light, QTimer &off);

    QPointer<TComPort> FPort;
    QPointer<TStatusLight> FTx, FRx;
    QTimer FTxOff, FRxOff;
    bool FMonitoring = false;
    QMetaObject::Connection FRxConnection, FTxConnection;
};
