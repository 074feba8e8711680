#pragma once

#include <QPushButton>

// A button that shows the pointing-hand cursor anywhere over it, as links do.
class OQButtonWithPointinHandCursor final : public QPushButton {
    Q_OBJECT

public:
    explicit OQButtonWithPointinHandCursor(QWidget* parent = nullptr);
    explicit OQButtonWithPointinHandCursor(const QString& text, QWidget* parent = nullptr);
};
