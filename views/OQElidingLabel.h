#pragma once

#include <QLabel>

// A one-line label that shortens its text with an ellipsis when it does not fit, instead of
// widening its window or being cut off. text() keeps the whole text; the tool tip shows it.
class OQElidingLabel final : public QLabel {
    Q_OBJECT

public:
    explicit OQElidingLabel(Qt::TextElideMode elideMode, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode _elideMode;
};
