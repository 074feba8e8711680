/*
 * Animates twelve spokes by advancing a step counter on a basic timer and repainting.
 * startAnimation and stopAnimation set the flag. Those calls and the show and hide events all go
 * through updateTimer, so the timer runs only while the indicator is animating and visible.
 */
#include "views/OQProgressIndicator.h"

#include <QPainter>
#include <QTimerEvent>

namespace {
constexpr int spokes = 12;
// Milliseconds per step, so one full turn of 12 steps takes 960 ms.
constexpr int stepInterval = 80;
}

OQProgressIndicator::OQProgressIndicator(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void OQProgressIndicator::startAnimation()
{
    _animating = true;
    updateTimer();
    update();
}

void OQProgressIndicator::stopAnimation()
{
    _animating = false;
    updateTimer();
    update();
}

QSize OQProgressIndicator::sizeHint() const
{
    return { 16, 16 };
}

// The timer only runs while the spokes can be seen, so that hundreds of idle rows cost nothing.
void OQProgressIndicator::updateTimer()
{
    if (_animating && isVisible())
        _timer.start(stepInterval, this);
    else
        _timer.stop();
}

void OQProgressIndicator::timerEvent(QTimerEvent* event)
{
    // Timer events from other timers are passed to the base class.
    if (event->timerId() != _timer.timerId())
        return QWidget::timerEvent(event);
    // The step wraps at 12, so 11 goes back to 0.
    _step = (_step + 1) % spokes;
    update();
}

void OQProgressIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void OQProgressIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void OQProgressIndicator::paintEvent(QPaintEvent*)
{
    // When stopped, nothing is drawn: the widget keeps its fixed size but is blank.
    if (!_animating)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(foregroundRole());
    // The pen width grows with the size but is never below 1.5; at 16 px, side/10 gives 1.6.
    QPen pen(colour, qMax<qreal>(1.5, side / 10), Qt::SolidLine, Qt::RoundCap);
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // The spoke at the current step is darkest; the ones behind it fade out.
        const int age = (_step - spoke + spokes) % spokes;
        // Example: at step 3, spoke 3 has age 0 and alpha 1.0, and spoke 4 has age 11 and alpha
        // 0.25.
        colour.setAlphaF(1.0 - 0.75 * age / (spokes - 1));
        pen.setColor(colour);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * spoke / spokes);
        // Each spoke runs from 22% to 45% of the side out from the centre, and each is turned 30°
        // past the previous one.
        painter.drawLine(QPointF(0, side * 0.22), QPointF(0, side * 0.45));
        painter.restore();
    }
}
