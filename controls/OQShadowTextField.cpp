/*
 * Paints a light copy of the label's text one pixel lower and then lets QLabel paint the real text
 * over it. The style's drawItemText lays out the copy, using the label's margin, indent, alignment
 * and wrapping, so the shadow follows the text.
 */
#include "controls/OQShadowTextField.h"

#include <QPainter>
#include <QStyle>

OQShadowTextField::OQShadowTextField(QWidget* parent)
    : QLabel(parent)
{
}

OQShadowTextField::OQShadowTextField(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
}

void OQShadowTextField::paintEvent(QPaintEvent* event)
{
    if (!text().isEmpty()) {
        // The shadow goes where the label will draw its text, one pixel lower.
        QPainter painter(this);
        // A negative indent counts as none here.
        const int inset = margin() + (indent() >= 0 ? indent() : 0);
        const QRect textRect = contentsRect().adjusted(inset, margin(), -inset, -margin()).translated(0, 1);
        int flags = int(QStyle::visualAlignment(layoutDirection(), alignment()));
        if (wordWrap())
            flags |= Qt::TextWordWrap;
        QPalette shadowPalette = palette();
        shadowPalette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.75f));
        style()->drawItemText(&painter, textRect, flags, shadowPalette, isEnabled(), text(), QPalette::WindowText);
    }
    QLabel::paintEvent(event);
}
