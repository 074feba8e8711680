/*
 * Shows a data source's row views stacked in a scroll area. A column widget (Rows) holds a
 * QVBoxLayout of the views followed by one stretch, and paints the selection highlight beneath
 * them. The selection is a plain index, and setSelectedRow is the one place that changes it: it
 * repaints, scrolls the row into view and emits selectionDidChange. Presses arrive through an
 * event filter on the column, keys through keyPressEvent. This code shows, hides and reparents row
 * views but never deletes them.
 */
#include "app/OQBackupsTableView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

// The column: paints the selected row's background, over which the row's own view is drawn.
class OQBackupsTableView::Rows final : public QWidget {
public:
    explicit Rows(OQBackupsTableView* table)
        : _table(table)
    {
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const int row = _table->selectedRow();
        if (row < 0)
            return;
        QPainter painter(this);
        // Row views are children of the column, so their geometry is already in the column's
        // coordinates.
        painter.fillRect(_table->_rows.at(row)->geometry(), palette().color(QPalette::Highlight));
    }

private:
    OQBackupsTableView* _table;
};

OQBackupsTableView::OQBackupsTableView(QWidget* parent)
    : QScrollArea(parent)
    , _content(new Rows(this))
    , _layout(new QVBoxLayout(_content))
{
    setObjectName(QStringLiteral("backupsTableView"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A resizable widget is kept at the viewport's width, which is what makes every row as wide as
    // the table.
    setWidgetResizable(true);
    _content->setObjectName(QStringLiteral("backupsTableColumn"));
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    // The trailing stretch keeps rows packed at the top; row views are always inserted at indices
    // before it.
    _layout->addStretch(1);
    // Presses that the row views leave unhandled propagate to the column, where this filter sees
    // them.
    _content->installEventFilter(this);
    setWidget(_content);
}

void OQBackupsTableView::reloadData()
{
    QList<QPointer<QWidget>> rows;
    const int count = _dataSource ? _dataSource->numberOfRowsInTableView(this) : 0;
    rows.reserve(count);
    for (int row = 0; row < count; ++row)
        rows.append(_dataSource->tableViewViewForRow(this, row));

    // Views that left the data source are hidden and taken out of the layout but stay children of
    // the column.
    for (const QPointer<QWidget>& view : std::as_const(_rows)) {
        if (view && !rows.contains(view)) {
            _layout->removeWidget(view);
            view->hide();
        }
    }
    for (int row = 0; row < rows.size(); ++row) {
        QWidget* view = rows.at(row);
        if (view->parentWidget() != _content)
            view->setParent(_content);
        // Removing first moves a view already in the layout instead of adding it twice. Example:
        // old [A, B], new [B, C]: A is hidden, B moves to index 0, C is reparented and put at 1,
        // leaving [B, C, stretch].
        _layout->removeWidget(view);
        _layout->insertWidget(row, view);
        view->show();
    }
    _rows = rows;
    // An index still in range survives with no signal, even if another view now sits there; only
    // an index past the end is cleared, which emits.
    if (_selectedRow >= _rows.size())
        setSelectedRow(-1);
    _content->update();
}

void OQBackupsTableView::selectRow(int row)
{
    if (row >= 0 && row < _rows.size())
        setSelectedRow(row);
}

void OQBackupsTableView::deselectRow(int row)
{
    if (row == _selectedRow)
        setSelectedRow(-1);
}

void OQBackupsTableView::deselectAll()
{
    setSelectedRow(-1);
}

// Equal indices return early, so a repeated click on the same row emits nothing.
void OQBackupsTableView::setSelectedRow(int row)
{
    if (row == _selectedRow)
        return;
    _selectedRow = row;
    _content->update();
    if (row >= 0) {
        // The layout may not have placed a row that was just added.
        _content->layout()->activate();
        const QRect rect = _rows.at(row)->geometry();
        // Half the row's height as y margin around its centre asks for the whole row: a 40-pixel
        // row gets 20 pixels either side.
        ensureVisible(rect.center().x(), rect.center().y(), 0, rect.height() / 2);
    }
    emit selectionDidChange();
}

int OQBackupsTableView::rowAt(const QPoint& point) const
{
    for (int row = 0; row < _rows.size(); ++row) {
        if (_rows.at(row)->geometry().contains(point))
            return row;
    }
    return -1;
}

// A press below the last row gives -1 and clears the selection; returning true keeps the column
// from handling the press.
bool OQBackupsTableView::eventFilter(QObject* watched, QEvent* event)
{
    // Clicks on a row's texts and pictures are not taken by them and reach the column.
    if (watched == _content && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        setFocus(Qt::MouseFocusReason);
        const int row = rowAt(mouse->position().toPoint());
        setSelectedRow(row);
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

void OQBackupsTableView::keyPressEvent(QKeyEvent* event)
{
    // With no rows, last is -1 and the four keys change nothing. Up from no selection picks the
    // last row, Down the first; Up on row 0 stays on row 0.
    const int last = int(_rows.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Up:
        if (last >= 0)
            setSelectedRow(_selectedRow < 0 ? last : qMax(0, _selectedRow - 1));
        return;
    case Qt::Key_Down:
        if (last >= 0)
            setSelectedRow(_selectedRow < 0 ? 0 : qMin(last, _selectedRow + 1));
        return;
    case Qt::Key_Home:
        if (last >= 0)
            setSelectedRow(0);
        return;
    case Qt::Key_End:
        if (last >= 0)
            setSelectedRow(last);
        return;
    default:
        QScrollArea::keyPressEvent(event);
    }
}
