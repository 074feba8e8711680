/*
 * Exercises the header container widget: its defaults, how wrapping a view moves it into the
 * container's place (under a parent or in a layout) and lays it out below the header, when a
 * replaced view is deleted, the gradient bytes, and what the header and borders paint. Each render
 * goes onto an image prefilled with a marker colour, so any pixel the widget leaves alone still
 * reads as the marker. A scoped helper points the bundle's resources at a temporary folder, so
 * image headers find or miss their artwork on purpose.
 */
#include "controls/OQHeaderContainerView.h"

#include "platform/OQBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// QColor::rgb() returns the colour with full alpha, so the comparisons with qRgb literals ignore
// any alpha the colour holds.
QRgb colorBytes(const QColor& color)
{
    return color.rgb();
}

// Renders the container over a marker colour, so untouched pixels stay recognisable.
QImage render(OQHeaderContainerView& view, QRgb marker = qRgb(0, 0, 255))
{
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(marker);
    // Passing only DrawChildren leaves out DrawWindowBackground, so the widget's own background is
    // not filled and unpainted pixels keep the marker.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Both QRect edges are inclusive, so the loops run up to bottom() and right(). The scan stops at
// the first match and returns false for an empty rect.
bool anyPixel(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixel(x, y)))
                return true;
    return false;
}

// Points the bundle at a resources folder for the duration of a test.
class ResourcesFolder {
public:
    // The destructor restores the path when the scope ends, even when an ASSERT leaves the test
    // early.
    explicit ResourcesFolder(const QString& path) { OQBundle::setResourcesPathForTesting(path); }
    ~ResourcesFolder() { OQBundle::setResourcesPathForTesting(QString()); }
};

TEST(OQHeaderContainerView, StartsWithItsDefaults)
{
    std::unique_ptr<OQHeaderContainerView> view(OQHeaderContainerView::headerContainerView());
    // A height of 16 is what the frame offsets in the later tests assume.
    EXPECT_EQ(view->headerHeight(), 16);
    EXPECT_EQ(view->containedView(), nullptr);
    EXPECT_TRUE(view->title().isEmpty());
    EXPECT_EQ(view->textAlignament(), Qt::AlignLeft);
    EXPECT_FALSE(view->drawsImageGradient());
    EXPECT_TRUE(view->drawsContainedViewBorder());
    EXPECT_EQ(colorBytes(view->color1()), qRgb(237, 237, 237));
    EXPECT_EQ(colorBytes(view->color2()), qRgb(140, 140, 140));
    EXPECT_EQ(colorBytes(view->borderColor()), qRgb(26, 26, 26));
}

TEST(OQHeaderContainerView, WrappingTakesTheViewsPlaceAndPutsTheViewBelowTheHeader)
{
    QWidget window;
    window.resize(400, 300);
    auto* sibling = new QLabel(&window);
    sibling->setGeometry(0, 0, 40, 40);
    auto* contained = new QWidget(&window);
    contained->setGeometry(10, 20, 200, 100);
    // The vertical policy is set to Fixed so the test can check that the container copies the
    // view's size policy.
    contained->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The window is shown first, so the visibility checks below mean that the container and the
    // reparented view come out visible.
    window.show();

    auto* container = new OQHeaderContainerView;
    container->setContainedView(contained);

    EXPECT_EQ(container->containedView(), contained);
    EXPECT_EQ(container->parentWidget(), &window);
    EXPECT_EQ(container->geometry(), QRect(10, 20, 200, 100));
    EXPECT_EQ(container->sizePolicy(), contained->sizePolicy());
    EXPECT_EQ(contained->parentWidget(), container);
    // 16 is the header height and 83 = 100 − 16 − 1, which leaves a one-pixel bottom line. The
    // width stays 200 because the default height adds no side inset.
    EXPECT_EQ(contained->geometry(), QRect(0, 16, 200, 83));
    EXPECT_TRUE(container->isVisible());
    EXPECT_TRUE(contained->isVisible());
    // The container goes below its new siblings: where it overlaps the label, the label is on top.
    EXPECT_EQ(window.childAt(15, 25), sibling);

    // The contained view keeps its margins when the container is resized.
    container->resize(300, 200);
    // 183 = 200 − 16 − 1, so the same header and bottom-line margins hold after a resize.
    EXPECT_EQ(contained->geometry(), QRect(0, 16, 300, 183));
}

TEST(OQHeaderContainerView, WrappingAViewInALayoutTakesItsPlaceInTheLayout)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("above")));
    auto* contained = new QLabel(QStringLiteral("wrapped"));
    layout->addWidget(contained);

    auto* container = new OQHeaderContainerView;
    container->setContainedView(contained);

    // The container takes index 1, where the label was, and the label leaves the layout.
    EXPECT_EQ(layout->indexOf(container), 1);
    EXPECT_EQ(layout->indexOf(contained), -1);
    EXPECT_EQ(contained->parentWidget(), container);
    EXPECT_EQ(container->sizeHint(), contained->sizeHint() + QSize(0, 17)) << "room for the header and the bottom line";
}

TEST(OQHeaderContainerView, HeaderHeightChangesInsetTheContainedViewByOnePixel)
{
    QWidget window;
    auto* contained = new QWidget(&window);
    contained->setGeometry(0, 0, 200, 100);
    window.show();
    auto* container = new OQHeaderContainerView;
    container->setContainedView(contained);

    container->setHeaderHeight(16);
    EXPECT_EQ(contained->geometry(), QRect(0, 16, 200, 83)) << "an unchanged height leaves the frame alone";

    container->setHeaderHeight(20);
    EXPECT_EQ(container->headerHeight(), 20);
    // At height 20 the view is inset by one pixel on every side: x 1, y 20 + 1 = 21, width 200 − 2
    // = 198, height 100 − 21 − 1 = 78.
    EXPECT_EQ(contained->geometry(), QRect(1, 21, 198, 78));
    container->resize(250, 120);
    // 248 = 250 − 2 and 98 = 120 − 21 − 1, so the inset survives a resize.
    EXPECT_EQ(contained->geometry(), QRect(1, 21, 248, 98));
}

TEST(OQHeaderContainerView, AChildIsAdoptedAsItIsAndAReplacedViewIsDisposedOf)
{
    OQHeaderContainerView container;
    container.resize(200, 100);
    // A QPointer lets the test see when the widget is deleted.
    QPointer<QWidget> child = new QWidget(&container);
    child->setGeometry(5, 30, 50, 50);

    // A view that is already the container's child keeps its geometry; (5,30) is not moved under
    // the header.
    container.setContainedView(child);
    EXPECT_EQ(container.containedView(), child);
    EXPECT_EQ(child->geometry(), QRect(5, 30, 50, 50));

    QPointer<QWidget> replacement = new QWidget;
    replacement->resize(200, 100);
    container.setContainedView(replacement);
    // The container never had a parent and the replacement had none, so the container stays
    // parentless.
    EXPECT_EQ(container.parentWidget(), nullptr);
    EXPECT_EQ(container.containedView(), replacement);
    EXPECT_EQ(replacement->parentWidget(), &container);
    // The old child is deleted later, so the posted DeferredDelete events must be sent before the
    // QPointer can read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(child.isNull());
    EXPECT_FALSE(replacement.isNull());

    // A contained view its owner has taken elsewhere is left alone.
    QWidget elsewhere;
    replacement->setParent(&elsewhere);
    // The replacement's parent is no longer the container, so clearing the contained view does not
    // delete it.
    container.setContainedView(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(replacement.isNull());
    EXPECT_EQ(container.containedView(), nullptr);
}

TEST(OQHeaderContainerView, GradientImageRunsFromTheFirstToTheSecondColourAndKeepsItsFirstColours)
{
    OQHeaderContainerView view;
    const QByteArray data = view.gradientImageData();
    // 32 rows of 4 bytes each.
    ASSERT_EQ(data.size(), 32 * 4);
    const auto pixel = [&](int row) {
        const auto* bytes = reinterpret_cast<const uchar*>(data.constData()) + row * 4;
        return std::vector<int> { bytes[0], bytes[1], bytes[2], bytes[3] };
    };
    // ((1 - t) * 0.93 + t * 0.549) * 255 truncated, with t = row / 31; the first byte carries the alpha.
    EXPECT_EQ(pixel(0), (std::vector<int> { 255, 237, 237, 237 }));
    // Worked examples: row 15 has t ≈ 0.484, which gives about 190.1 and so 190. Row 31 has t = 1,
    // so 0.549 × 255 = 139.995 truncates to 139.
    EXPECT_EQ(pixel(1), (std::vector<int> { 255, 234, 234, 234 }));
    EXPECT_EQ(pixel(15), (std::vector<int> { 255, 190, 190, 190 }));
    EXPECT_EQ(pixel(16), (std::vector<int> { 255, 187, 187, 187 }));
    EXPECT_EQ(pixel(31), (std::vector<int> { 255, 139, 139, 139 }));

    // The bytes stay as the first call made them, so this colour change returns the same data.
    view.setColor1(Qt::red, Qt::green);
    EXPECT_EQ(view.gradientImageData(), data);

    OQHeaderContainerView coloured;
    // Here the colours are set before the first call, so they are used. The first colour's alpha
    // is 0.5 × 255 = 127.5 → 127, then red 255, green 0, blue 127. The last row is the second
    // colour at alpha 255.
    coloured.setColor1(QColor::fromRgbF(1, 0, 0.5f, 0.5f), QColor::fromRgbF(0, 1, 0.5f, 1));
    const QByteArray custom = coloured.gradientImageData();
    const auto* bytes = reinterpret_cast<const uchar*>(custom.constData());
    EXPECT_EQ((std::vector<int> { bytes[0], bytes[1], bytes[2], bytes[3] }), (std::vector<int> { 127, 255, 0, 127 }));
    bytes += 31 * 4;
    EXPECT_EQ((std::vector<int> { bytes[0], bytes[1], bytes[2], bytes[3] }), (std::vector<int> { 255, 0, 255, 127 }));
}

TEST(OQHeaderContainerView, DrawsAGradientHeaderWithAFrameAndBordersAroundTheRest)
{
    OQHeaderContainerView view;
    view.resize(100, 60);
    const QImage image = render(view);
    const QRgb border = view.borderColor().rgb();

    // Header frame.
    for (const QPoint& p : { QPoint(50, 0), QPoint(50, 15), QPoint(0, 8), QPoint(99, 8) })
        EXPECT_EQ(image.pixel(p), border) << p.x() << "," << p.y();
    // Gradient inside, light at the top, dark at the bottom.
    const int top = qRed(image.pixel(50, 1));
    const int bottom = qRed(image.pixel(50, 14));
    EXPECT_GE(top, 225);
    EXPECT_LE(bottom, 155);
    EXPECT_EQ(qRed(image.pixel(50, 1)), qBlue(image.pixel(50, 1))) << "a grey, not the marker";
    // Bottom, left and right lines below the header, no top line.
    for (const QPoint& p : { QPoint(50, 59), QPoint(0, 40), QPoint(99, 40) })
        EXPECT_EQ(image.pixel(p), border) << p.x() << "," << p.y();
    // Row 16 keeps the marker because there is no line under the header. The body keeps it too,
    // since nothing fills the body without a contained view.
    EXPECT_EQ(image.pixel(50, 16), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(50, 40), qRgb(0, 0, 255));

    view.setDrawsContainedViewBorder(false);
    const QImage borderless = render(view);
    EXPECT_EQ(borderless.pixel(50, 59), qRgb(0, 0, 255));
    EXPECT_EQ(borderless.pixel(0, 40), qRgb(0, 0, 255));
}

TEST(OQHeaderContainerView, ImageHeaderUsesTheBundleArtwork)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("images")));
    QImage artwork(4, 4, QImage::Format_RGB32);
    artwork.fill(qRgb(10, 200, 30));
    // The artwork is one uniform colour, so any stretched pixel matches it exactly.
    ASSERT_TRUE(artwork.save(folder.filePath(QStringLiteral("images/BlueNav.png"))));
    ResourcesFolder resources(folder.path());

    OQHeaderContainerView view;
    view.resize(100, 40);
    view.setDrawsImageGradient(true);
    const QImage image = render(view);
    EXPECT_EQ(image.pixel(50, 8), qRgb(10, 200, 30)) << "stretched over the header";
    EXPECT_EQ(image.pixel(1, 8), qRgb(10, 200, 30)) << "from its left edge, no inset";
    // The border is still drawn over the artwork's first column.
    EXPECT_EQ(image.pixel(0, 8), view.borderColor().rgb());
}

TEST(OQHeaderContainerView, ImageHeaderWithoutArtworkDrawsOnlyItsFrameAndTitle)
{
    QTemporaryDir empty;
    // The folder has no images, so the artwork is missing.
    ResourcesFolder resources(empty.path());
    OQHeaderContainerView view;
    view.resize(200, 40);
    view.setDrawsImageGradient(true);
    view.setDrawsContainedViewBorder(false);
    view.setTitle(QStringLiteral("MMMMMMMM"));
    const QImage image = render(view);
    const QRgb marker = qRgb(0, 0, 255);

    EXPECT_EQ(image.pixel(0, 8), view.borderColor().rgb());
    EXPECT_EQ(image.pixel(190, 8), marker) << "no background over the rest of the header";
    // The title, dark, with its light shadow under it.
    const QRect title(1, 1, 100, 14);
    // Glyph pixels are dark and have low blue, which the blue marker never has.
    EXPECT_TRUE(anyPixel(image, title, [](QRgb p) { return qBlue(p) < 100; }));
    // Shadow pixels are light; red above 120 rules out the marker.
    EXPECT_TRUE(anyPixel(image, title, [](QRgb p) { return qRed(p) > 120 && qBlue(p) > 240; }));
    // The body keeps the marker because the contained-view border is off.
    EXPECT_EQ(image.pixel(100, 30), marker);
}

TEST(OQHeaderContainerView, AnAlignmentChangeTakesEffectWithTheNextTitle)
{
    OQHeaderContainerView view;
    view.resize(300, 40);
    view.setTitle(QStringLiteral("MMM"));
    // The alignment changes after the title is set, and the title text stays the same.
    view.setTextAlignament(Qt::AlignRight);
    EXPECT_EQ(view.title(), QStringLiteral("MMM"));
    const auto dark = [](QRgb p) { return qRed(p) < 80; };
    // On a 300-pixel width, the left box covers columns 1–100 and the right box covers 199–298.
    const QRect left(1, 1, 100, 14), right(199, 1, 100, 14);

    // The first render still draws the title on the left.
    QImage image = render(view);
    EXPECT_TRUE(anyPixel(image, left, dark));
    EXPECT_FALSE(anyPixel(image, right, dark));

    // Setting the same text again applies the pending right alignment.
    view.setTitle(QStringLiteral("MMM"));
    image = render(view);
    EXPECT_FALSE(anyPixel(image, left, dark));
    EXPECT_TRUE(anyPixel(image, right, dark));
}

} // namespace
