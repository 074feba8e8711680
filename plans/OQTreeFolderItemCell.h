#pragma once

#include <QImage>
#include <QStyledItemDelegate>

// Draws a tree item row: a check box (or a radio button), the item's icon and its title.
//
// The model answers, per index: Qt::DisplayRole (title), Qt::CheckStateRole, Qt::FontRole, and
// TreeFolderItemRole with the represented OQTreeFolderItem* (whose imageForItem is the icon). Rows are
// drawn as radio buttons once the cell was turned into one, and without a check box when it is text-only.
// Clicks on the check box are handled by OQCheckOutlineView, not here.
class OQTreeFolderItemCell final : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum Role {
        TreeFolderItemRole = Qt::UserRole + 0x7100,
    };

    explicit OQTreeFolderItemCell(QObject* parent = nullptr);

    // Every row becomes a radio button drawn with these images, the alternate one when checked.
    void changeToRadioButtonWithImage(const QImage& radioImage, const QImage& alternateImage);
    void setIsOnlyTextCell(bool isOnlyTextCell) { _isOnlyTextCell = isOnlyTextCell; }
    bool isOnlyTextCell() const { return _isOnlyTextCell; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the parts of a row go within its rectangle.
    struct Layout {
        QRect checkBox; // empty for a text-only row
        QRect icon; // empty without an icon
        int titleLeft;
    };
    Layout layoutForRow(const QRect& frame, const QModelIndex& index) const;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

private:
    QImage _radioImage;
    QImage _radioAlternateImage;
    bool _isOnlyTextCell = false;
};
