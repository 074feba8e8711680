/*
 * Renders the shadow text field over a blue marker and scans it column by column. The test passes
 * once the lowest dark text pixel in some column has a pale pixel directly beneath it, which is
 * the shadow one pixel lower.
 */
#include "controls/OQShadowTextField.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

TEST(OQShadowTextField, DrawsItsTextOverALightShadowOnePixelLower)
{
    OQShadowTextField field(QStringLiteral("IIIIIIII"));
    QPalette palette = field.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    field.setPalette(palette);
    field.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    field.resize(120, 30);

    QImage image(field.size(), QImage::Format_RGB32);
    image.fill(qRgb(0, 0, 255));
    field.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    // Below the lowest row of dark text pixels of some column lies a pale shadow pixel.
    bool shadowBelowText = false;
    for (int x = 0; x < image.width() && !shadowBelowText; ++x) {
        int lowestDark = -1;
        for (int y = 0; y < image.height(); ++y)
            if (qBlue(image.pixel(x, y)) < 80)
                lowestDark = y;
        if (lowestDark >= 0 && lowestDark + 1 < image.height()) {
            const QRgb below = image.pixel(x, lowestDark + 1);
            // Red above 120 means the pixel below is not the marker, which has red 0.
            shadowBelowText = qRed(below) > 120 && qBlue(below) > 200;
        }
    }
    EXPECT_TRUE(shadowBelowText);
}

} // namespace
