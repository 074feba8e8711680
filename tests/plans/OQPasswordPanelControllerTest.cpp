/*
 * Tests the password panel controller through its widgets. A Recorder target logs each answer and
 * each close notification, and the fixture opens the panel as a sheet on a shown parent window.
 * Tests set the two fields by object name, press dialog buttons, and wait for the panel's QPointer
 * to become null, which happens when the controller is destroyed. They cover refused entries that
 * raise one application-modal alert while the panel stays open, a matching entry that delivers
 * only its hash and clears the field, three ways of cancelling, and a panel opened without a
 * window.
 */
#include "plans/OQPasswordPanelController.h"

#include "kit/core/OQPasswordUtils.h"
#include "platform/OQAlertResponder.h"
#include "platform/OQException.h"
#include "support/OQLogCapture.h"
#include "support/OQTestPrinters.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// answers holds (changed, hashedPassword) in call order; didClose counts calls to
// passwordPanelDidClose.
struct Recorder final : OQPasswordPanelTarget {
    QList<std::pair<bool, QByteArray>> answers;
    int didClose = 0;

    void passwordPanel(OQPasswordPanelController*, bool changed, const QByteArray& hashedPassword) override
    {
        answers.append({ changed, hashedPassword });
    }
    void passwordPanelDidClose(OQPasswordPanelController*) override { ++didClose; }
};

class PasswordPanelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parent is shown before the panel opens on it; when a window is given, the panel must
        // come up as a sheet.
        parent.show();
        panel = OQPasswordPanelController::passwordPanelOnWindow(&parent, &target);
        ASSERT_TRUE(panel);
        ASSERT_TRUE(panel->isSheet());
    }

    void type(const QString& entered, const QString& confirmed)
    {
        // Sets the text directly with setText, without key events.
        panel->window()->findChild<QLineEdit*>(QStringLiteral("enterPasswordField"))->setText(entered);
        panel->window()->findChild<QLineEdit*>(QStringLiteral("confirmPasswordField"))->setText(confirmed);
    }
    QPushButton* button(QDialogButtonBox::StandardButton which) const
    {
        return panel->window()->findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(which);
    }

    QWidget parent;
    Recorder target;
    // QPointer clears itself when the controller is destroyed, so tests wait on isNull instead of
    // keeping a dangling pointer.
    QPointer<OQPasswordPanelController> panel;
};
}

TEST_F(PasswordPanelFixture, RefusesEmptyOrDifferentPasswordsAndStaysOpen)
{
    // Matching is exact, so a case difference or a trailing space counts as a mismatch; only the
    // case where both fields are empty gets the separate message.
    const struct {
        const char* entered;
        const char* confirmed;
        const char* message;
    } cases[] = {
        { "", "", "You must type a password" },
        { "secret", "", "Password mismatch" },
        { "", "secret", "Password mismatch" },
        { "secret", "Secret", "Password mismatch" },
        { "secret", "secret ", "Password mismatch" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entered);
        type(QString::fromUtf8(c.entered), QString::fromUtf8(c.confirmed));
        // A new responder for each case, which must record exactly the one alert that this click
        // raises.
        OQAlertResponder alerts;
        button(QDialogButtonBox::Ok)->click();
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts()[0].messageText, QString::fromLatin1(c.message));
        EXPECT_FALSE(alerts.alerts()[0].isSheet) << "application-modal";
        // panel is checked for null before it is dereferenced.
        EXPECT_TRUE(panel && panel->window()->isVisible());
        EXPECT_TRUE(target.answers.isEmpty());
        EXPECT_EQ(panel->window()->findChild<QLineEdit*>(QStringLiteral("enterPasswordField"))->text(),
            QString::fromUtf8(c.entered))
            << "what was typed stays";
    }
}

TEST_F(PasswordPanelFixture, AMatchingPasswordLeavesOnlyItsHashAndClosesThePanel)
{
    // The capture spans the click, so any log line written while hashing or closing is caught.
    OQLogCapture log;
    type(QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    // The field is taken before the click, because the panel goes away afterwards; it is read
    // before qWaitFor runs the event loop again.
    QLineEdit* entered = panel->window()->findChild<QLineEdit*>(QStringLiteral("enterPasswordField"));
    button(QDialogButtonBox::Ok)->click();

    QByteArray expected = OQPasswordUtils::passwordWithPlainText(QStringLiteral("correct horse"));
    // Built the same way the panel must build it: plain text is converted, then hashed once in
    // place.
    OQPasswordUtils::hashPassword(expected);
    ASSERT_EQ(target.answers.size(), 1);
    EXPECT_TRUE(target.answers[0].first);
    EXPECT_EQ(target.answers[0].second, expected) << "hashed once";
    EXPECT_EQ(target.didClose, 1);
    EXPECT_TRUE(entered->text().isEmpty()) << "the typed text does not stay in the window";
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));
    // Neither the hex nor the base64 form of the hash, nor the typed text, may appear in the log.
    EXPECT_FALSE(log.contains(QString::fromLatin1(expected.toHex())));
    EXPECT_FALSE(log.contains(QString::fromLatin1(expected.toBase64())));
    EXPECT_FALSE(log.contains(QStringLiteral("correct horse")));
}

TEST_F(PasswordPanelFixture, CancelEscapeAndTheCloseButtonGiveNoPassword)
{
    // Three ways to close without OK: the Cancel button, Escape on the window, and closeWindow.
    const std::function<void(OQPasswordPanelController*)> closings[] = {
        [&](OQPasswordPanelController*) { button(QDialogButtonBox::Cancel)->click(); },
        [](OQPasswordPanelController* open) { QTest::keyClick(open->window(), Qt::Key_Escape); },
        [](OQPasswordPanelController* open) { open->closeWindow(); },
    };
    for (const auto& close : closings) {
        // Each closing destroys the panel, so later rounds open a new one on the same parent and
        // target.
        if (!panel)
            panel = OQPasswordPanelController::passwordPanelOnWindow(&parent, &target);
        // answers is cleared each round but didClose is not, so the zero expected below means no
        // closing route calls passwordPanelDidClose.
        target.answers.clear();
        type(QStringLiteral("typed"), QStringLiteral("typed"));
        close(panel);
        ASSERT_EQ(target.answers.size(), 1);
        // Each closing delivers exactly one answer, with changed false and an empty hash.
        EXPECT_FALSE(target.answers[0].first);
        EXPECT_TRUE(target.answers[0].second.isEmpty());
        EXPECT_EQ(target.didClose, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));
    }
}

TEST(OQPasswordPanelController, WithoutAWindowItIsAWindowOfItsOwnAndNeedsATarget)
{
    Recorder target;
    QPointer<OQPasswordPanelController> panel = OQPasswordPanelController::passwordPanelOnWindow(nullptr, &target);
    // With no window the panel is not a sheet, but a visible window of its own named
    // "passwordPanel".
    EXPECT_FALSE(panel->isSheet());
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_EQ(panel->window()->objectName(), QStringLiteral("passwordPanel"));
    panel->onCancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));
    // A null target throws OQException, even when no window is given.
    EXPECT_THROW(OQPasswordPanelController::passwordPanelOnWindow(nullptr, nullptr), OQException);
}
