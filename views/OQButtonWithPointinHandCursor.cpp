#include "views/OQButtonWithPointinHandCursor.h"

OQButtonWithPointinHandCursor::OQButtonWithPointinHandCursor(QWidget* parent)
    : OQButtonWithPointinHandCursor(QString(), parent)
{
}

OQButtonWithPointinHandCursor::OQButtonWithPointinHandCursor(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    // The widget's own cursor covers its whole rectangle, whatever the style draws.
    setCursor(Qt::PointingHandCursor);
}
