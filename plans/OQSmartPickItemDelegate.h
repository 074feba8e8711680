#pragma once

#include <QStyledItemDelegate>

// Draws a ZerevUrevo row: the icon, the name in bold and the description below it; white on a highlighted
// row, otherwise the name in the text colour and the description in dark grey.
class OQSmartPickItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int IconSide = 32;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
