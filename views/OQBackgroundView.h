#pragma once

#include <QColor>
#include <QWidget>

// A plain surface: fills its bounds with backgroundColor and frames them with a one-pixel borderColor
// line. An invalid colour skips that part.
class OQBackgroundView final : public QWidget {
    Q_OBJECT

public:
    explicit OQBackgroundView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(const QColor& color);
    QColor borderColor() const { return _borderColor; }
    void setBorderColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _backgroundColor = Qt::white;
    QColor _borderColor = Qt::lightGray;
};
