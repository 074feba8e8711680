/*
 * Paints one row of the snapshot dates list by hand. The style draws only the row's background and
 * selection; the cell then draws the icon at the left and splits the rest into a bold date on the
 * upper half and the time of day on the lower half. The texts come from the model's display role
 * and BackupTimeRole. HighlightedRole, or the view's own selection, switches both texts to the
 * highlighted text colour.
 */
#include "restore/OQRestoreDateCell.h"

#include "restore/OQRestoreDatesListController.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>

namespace {
constexpr int margin = 6;
constexpr int iconSize = 24;
}

void OQRestoreDateCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Text and icon are cleared so that the style paints only the background and selection state;
    // otherwise they would appear a second time under the hand-drawn ones.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    // The model's highlight flag counts even when the view's selection differs, so the chosen date
    // keeps its colours while the view has no selection.
    const bool highlighted
        = index.data(OQRestoreDatesListController::HighlightedRole).toBool() || (option.state & QStyle::State_Selected);
    const QRect frame = option.rect.adjusted(margin, 0, -margin, 0);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QRect iconRect(frame.left(), frame.center().y() - iconSize / 2, iconSize, iconSize);
    icon.paint(painter, iconRect);

    // With a 40 px row, textRect is 36 px high: the date takes the top 18 and the time the bottom
    // 18.
    const QRect textRect = frame.adjusted(iconSize + margin, 2, 0, -2);
    const int half = textRect.height() / 2;
    painter->save();
    QFont dateFont = option.font;
    dateFont.setBold(true);
    painter->setFont(dateFont);
    painter->setPen(
        highlighted ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text));
    const QRect dateRect(textRect.left(), textRect.top(), textRect.width(), half);
    // Only the date is elided to fit; the time is drawn at full length.
    painter->drawText(dateRect, Qt::AlignLeft | Qt::AlignBottom,
        painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, dateRect.width()));
    painter->setFont(option.font);
    painter->setPen(highlighted ? option.palette.color(QPalette::HighlightedText) : QColor(Qt::gray));
    const QRect timeRect(textRect.left(), textRect.top() + half, textRect.width(), textRect.height() - half);
    painter->drawText(
        timeRect, Qt::AlignLeft | Qt::AlignTop, index.data(OQRestoreDatesListController::BackupTimeRole).toString());
    painter->restore();
}

QSize OQRestoreDateCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index)
    const int lines = option.fontMetrics.height() * 2 + 8;
    return { 160, qMax(lines, iconSize + 8) };
}
