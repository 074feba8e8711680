/*
 * Shows a plan's failed transfers in a modal panel. While the panel is built, fetchFailedTransfers
 * asks the service for the list once, and an OQFailedTransfersModel holds it for a sortable table.
 * A read-only text view sits under the table in a splitter, and choosing a row makes
 * selectionChanged show that entry's expanded message there. The list is not asked for again while
 * the panel stays open.
 */
#include "maintenance/OQErrorLogPanelController.h"

#include "kit/core/OQLogger.h"
#include "kit/link/OQServiceCall.h"
#include "maintenance/OQFailedTransfersModel.h"
#include "service/OQDaemonProxy.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

void OQErrorLogPanelController::displayErrorLogPanelForBackupPlan(
    const OQBackupPlanInfo& backupPlan, OQDaemonProxy* daemonProxy)
{
    errorLogPanelForBackupPlan(backupPlan, daemonProxy)->runModal();
}

OQErrorLogPanelController* OQErrorLogPanelController::errorLogPanelForBackupPlan(
    const OQBackupPlanInfo& backupPlan, OQDaemonProxy* daemonProxy)
{
    // A null proxy falls back to the shared one, so callers may pass nothing.
    return new OQErrorLogPanelController(backupPlan, daemonProxy ? daemonProxy : OQDaemonProxy::sharedInstance());
}

// The model's initializer calls fetchFailedTransfers, which reads _backupPlan. That works only
// because _backupPlan is declared, and so initialized, before _failedTransfers; reordering the
// fields would read an unmade plan.
OQErrorLogPanelController::OQErrorLogPanelController(const OQBackupPlanInfo& backupPlan, OQDaemonProxy* daemonProxy)
    : _backupPlan(backupPlan)
    , _failedTransfers(new OQFailedTransfersModel(fetchFailedTransfers(daemonProxy), this))
    , _failedFilesTable(new QTableView)
    , _descriptionTextView(new QPlainTextEdit)
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("errorLogPanel"));
    panel->setWindowTitle(tr("File Backup Error Log for %1").arg(_backupPlan.name()));

    _failedFilesTable->setObjectName(QStringLiteral("failedFilesTable"));
    _failedFilesTable->setModel(_failedTransfers);
    _failedFilesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    _failedFilesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    _failedFilesTable->setSortingEnabled(true);
    // The indicator shown agrees with the ascending time order the model already sorted into when
    // it was made.
    _failedFilesTable->horizontalHeader()->setSortIndicator(
        OQFailedTransfersModel::timestampColumn, Qt::AscendingOrder);
    _failedFilesTable->horizontalHeader()->setStretchLastSection(true);
    _failedFilesTable->verticalHeader()->hide();
    _failedFilesTable->setAlternatingRowColors(true);
    _failedFilesTable->setWordWrap(false);
    // Columns as wide as their widest entry; an empty log keeps the designed widths.
    if (_failedTransfers->rowCount() > 0)
        _failedFilesTable->resizeColumnsToContents();
    // Connected after setModel, because setting a model gives the table a new selection model; a
    // connection made before it would follow the old one.
    connect(_failedFilesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &OQErrorLogPanelController::selectionChanged);

    _descriptionTextView->setObjectName(QStringLiteral("descriptionTextView"));
    _descriptionTextView->setReadOnly(true);
    _descriptionTextView->setPlaceholderText(tr("Choose a file to see why it could not be backed up."));

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(_failedFilesTable);
    splitter->addWidget(_descriptionTextView);
    // The table gets three parts of any extra height for each part the message view gets.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button has the reject role, so its rejected signal is what closes the panel.
    connect(buttons, &QDialogButtonBox::rejected, this, &OQWindowController::closeWindow);
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(splitter);
    layout->addWidget(buttons);
    panel->resize(720, 440);
}

QList<OQErrorInfo> OQErrorLogPanelController::fetchFailedTransfers(OQDaemonProxy* daemonProxy) const
{
    OQLogInfo(QStringLiteral("Requesting failed files for backup plan with id %1 and name %2")
                  .arg(_backupPlan.id(), _backupPlan.name()));
    // When the service call fails, value_or gives an empty list, and the panel opens with no
    // entries rather than not opening at all.
    return oqServiceCall([&] { return daemonProxy->daemonProxy()->queryFailedTransfers(_backupPlan.id()).values(); },
        QStringLiteral("Exception caught while fetching the failed files from Ostreld."))
        .value_or(QList<OQErrorInfo>());
}

void OQErrorLogPanelController::selectionChanged()
{
    const QModelIndexList rows = _failedFilesTable->selectionModel()->selectedRows();
    // With single selection the first selected row is the only one, and an empty selection leaves
    // the last message shown. The table sorts the model itself, with no proxy between them, so the
    // view's row is the model's row.
    if (!rows.isEmpty())
        _descriptionTextView->setPlainText(_failedTransfers->failedTransfer(rows.constFirst().row()).expandedMessage());
}
