/*
 * Paints one line of plain text elided to the contents width, and sets the full text as the tool
 * tip only when eliding cut something.
 */
#include "views/OQElidingLabel.h"

#include <QPainter>
#include <QStyle>

OQElidingLabel::OQElidingLabel(Qt::TextElideMode elideMode, QWidget* parent)
    : QLabel(parent)
    , _elideMode(elideMode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize OQElidingLabel::minimumSizeHint() const
{
    // About four ellipsis widths, so that a squeezed label still shows a few characters.
    return { fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QLabel::minimumSizeHint().height() };
}

void OQElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), _elideMode, area.width());
    setToolTip(shown == text() ? QString() : text());
    style()->drawItemText(
        &painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown, foregroundRole());
}
