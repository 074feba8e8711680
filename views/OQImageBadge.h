#pragma once

#include <QImage>
#include <QSize>

// Composes a small badge picture onto a corner of an image, as the disconnected destination
// pictures are made.
class OQImageBadge final {
public:
    // Corner codes; BottomRight (3) is the one the plan rows use.
    enum Location { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

    OQImageBadge() = delete;

    // A copy of the image with the badge drawn at the corner, scaled to badgeSize; the image
    // unchanged when the badge is null.
    static QImage putBadge(const QImage& image, const QImage& badge, Location location, const QSize& badgeSize);
};
