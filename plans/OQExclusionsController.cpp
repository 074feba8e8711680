/*
 * Keeps the list of exclusion rule rows: _rows owns one OQExclusionViewController per row, and the
 * table shows each row's view inside a cell widget in the first column and a remove button in the
 * second. Every change to _rows is followed by reloadData, which rebuilds all table rows from
 * _rows and keeps the selected index. Removal always goes through removeExclusion, by index from
 * the selection or by finding the controller behind a clicked button.
 */
#include "plans/OQExclusionsController.h"

#include "kit/core/OQFileCategoryFilter.h"
#include "kit/core/OQFileSizeFilter.h"
#include "kit/core/OQHiddenFilesFilter.h"
#include "plans/OQExclusionViewController.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
enum Column { ExclusionsColumn = 0, RemoveColumn = 1 };
}

std::unique_ptr<OQExclusionsController> OQExclusionsController::exclusionsController()
{
    return std::make_unique<OQExclusionsController>();
}

OQExclusionsController::OQExclusionsController()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("exclusionsView"));
    // The two header labels are hidden below; they name the columns only as data.
    _table = new QTableWidget(0, 2, view);
    _table->setObjectName(QStringLiteral("exclusionsTable"));
    _table->setHorizontalHeaderLabels({ QStringLiteral("exclusions"), QStringLiteral("remove") });
    _table->horizontalHeader()->hide();
    _table->verticalHeader()->hide();
    _table->horizontalHeader()->setSectionResizeMode(ExclusionsColumn, QHeaderView::Stretch);
    _table->horizontalHeader()->setSectionResizeMode(RemoveColumn, QHeaderView::ResizeToContents);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are edited through their own controls, never through the table's item editors.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setShowGrid(false);
    _table->setAlternatingRowColors(true);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_table);
    setView(view);
}

OQExclusionsController::~OQExclusionsController()
{
    // The rows' views live in the table, which goes with the view.
    _rows.clear();
}

std::optional<OQFilterList> OQExclusionsController::selectedExclusions()
{
    OQFilterList exclusions;
    bool valid = true;
    for (const auto& row : _rows) {
        // Every row is read, so that each invalid one says why.
        if (OQFilterPtr filter = row->filter())
            exclusions.append(filter);
        else
            valid = false;
    }
    // Rebuilding after reading updates each row's height, which changes when a row's problem label
    // appears or disappears.
    reloadData();
    if (!valid)
        return std::nullopt;
    return exclusions;
}

void OQExclusionsController::setSelectedExclusions(const OQFilterList& exclusions)
{
    _rows.clear();
    for (const OQFilterPtr& filter : exclusions) {
        // Null filters and filters of any other class are skipped and get no row.
        const QString& classId = filter ? filter->classId() : QString();
        if (classId == OQFileSizeFilter::FilterClassId || classId == OQFileCategoryFilter::FilterClassId
            || classId == OQHiddenFilesFilter::FilterClassId)
            appendRow(filter);
    }
    reloadData();
}

void OQExclusionsController::addNewExclusion()
{
    appendRow(nullptr);
    reloadData();
    // The new row is last, so it is selected so that Remove Rule acts on it.
    _table->selectRow(int(_rows.size()) - 1);
}

void OQExclusionsController::removeSelectedExclusion()
{
    const QList<QTableWidgetSelectionRange> selected = _table->selectedRanges();
    // The table allows single selection only, so the first range's top row is the selected row.
    if (!selected.isEmpty())
        removeExclusion(selected.constFirst().topRow());
}

void OQExclusionsController::removeExclusion(int row)
{
    // An index outside the rows does nothing.
    if (row < 0 || row >= int(_rows.size()))
        return;
    _rows.erase(_rows.begin() + row);
    reloadData();
}

void OQExclusionsController::appendRow(const OQFilterPtr& filter)
{
    auto row = std::make_unique<OQExclusionViewController>();
    row->setFilter(filter);
    _rows.push_back(std::move(row));
}

void OQExclusionsController::reloadData()
{
    const QList<QTableWidgetSelectionRange> selected = _table->selectedRanges();
    // The selected index is kept across the rebuild; if it no longer exists, for example after the
    // last row was removed, nothing is selected.
    const int selectedRow = selected.isEmpty() ? -1 : selected.constFirst().topRow();
    // The rows' views are taken out before the table lets go of its cells, which would delete them.
    for (int row = 0; row < _table->rowCount(); ++row) {
        // Each row's view is the first item of its cell's layout.
        if (QWidget* cell = _table->cellWidget(row, ExclusionsColumn);
            cell && cell->layout() && cell->layout()->count())
            cell->layout()->itemAt(0)->widget()->setParent(nullptr);
    }
    // Dropping every row deletes the old cell widgets and remove buttons before the new ones are
    // made.
    _table->setRowCount(0);
    _table->setRowCount(int(_rows.size()));
    for (int row = 0; row < int(_rows.size()); ++row) {
        auto* cell = new QWidget;
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->addWidget(_rows[std::size_t(row)]->view());
        _table->setCellWidget(row, ExclusionsColumn, cell);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("removeButton"));
        remove->setIcon(remove->style()->standardIcon(QStyle::SP_DialogCloseButton));
        remove->setToolTip(tr("Remove this rule"));
        remove->setAutoRaise(true);
        const OQExclusionViewController* controller = _rows[std::size_t(row)].get();
        // The button keeps the controller pointer rather than the row number, because removals
        // shift the numbers; the current index is looked up on each click, and an unknown pointer
        // does nothing.
        connect(remove, &QToolButton::clicked, this, [this, controller] {
            for (std::size_t index = 0; index < _rows.size(); ++index) {
                if (_rows[index].get() == controller) {
                    removeExclusion(int(index));
                    return;
                }
            }
        });
        _table->setCellWidget(row, RemoveColumn, remove);
        // The row is sized to the cell's size hint, which includes the row's problem label while
        // it is shown.
        _table->setRowHeight(row, cell->sizeHint().height());
    }
    if (selectedRow >= 0 && selectedRow < _table->rowCount())
        _table->selectRow(selectedRow);
}
