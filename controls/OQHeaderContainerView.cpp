/*
 * Wraps a widget below a header strip and keeps it laid out and painted. setContainedView moves
 * the wrapped view into this container, which takes over the view's frame, size policy and layout
 * slot. The view then sits inside the stored margins, and resizeEvent reapplies them on every
 * resize. paintEvent draws the header either from the bundled artwork or from a gradient that is
 * computed once as bytes, turned into a 1×32 image and stretched across the header. It then draws
 * the border lines and the title, which keeps the alignment and font that were current when it was
 * set.
 */
#include "controls/OQHeaderContainerView.h"

#include "platform/OQBundle.h"

#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <algorithm>

namespace {

// The gradient has one pixel per row: 32 rows of 4 bytes each.
constexpr int gradientHeight = 32;
constexpr int gradientBytesPerPixel = 4;

QFont defaultUsedFont()
{
    // Sizes in this control are in pixels, as its 16-pixel header is.
    QFont font = QApplication::font();
    // 11 pixels fits the default 16-pixel header.
    font.setPixelSize(11);
    return font;
}

} // namespace

OQHeaderContainerView::OQHeaderContainerView(QWidget* parent)
    : QWidget(parent)
    , _usedFont(defaultUsedFont())
{
}

OQHeaderContainerView* OQHeaderContainerView::headerContainerView(QWidget* parent)
{
    return new OQHeaderContainerView(parent);
}

void OQHeaderContainerView::setDrawsImageGradient(bool drawsImageGradient)
{
    _drawsImageGradient = drawsImageGradient;
}

void OQHeaderContainerView::setDrawsContainedViewBorder(bool drawsContainedViewBorder)
{
    _drawsContainedViewBorder = drawsContainedViewBorder;
}

void OQHeaderContainerView::setContainedView(QWidget* view)
{
    // Setting the same view again only repaints.
    if (view == _containedView) {
        update();
        return;
    }
    // The old view is removed only while it is still a child here; a view that has already moved
    // elsewhere is left alone, and because of the QPointer a deleted one reads as null.
    if (_containedView && _containedView->parentWidget() == this) {
        _containedView->hide();
        _containedView->setParent(nullptr);
        _containedView->deleteLater();
    }
    _containedView = view;
    // A view that is already a child is only recorded and keeps its geometry.
    if (view && view->parentWidget() != this) {
        const QRect frame = view->geometry();
        const bool hidden = view->isHidden();
        QWidget* oldParent = view->parentWidget();

        if (oldParent) {
            // replaceWidget returns the layout item that held the view, and that item is deleted;
            // the container now fills the view's slot.
            if (QLayout* layout = oldParent->layout())
                delete layout->replaceWidget(view, this);
            if (parentWidget() != oldParent)
                setParent(oldParent);
            lower();
        }
        // The frame and hidden state were read before reparenting, which would otherwise hide the
        // view and lose them.
        setGeometry(frame);
        setSizePolicy(view->sizePolicy());

        view->setParent(this);
        // With a 16-pixel header, a 200×100 container places the view at (0,16) with size 200×83.
        setContainedViewMargins(QMargins(0, _headerHeight, 0, 1));
        view->setVisible(!hidden);
        if (oldParent)
            setVisible(!hidden);
    }
    update();
}

void OQHeaderContainerView::setHeaderHeight(int headerHeight)
{
    if (headerHeight == _headerHeight)
        return;
    _headerHeight = headerHeight;
    // These margins leave room for the side borders: a 20-pixel header on 200×100 gives the view
    // (1,21) and 198×78.
    setContainedViewMargins(QMargins(1, _headerHeight + 1, 1, 1));
    update();
}

void OQHeaderContainerView::setContainedViewMargins(const QMargins& margins)
{
    _containedViewMargins = margins;
    if (_containedView)
        _containedView->setGeometry(rect().marginsRemoved(margins));
}

void OQHeaderContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a view that is still a child is resized.
    if (_containedView && _containedView->parentWidget() == this)
        _containedView->setGeometry(rect().marginsRemoved(_containedViewMargins));
}

QSize OQHeaderContainerView::sizeHint() const
{
    const QSize contained = _containedView ? _containedView->sizeHint() : QSize(0, 0);
    // The contained hint plus the margins, and never shorter than the header: a 100×50 view with
    // margins (0,16,0,1) gives 100×67.
    return contained.grownBy(_containedViewMargins).expandedTo(QSize(0, _headerHeight));
}

QSize OQHeaderContainerView::minimumSizeHint() const
{
    const QSize contained = _containedView ? _containedView->minimumSizeHint() : QSize(0, 0);
    return contained.grownBy(_containedViewMargins).expandedTo(QSize(0, _headerHeight));
}

void OQHeaderContainerView::setTextAlignament(Qt::Alignment textAlignament)
{
    _textAlignament = textAlignament;
    update();
}

void OQHeaderContainerView::setTitle(const QString& title)
{
    // The title stores the 11-pixel font from construction together with the current alignment.
    _headerString = HeaderString { title, _textAlignament, _usedFont };
    update();
}

void OQHeaderContainerView::setBorderColor(const QColor& borderColor)
{
    _borderColor = borderColor.toRgb();
    update();
}

void OQHeaderContainerView::setColor1(const QColor& color1, const QColor& color2)
{
    _color1 = color1;
    _color2 = color2;
    update();
}

const QByteArray& OQHeaderContainerView::gradientImageData()
{
    // Each byte interpolates linearly from the first colour at row 0 to the second at row 31, then
    // is clamped and truncated. With the default red of 0.93 and 0.549, row 0 gives 237, row 15
    // gives 190 and row 31 gives 139.
    if (_gradientImageData.isEmpty()) {
        const QColor from = _color1.toRgb();
        const QColor to = _color2.toRgb();
        const float first[] = { from.alphaF(), from.redF(), from.greenF(), from.blueF() };
        const float last[] = { to.alphaF(), to.redF(), to.greenF(), to.blueF() };
        _gradientImageData.resize(gradientHeight * gradientBytesPerPixel);
        for (int row = 0; row < gradientHeight; ++row) {
            const float t = float(row) / (gradientHeight - 1);
            for (int component = 0; component < gradientBytesPerPixel; ++component) {
                const float value = ((1 - t) * first[component] + t * last[component]) * 255;
                _gradientImageData[row * gradientBytesPerPixel + component]
                    = char(int(std::clamp(value, 0.0f, 255.0f)));
            }
        }
    }
    return _gradientImageData;
}

const QImage& OQHeaderContainerView::gradientImage()
{
    if (_gradientImage.isNull()) {
        const QByteArray& data = gradientImageData();
        _gradientImage = QImage(1, gradientHeight, QImage::Format_RGB32);
        for (int row = 0; row < gradientHeight; ++row) {
            const auto* pixel = reinterpret_cast<const uchar*>(data.constData()) + row * gradientBytesPerPixel;
            // Byte 0 (alpha) is skipped, so the image is opaque.
            _gradientImage.setPixel(0, row, qRgb(pixel[1], pixel[2], pixel[3]));
        }
    }
    return _gradientImage;
}

const QImage& OQHeaderContainerView::headerImage()
{
    // Loaded at most once: a missing file leaves a null image, which is kept and not reloaded, and
    // paintEvent then draws no artwork.
    if (!_headerImage)
        _headerImage
            = QImage(OQBundle::mainBundle()->pathForResource(QStringLiteral("BlueNav"), QStringLiteral("png")));
    return *_headerImage;
}

void OQHeaderContainerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect bounds = rect();
    const QRect headerRect(bounds.x(), bounds.y(), bounds.width(), _headerHeight);

    QRect textRect = headerRect;
    if (_drawsImageGradient) {
        if (const QImage& image = headerImage(); !image.isNull()) {
            painter.save();
            // Source composition replaces the pixels under the header instead of blending with
            // them.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(headerRect, image);
            painter.restore();
        }
    } else {
        // The gradient and the title stay one pixel inside the side borders.
        textRect = headerRect.adjusted(1, 0, -1, 0);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(textRect, gradientImage());
        painter.restore();
    }

    // A one-pixel frame inside the header's edges.
    painter.fillRect(headerRect.x(), headerRect.y(), headerRect.width(), 1, _borderColor);
    // bottom() and right() are the last pixel rows and columns, so all four lines fall inside the
    // header.
    painter.fillRect(headerRect.x(), headerRect.bottom(), headerRect.width(), 1, _borderColor);
    painter.fillRect(headerRect.x(), headerRect.y(), 1, headerRect.height(), _borderColor);
    painter.fillRect(headerRect.right(), headerRect.y(), 1, headerRect.height(), _borderColor);

    if (_headerString) {
        // The title is centred vertically on one line and drawn twice: first a white copy at 75%
        // one pixel lower, then in black on top.
        const int flags = int(_headerString->alignment | Qt::AlignVCenter) | Qt::TextSingleLine;
        painter.setFont(_headerString->font);
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.75f));
        painter.drawText(textRect.translated(0, 1), flags, _headerString->text);
        painter.setPen(Qt::black);
        painter.drawText(textRect, flags, _headerString->text);
    }

    if (_drawsContainedViewBorder) {
        // No top line is drawn here; the header's bottom line lies directly above this area.
        const QRect below(bounds.x(), bounds.y() + _headerHeight, bounds.width(), bounds.height() - _headerHeight);
        painter.fillRect(below.x(), below.bottom(), below.width(), 1, _borderColor);
        painter.fillRect(below.x(), below.y(), 1, below.height(), _borderColor);
        painter.fillRect(below.right(), below.y(), 1, below.height(), _borderColor);
    }
}
