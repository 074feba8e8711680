/*
 * Tests the controller that lists backup plans found on a destination so that one can be picked to
 * reattach. The fixture places the controller's view in a shown window and feeds it an unencrypted
 * plan and an encrypted plan. Each test then drives the selection and the password field before
 * calling isValid and selectedBackupPlan. Failures from isValid come back as alerts, which an
 * OQAlertResponder created before the call collects, with their text, sheet flag and window. An
 * encrypted plan stores its password hashed twice, while the plan handed back carries the typed
 * password hashed once.
 */
#include "plans/OQReattachBackupController.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQPasswordUtils.h"
#include "platform/OQAlertResponder.h"
#include "support/OQTestPrinters.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {
// Hashes the plain-text form in place `times` times: 0 gives the unhashed form, 1 the form handed
// back by the controller, and 2 the form a stored plan carries.
QByteArray hashed(const QString& text, int times)
{
    QByteArray data = OQPasswordUtils::passwordWithPlainText(text);
    for (int time = 0; time < times; ++time)
        OQPasswordUtils::hashPassword(data);
    return data;
}

// A plan as the service lists it from a destination: an encrypted one carries its password hashed twice.
OQBackupPlanInfo storedPlan(const QString& name, const QString& password = QString())
{
    OQBackupPlanInfo plan;
    plan.generateId();
    plan.setName(name);
    QVariantMap device { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId },
        { OQDeviceMountPath, QStringLiteral("/media/disk") } };
    // An empty password leaves the device unmarked as secure and the plan without a password,
    // which is how "Open" is built.
    if (!password.isEmpty()) {
        device.insert(OQDeviceIsSecure, true);
        plan.setPassword(hashed(password, 2));
    }
    plan.setDeviceInfo(device);
    return plan;
}

class ReattachFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The view sits in a real shown window so that isVisible checks work and an alert's window
        // can be compared with &window.
        window.setLayout(new QVBoxLayout);
        window.layout()->addWidget(reattach.view());
        window.show();
        // Row 0 is the open plan and row 1 the encrypted one; every test below relies on that
        // order.
        reattach.setBackupPlans({ storedPlan(QStringLiteral("Open")), storedPlan(QStringLiteral("Locked"), secret) });
    }
    void select(int row) { reattach.reattachTableView()->selectRow(row); }
    QLineEdit* passwordField() const
    {
        return reattach.view()->findChild<QLineEdit*>(QStringLiteral("passwordTextField"));
    }

    const QString secret = QStringLiteral("tr0ub4dor");
    QWidget window;
    OQReattachBackupController reattach;
};
}

TEST_F(ReattachFixture, ListsThePlansWithTheFirstSelectedAndAsksForAPasswordOnlyWhenEncrypted)
{
    QTableWidget* table = reattach.reattachTableView();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Open"));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("Locked"));
    EXPECT_EQ(table->horizontalHeaderItem(0)->data(Qt::UserRole).toString(), QStringLiteral("folders"));
    // With nothing selected explicitly, the first row counts as selected, so the open plan hides
    // the password field.
    EXPECT_FALSE(reattach.passwordIsShown());
    select(1);
    EXPECT_TRUE(reattach.passwordIsShown());
    EXPECT_TRUE(reattach.view()->findChild<QWidget*>(QStringLiteral("labelTextField"))->isVisible());
    table->clearSelection();
    EXPECT_TRUE(reattach.passwordIsShown()) << "an empty selection changes nothing";
    select(0);
    EXPECT_FALSE(reattach.passwordIsShown());

    // The responder must exist before isValid runs so that any alert is recorded; an open plan
    // must pass without one.
    OQAlertResponder alerts;
    EXPECT_TRUE(reattach.isValid());
    EXPECT_TRUE(alerts.alerts().isEmpty());
    const std::optional<OQBackupPlanInfo> open = reattach.selectedBackupPlan();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->name(), QStringLiteral("Open"));
    EXPECT_TRUE(open->password().isEmpty());
}

TEST_F(ReattachFixture, TheTypedPasswordMustBeTheOneStoredWithThePlan)
{
    select(1);
    // A case with a null message must be valid and raise no alert; every other case must raise
    // exactly that one message. A trailing space and a changed capital both fail, so the typed
    // text is matched exactly, not loosely.
    const struct {
        QString typed;
        const char* message;
    } cases[] = {
        { QString(), "You must type a password" },
        { QStringLiteral("tr0ub4dor "), "You typed an invalid password" },
        { QStringLiteral("Tr0ub4dor"), "You typed an invalid password" },
        { secret, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        passwordField()->setText(c.typed);
        // A fresh responder for each case, so alerts() holds only the alerts this case raised.
        OQAlertResponder alerts;
        EXPECT_EQ(reattach.isValid(), c.message == nullptr);
        if (c.message) {
            ASSERT_EQ(alerts.alerts().size(), 1);
            EXPECT_EQ(alerts.alerts()[0].messageText, QString::fromLatin1(c.message));
            EXPECT_TRUE(alerts.alerts()[0].isSheet);
            EXPECT_EQ(alerts.alerts()[0].window, &window);
        } else {
            EXPECT_TRUE(alerts.alerts().isEmpty());
        }
    }
    const std::optional<OQBackupPlanInfo> locked = reattach.selectedBackupPlan();
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->name(), QStringLiteral("Locked"));
    EXPECT_EQ(locked->password(), hashed(secret, 1)) << "handed on hashed once, the form a client sends";
    // The doubly hashed stored value is not what the controller hands back.
    EXPECT_NE(locked->password(), hashed(secret, 2));
}

// Without the fixture there is no window. A plan marked secure but holding no stored password is
// rejected even with text typed, and an empty list leaves nothing to select.
TEST(OQReattachBackupController, AnEncryptedPlanWithoutStoredPasswordAndAnEmptyListAreNeverValid)
{
    OQReattachBackupController reattach;
    OQBackupPlanInfo noPassword = storedPlan(QStringLiteral("Damaged"), QStringLiteral("x"));
    noPassword.setPassword(QByteArray());
    reattach.setBackupPlans({ noPassword });
    reattach.view()->findChild<QLineEdit*>(QStringLiteral("passwordTextField"))->setText(QStringLiteral("x"));
    OQAlertResponder alerts;
    EXPECT_FALSE(reattach.isValid());

    reattach.setBackupPlans({});
    EXPECT_FALSE(reattach.isValid());
    EXPECT_FALSE(reattach.selectedBackupPlan());
    // Each failed isValid raises one alert; only the second, from the empty list, has its text
    // checked.
    ASSERT_EQ(alerts.alerts().size(), 2);
    EXPECT_EQ(alerts.alerts()[1].messageText, QStringLiteral("No Backup Plan selected"));
}
