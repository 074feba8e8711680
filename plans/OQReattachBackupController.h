#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "platform/OQViewController.h"

#include <QList>
#include <optional>

class QLabel;
class QLineEdit;
class QTableWidget;

// The plans already stored on a destination, one of which the user may take over ("reattach") instead
// of starting a new plan. The first plan is selected when the list is filled. An encrypted plan asks for
// its password, checked against the value stored with the plan on the destination (the password hashed
// twice); the plan handed on carries it hashed once, the form the service expects from a client.
// Main thread only.
class OQReattachBackupController final : public OQViewController {
    Q_OBJECT

public:
    OQReattachBackupController();

    void setBackupPlans(const QList<OQBackupPlanInfo>& backupPlans);
    const QList<OQBackupPlanInfo>& backupPlans() const { return _backupPlans; }

    // Whether the selected plan may be reattached: a plan is selected and, when it is encrypted, the
    // password typed is its own. When not, a sheet on the view's window says why.
    bool isValid();
    // A copy of the selected plan carrying the typed password hashed once when the plan is encrypted, and
    // no password when it is not; nothing without a selection (or when the password cannot be hashed).
    std::optional<OQBackupPlanInfo> selectedBackupPlan();

    QTableWidget* reattachTableView() const { return _reattachTableView; }
    bool passwordIsShown() const;

private:
    void selectionDidChange();
    int selectedRow() const;
    // The typed password hashed once, kept with the text it was made from since hashing is slow;
    // nothing when it cannot be hashed.
    std::optional<QByteArray> hashedOnce(const QString& text);
    void showSheet(const QString& message, const QString& informativeText) const;

    QLabel* _labelTextField;
    QLineEdit* _passwordTextField;
    QTableWidget* _reattachTableView;
    QList<OQBackupPlanInfo> _backupPlans;
    QString _hashedText;
    QByteArray _hashedOnce;
};
