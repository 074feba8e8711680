#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <optional>

// Wraps another widget and draws a title strip above it, filled with the "BlueNav.png" artwork or with a
// computed two-colour gradient, with a thin border around the wrapped widget.
class OQHeaderContainerView final : public QWidget {
    Q_OBJECT

public:
    explicit OQHeaderContainerView(QWidget* parent = nullptr);

    // A new, empty container (owned by parent, or by the caller when parent is null).
    static OQHeaderContainerView* headerContainerView(QWidget* parent = nullptr);

    void setDrawsImageGradient(bool drawsImageGradient);
    bool drawsImageGradient() const { return _drawsImageGradient; }
    void setDrawsContainedViewBorder(bool drawsContainedViewBorder);
    bool drawsContainedViewBorder() const { return _drawsContainedViewBorder; }

    // Makes view the contained view. Unless it already is a child of this container, the container takes
    // the view's place (geometry, size policy, position in a layout and stacking) and the view moves into
    // it below the header. The previous contained view, while still a child of the container, is detached
    // and deleted later, as a scroll area does with a replaced widget.
    void setContainedView(QWidget* view);
    QWidget* containedView() const { return _containedView; }

    void setHeaderHeight(int headerHeight);
    int headerHeight() const { return _headerHeight; }

    // Applies to titles set afterwards.
    void setTextAlignament(Qt::Alignment textAlignament);
    Qt::Alignment textAlignament() const { return _textAlignament; }

    void setTitle(const QString& title);
    QString title() const { return _headerString ? _headerString->text : QString(); }

    void setBorderColor(const QColor& borderColor);
    QColor borderColor() const { return _borderColor; }
    void setColor1(const QColor& color1, const QColor& color2);
    QColor color1() const { return _color1; }
    QColor color2() const { return _color2; }

    // The gradient as 32 rows of one pixel, 4 bytes each (an ignored byte, then red, green and blue), top
    // row first; built from the colours of its first use and kept.
    const QByteArray& gradientImageData();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct HeaderString {
        QString text;
        Qt::Alignment alignment;
        QFont font;
    };

    void setContainedViewMargins(const QMargins& margins);
    const QImage& gradientImage();
    const QImage& headerImage();

    QPointer<QWidget> _containedView;
    // Space kept around the contained view when the container is resized.
    QMargins _containedViewMargins;
    int _headerHeight = 16;
    std::optional<HeaderString> _headerString;
    QFont _usedFont;
    QColor _color1 = QColor::fromRgbF(0.93f, 0.93f, 0.93f);
    QColor _color2 = QColor::fromRgbF(0.549f, 0.549f, 0.549f);
    QColor _borderColor = QColor::fromRgbF(0.1f, 0.1f, 0.1f);
    QByteArray _gradientImageData;
    QImage _gradientImage;
    Qt::Alignment _textAlignament = Qt::AlignLeft;
    bool _drawsImageGradient = false;
    bool _drawsContainedViewBorder = true;
    std::optional<QImage> _headerImage;
};
