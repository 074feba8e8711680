#pragma once

#include <QTreeView>

// A tree view in which a click on a row's check box toggles it through the model.
//
// In a checkable cell (Qt::ItemIsUserCheckable), the check-box zone of a row at level L lies between
// (L + 1) and (L + 2) indentations from the column's left edge (one indentation less when the root is not
// decorated). A click in that zone sets the opposite check state through the model; a click anywhere
// right of the zone's left edge selects the row alone without the usual handling, and a double click
// there also sends doubleAction. Every other click is handled as usual.
class OQCheckOutlineView final : public QTreeView {
    Q_OBJECT

public:
    explicit OQCheckOutlineView(QWidget* parent = nullptr);

signals:
    // The view's double action: a double click on a row.
    void doubleAction(OQCheckOutlineView* view);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool handleCheckableCellClick(QMouseEvent* event, int clickCount);

    // The press was handled here; its moves and release are not passed on.
    bool _clickHandled = false;
};
