#pragma once

#include <QLabel>

// A text label whose text carries a light drop shadow: white at 75% opacity, one pixel below the text.
class OQShadowTextField final : public QLabel {
    Q_OBJECT

public:
    explicit OQShadowTextField(QWidget* parent = nullptr);
    explicit OQShadowTextField(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
