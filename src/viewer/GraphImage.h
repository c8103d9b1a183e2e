#pragma once

#include "drawing/GraphPicture.h"

#include <QWidget>
#include <functional>

class QScrollArea;

// The graph picture on screen: it sits in the graph's scroll box with the full width of
// the trace, and painting draws only what is exposed.
class TGraphImage : public QWidget, public TGraphPicture {
    Q_OBJECT
public:
    using TMouseDownEvent =
        std::function<void(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;

    explicit TGraphImage(TEventList *events = nullptr, QWidget *parent = nullptr);

    // Moves the cursor mark to position P (1-based) and value V, and scrolls it into view.
    void SetCursor(int pos, int value);
    // Zooms by factor keeping the position under viewport x of the scroll box in place.
    void ZoomAt(double factor, int viewportX);

    // The scroll box's size, or the picture's own when it is in none.
    QSize BoxSize() const override;
    // The part of the picture in the scroll box's view (the whole picture outside one).
    QRect VisibleRect() const override;
    QSize PictureSize() const override { return size(); }
    QScrollArea *ScrollBox() const;

    TMouseDownEvent OnMouseDown;

protected:
    void Changed(const QRect &part) override;
    void Resized(QSize size) override { resize(size); }
    QFont CanvasFont() const override { return font(); }
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The level scale and the label blocks are held in the view: a scroll moves them.
    void ViewScrolled();
};
