/*
 * Shows the backup plans already on a destination in a one-column table and checks the one chosen
 * before it is reattached. Selecting a row runs selectionDidChange, which shows the password field
 * only for an encrypted destination. isValid then compares the typed password with the plan's
 * stored form, and selectedBackupPlan returns a copy carrying the password in the once-hashed
 * form. Both go through hashedOnce, which keeps the last hash so the text is hashed again only
 * when it changed; problems are shown through showSheet.
 */
#include "plans/OQReattachBackupController.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQPasswordUtils.h"
#include "plans/OQPasswordHash.h"
#include "platform/OQAlert.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace {
// Whether the plan's destination is encrypted, as its device says, or its device info when the type is
// unknown here.
bool planIsSecure(const OQBackupPlanInfo& plan)
{
    // The factory gives no device for a type it does not know; the plan's stored secure flag
    // decides then.
    const OQGenericDevicePtr device = OQDevicesFactory::sharedInstance()->instanceFromDictionary(plan.deviceInfo());
    return device ? device->isSecure() : OQDictionaryValues::boolValue(plan.deviceInfo(), OQDeviceIsSecure);
}
}

OQReattachBackupController::OQReattachBackupController()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("reattachBackupView"));
    auto* title = new QLabel(tr("This destination already holds these backup plans. Choose one to continue it "
                                "on this computer:"),
        view);
    title->setWordWrap(true);
    _reattachTableView = new QTableWidget(0, 1, view);
    _reattachTableView->setObjectName(QStringLiteral("reattachTableView"));
    _reattachTableView->setHorizontalHeaderItem(0, new QTableWidgetItem(tr("Backup Plan")));
    _reattachTableView->horizontalHeaderItem(0)->setData(Qt::UserRole, QStringLiteral("folders"));
    _reattachTableView->horizontalHeader()->setStretchLastSection(true);
    _reattachTableView->verticalHeader()->hide();
    _reattachTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _reattachTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    _reattachTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _reattachTableView->setShowGrid(false);
    _reattachTableView->setAlternatingRowColors(true);
    connect(
        _reattachTableView, &QTableWidget::itemSelectionChanged, this, &OQReattachBackupController::selectionDidChange);

    _labelTextField = new QLabel(tr("Password of this plan:"), view);
    _labelTextField->setObjectName(QStringLiteral("labelTextField"));
    _passwordTextField = new QLineEdit(view);
    _passwordTextField->setObjectName(QStringLiteral("passwordTextField"));
    _passwordTextField->setEchoMode(QLineEdit::Password);
    _labelTextField->setBuddy(_passwordTextField);
    // Both stay hidden until selectionDidChange finds an encrypted destination.
    _labelTextField->hide();
    _passwordTextField->hide();

    auto* layout = new QGridLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title, 0, 0, 1, 2);
    layout->addWidget(_reattachTableView, 1, 0, 1, 2);
    layout->addWidget(_labelTextField, 2, 0);
    layout->addWidget(_passwordTextField, 2, 1);
    layout->setColumnStretch(1, 1);
    setView(view);
}

void OQReattachBackupController::setBackupPlans(const QList<OQBackupPlanInfo>& backupPlans)
{
    _backupPlans = backupPlans;
    _passwordTextField->clear();
    // Setting the count to 0 first drops the items of the previous plans before the new rows are
    // made.
    _reattachTableView->setRowCount(0);
    _reattachTableView->setRowCount(int(_backupPlans.size()));
    for (int row = 0; row < _reattachTableView->rowCount(); ++row)
        _reattachTableView->setItem(row, 0, new QTableWidgetItem(_backupPlans.at(row).name()));
    // Selecting row 0 emits itemSelectionChanged and so runs selectionDidChange; with no plans it
    // is called directly and returns at once, as no row is selected.
    if (!_backupPlans.isEmpty())
        _reattachTableView->selectRow(0);
    else
        selectionDidChange();
}

int OQReattachBackupController::selectedRow() const
{
    const QList<QTableWidgetItem*> selected = _reattachTableView->selectedItems();
    // With SelectRows and SingleSelection every selected item is in one row; -1 means none.
    return selected.isEmpty() ? -1 : selected.constFirst()->row();
}

void OQReattachBackupController::selectionDidChange()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const bool secure = planIsSecure(_backupPlans.at(row));
    _labelTextField->setVisible(secure);
    _passwordTextField->setVisible(secure);
}

bool OQReattachBackupController::passwordIsShown() const
{
    // isHidden rather than isVisible, so the answer holds even while the window is not shown.
    return !_passwordTextField->isHidden();
}

bool OQReattachBackupController::isValid()
{
    const int row = selectedRow();
    if (row < 0) {
        showSheet(tr("No Backup Plan selected"), tr("Select the Backup Plan you want to reattach."));
        return false;
    }
    if (!passwordIsShown())
        return true;
    const QString text = _passwordTextField->text();
    if (text.isEmpty()) {
        showSheet(tr("You must type a password"),
            tr("In order to be able to reattach your Backup Plan you must supply a password."));
        return false;
    }
    // The stored password is hashed once more than the form a plan carries, so the typed text is
    // hashed once (from the cache) and once more before comparing.
    const std::optional<QByteArray> once = hashedOnce(text);
    // A failure of either hashing step gives nothing, reported as lack of memory.
    const std::optional<QByteArray> twice = once ? OQPasswordHash::hashedOnceMore(*once) : std::nullopt;
    if (!twice) {
        showSheet(tr("The password could not be checked"),
            tr("There is not enough memory to check the password now. Close other programs and try again."));
        return false;
    }
    const QByteArray& stored = _backupPlans.at(row).password();
    // An empty stored password never matches, so a secure plan without one cannot be reattached.
    if (!stored.isEmpty() && *twice == stored)
        return true;
    showSheet(tr("You typed an invalid password"),
        tr("In order to be able to reattach your Backup Plan you must supply the same password used when the "
           "Backup Plan was created."));
    return false;
}

std::optional<OQBackupPlanInfo> OQReattachBackupController::selectedBackupPlan()
{
    const int row = selectedRow();
    if (row < 0)
        return std::nullopt;
    OQBackupPlanInfo plan = _backupPlans.at(row);
    if (!passwordIsShown()) {
        // A plan whose destination is not encrypted carries no password.
        plan.setPassword(QByteArray());
        return plan;
    }
    // Reuses the hash made in isValid while the text is unchanged; nothing is returned if hashing
    // fails.
    const std::optional<QByteArray> once = hashedOnce(_passwordTextField->text());
    if (!once)
        return std::nullopt;
    plan.setPassword(*once);
    return plan;
}

std::optional<QByteArray> OQReattachBackupController::hashedOnce(const QString& text)
{
    // An empty cache always recomputes; otherwise only a change of text does.
    if (_hashedOnce.isEmpty() || text != _hashedText) {
        const std::optional<QByteArray> once
            = OQPasswordHash::hashedOnceMore(OQPasswordUtils::passwordWithPlainText(text));
        if (!once)
            return std::nullopt;
        _hashedOnce = *once;
        _hashedText = text;
    }
    return _hashedOnce;
}

void OQReattachBackupController::showSheet(const QString& message, const QString& informativeText) const
{
    // A sheet on the table's window while it is shown, otherwise an alert with no window; the
    // chosen button is ignored.
    QWidget* shownIn = _reattachTableView->isVisible() ? _reattachTableView->window() : nullptr;
    OQAlert(message, informativeText, { tr("OK") }).beginSheetModalForWindow(shownIn, [](int) {});
}
