/*
 * Draws a rounded gauge whose fill width is the value's share of the range between minimum and
 * maximum. Its colour comes from the level reached, warning or critical. Every setter stores its
 * value and schedules a repaint; no check ties the five values to one another, so filledFraction
 * and level each cope with any mix of them.
 */
#include "plans/OQLevelIndicator.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

OQLevelIndicator::OQLevelIndicator(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void OQLevelIndicator::setMinValue(double value)
{
    _minValue = value;
    update();
}

void OQLevelIndicator::setMaxValue(double value)
{
    _maxValue = value;
    update();
}

void OQLevelIndicator::setWarningValue(double value)
{
    _warningValue = value;
    update();
}

void OQLevelIndicator::setCriticalValue(double value)
{
    _criticalValue = value;
    update();
}

void OQLevelIndicator::setDoubleValue(double value)
{
    _doubleValue = value;
    update();
}

double OQLevelIndicator::filledFraction() const
{
    const double range = _maxValue - _minValue;
    // Writing the test as a negation also catches a NaN range; with the default minimum and
    // maximum of 0 the gauge is empty.
    if (!(range > 0))
        return 0;
    // For a minimum of 0, a maximum of 100 and a value of 80 this gives 0.8; values outside the
    // range are held to 0 or 1.
    return std::clamp((_doubleValue - _minValue) / range, 0.0, 1.0);
}

OQLevelIndicator::Level OQLevelIndicator::level() const
{
    // A value at or below the minimum is always Normal, even when the critical value is set no
    // higher than the minimum.
    if (_doubleValue <= _minValue)
        return Level::Normal;
    // Critical is tested before Warning: with a warning value of 70, a critical value of 90 and a
    // value of 80 the level is Warning, and a value of 95 is Critical.
    if (_doubleValue >= _criticalValue)
        return Level::Critical;
    if (_doubleValue >= _warningValue)
        return Level::Warning;
    return Level::Normal;
}

QSize OQLevelIndicator::sizeHint() const
{
    return { 200, 18 };
}

void OQLevelIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-point inset keeps the one-point outline inside the widget, so antialiasing does not
    // cut it off at the edges.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, 4, 4);
    painter.fillPath(outline, palette().color(QPalette::Base));

    const double fraction = filledFraction();
    if (fraction > 0) {
        // This default fill stands for the Normal level; the two other levels replace it.
        QColor fill(0x4c, 0xaf, 0x50);
        if (level() == Level::Critical)
            fill = QColor(0xd3, 0x2f, 0x2f);
        else if (level() == Level::Warning)
            fill = QColor(0xf9, 0xa8, 0x25);
        painter.save();
        // Clipping to the rounded outline rounds the fill's left corners, and its right ones once
        // the gauge is full.
        painter.setClipPath(outline);
        QRectF filled = frame;
        filled.setWidth(frame.width() * fraction);
        painter.fillRect(filled, fill);
        painter.restore();
    }
    // The outline is drawn last, over the edge of the fill.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawPath(outline);
}
