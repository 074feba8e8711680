#pragma once

#include <QStyledItemDelegate>

// Draws a row of the dates list: the icon, the date over the time of day; white on the selection
// colour when highlighted, else the date in the text colour and the time in grey.
class OQRestoreDateCell final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
