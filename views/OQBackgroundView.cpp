/*
 * Paints the whole widget rect with an optional fill colour and an optional one-pixel frame; each
 * setter schedules a repaint.
 */
#include "views/OQBackgroundView.h"

#include <QPainter>

OQBackgroundView::OQBackgroundView(QWidget* parent)
    : QWidget(parent)
{
}

void OQBackgroundView::setBackgroundColor(const QColor& color)
{
    _backgroundColor = color;
    update();
}

void OQBackgroundView::setBorderColor(const QColor& color)
{
    _borderColor = color;
    update();
}

void OQBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (_backgroundColor.isValid())
        painter.fillRect(rect(), _backgroundColor);
    if (_borderColor.isValid()) {
        painter.setPen(QPen(_borderColor, 1));
        // Shrinking the rect by one on the right and bottom keeps the frame inside the widget; on
        // a view 20 pixels wide, the right line lands on column 19.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
