#pragma once

#include <QStyledItemDelegate>

class OQTreeFolderItemCell;

// Draws the name column of the files tree: a check box, or a radio button for a version row
// (OQRestoreFilesTreeViewController::IsRadioRole), then the item's icon and its title.
class OQRestoreFilesTreeCell final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit OQRestoreFilesTreeCell(QWidget* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QStyledItemDelegate* cellFor(const QModelIndex& index) const;

    OQTreeFolderItemCell* _checkBoxCell;
    OQTreeFolderItemCell* _radioButtonCell;
};
