/*
 * Paints a badge, scaled into one corner, onto a premultiplied copy of the image. It uses
 * device-independent pixels, so the corner is the same on high-DPI images.
 */
#include "views/OQImageBadge.h"

#include <QPainter>

QImage OQImageBadge::putBadge(const QImage& image, const QImage& badge, Location location, const QSize& badgeSize)
{
    if (badge.isNull() || image.isNull())
        return image;
    QImage badged = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QSize logicalSize = badged.deviceIndependentSize().toSize();
    // A badge larger than the image is clamped to it: a 64×32 logical image with a 40×40 badge
    // gives a 40×32 badge, at x 24 and y 0 for BottomRight.
    const QSize size = badgeSize.boundedTo(logicalSize);
    const int x = location == TopLeft || location == BottomLeft ? 0 : logicalSize.width() - size.width();
    const int y = location == TopLeft || location == TopRight ? 0 : logicalSize.height() - size.height();
    QPainter painter(&badged);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(x, y), size), badge);
    return badged;
}
