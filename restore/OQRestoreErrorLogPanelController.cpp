/*
 * Shows failed restore records in a three-column table, oldest first, with the selected record's
 * full message below it. The constructor turns each record map into an OQErrorInfo, sorts them by
 * timestamp and fills the table. Each Date cell stores its record's index in _failedFiles, so
 * after the user re-sorts by any column, description() can still find the record behind the
 * selected row. The static display method creates the panel, places it and shows it.
 */
#include "restore/OQRestoreErrorLogPanelController.h"

#include "kit/core/OQConversionUtilities.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Rows keep the records' order, oldest first: a date sorts by its moment, not by its wording.
class MomentItem final : public QTableWidgetItem {
public:
    // order is the record's index in the sorted _failedFiles; it is stored under Qt::UserRole and
    // read by both operator< and description().
    MomentItem(const QString& text, int order)
        : QTableWidgetItem(text)
    {
        setData(Qt::UserRole, order);
    }
    bool operator<(const QTableWidgetItem& other) const override
    {
        // Comparing indexes instead of date text keeps equal dates in the order stable_sort gave
        // them.
        return data(Qt::UserRole).toInt() < other.data(Qt::UserRole).toInt();
    }
};
}

OQRestoreErrorLogPanelController* OQRestoreErrorLogPanelController::displayRestoreErrorLogPanelForFailedFiles(
    const QList<QVariantMap>& failedFiles, QWidget* parentWnd)
{
    // The constructor is private, so panels are only made here.
    auto* panel = new OQRestoreErrorLogPanelController(failedFiles);
    // Application-modal without a nested event loop, so that the restore window's own run goes on.
    panel->window()->setWindowModality(Qt::ApplicationModal);
    // Placement happens before showing so the window first appears at its cascaded spot.
    panel->placeWindowCascadingRelativeTo(parentWnd);
    panel->showWindow();
    return panel;
}

OQRestoreErrorLogPanelController::OQRestoreErrorLogPanelController(const QList<QVariantMap>& failedFiles)
    : _failedFilesTableView(new QTableWidget(0, ColumnCount))
    , _descriptionTextView(new QPlainTextEdit)
{
    for (const QVariantMap& record : failedFiles)
        _failedFiles.append(OQErrorInfo::errorInfoWithDictionary(record));
    // stable_sort keeps the incoming order for records with equal timestamps, and a record's
    // position here becomes its order value.
    std::stable_sort(_failedFiles.begin(), _failedFiles.end(),
        [](const OQErrorInfo& a, const OQErrorInfo& b) { return a.timestamp() < b.timestamp(); });

    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("restoreErrorLogPanel"));
    panel->setWindowTitle(tr("Restore Errors"));
    auto* message = new QLabel(tr("Some files could not be restored."), panel);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);

    _failedFilesTableView->setObjectName(QStringLiteral("failedFilesTableView"));
    _failedFilesTableView->setHorizontalHeaderLabels({ tr("Date"), tr("File Name"), tr("Location") });
    _failedFilesTableView->verticalHeader()->hide();
    _failedFilesTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _failedFilesTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    _failedFilesTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _failedFilesTableView->setShowGrid(false);
    _failedFilesTableView->setAlternatingRowColors(true);
    _failedFilesTableView->setWordWrap(false);
    _failedFilesTableView->horizontalHeader()->setStretchLastSection(true);
    _failedFilesTableView->horizontalHeader()->setHighlightSections(false);
    // Filling happens before sorting is switched on, because QTableWidget re-sorts as items are
    // set while sorting is enabled, which would move rows during the loop.
    fillTable();
    _failedFilesTableView->setSortingEnabled(true);
    // Ascending on the Date column uses MomentItem::operator<, so row r shows _failedFiles[r] at
    // first.
    _failedFilesTableView->sortByColumn(TimestampColumn, Qt::AscendingOrder);
    connect(_failedFilesTableView, &QTableWidget::itemSelectionChanged, this,
        &OQRestoreErrorLogPanelController::selectionChanged);

    _descriptionTextView->setObjectName(QStringLiteral("descriptionTextView"));
    _descriptionTextView->setReadOnly(true);
    _descriptionTextView->setPlaceholderText(tr("Select a file to see why it could not be restored."));
    _descriptionTextView->setMaximumHeight(90);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, panel);
    // Close emits rejected, which closes the panel through the window controller.
    connect(buttons, &QDialogButtonBox::rejected, this, &OQWindowController::closeWindow);

    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(message);
    layout->addWidget(_failedFilesTableView, 1);
    layout->addWidget(_descriptionTextView);
    layout->addWidget(buttons);
    panel->resize(720, 420);
}

void OQRestoreErrorLogPanelController::fillTable()
{
    _failedFilesTableView->setRowCount(int(_failedFiles.size()));
    for (int row = 0; row < _failedFiles.size(); ++row) {
        const OQErrorInfo& failed = _failedFiles.at(row);
        // The row number doubles as the order value, because row r holds _failedFiles[r] at this
        // point.
        auto* when = new MomentItem(OQConversionUtilities::convertDateToCompactedString(failed.timestamp()), row);
        _failedFilesTableView->setItem(row, TimestampColumn, when);
        _failedFilesTableView->setItem(row, FileNameColumn, new QTableWidgetItem(failed.fileName()));
        _failedFilesTableView->setItem(row, FilePathColumn, new QTableWidgetItem(failed.filePath()));
        // Word wrap is off and only the last column stretches, so each cell's full text is also
        // given as its tooltip.
        for (int column = 0; column < ColumnCount; ++column)
            _failedFilesTableView->item(row, column)->setToolTip(_failedFilesTableView->item(row, column)->text());
    }
    _failedFilesTableView->resizeColumnsToContents();
}

void OQRestoreErrorLogPanelController::selectionChanged()
{
    _descriptionTextView->setPlainText(description());
}

QString OQRestoreErrorLogPanelController::description() const
{
    const QList<QTableWidgetItem*> selected = _failedFilesTableView->selectedItems();
    if (selected.isEmpty())
        return QString();
    const QTableWidgetItem* when = _failedFilesTableView->item(selected.first()->row(), TimestampColumn);
    // Any column in the selected row works, but the record index is read from the Date cell. For
    // example, with records at 09:00 (index 0) and 10:05 (index 1) sorted by name so that the
    // 10:05 file is on row 0, that row's Date cell holds 1. value() returns a default OQErrorInfo
    // if the index is out of range.
    return _failedFiles.value(when->data(Qt::UserRole).toInt()).expandedMessage();
}
