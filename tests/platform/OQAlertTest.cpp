/*
 * Tests OQAlert in two modes. While an OQAlertResponder is alive, alerts are recorded and answered
 * with no user action, from a queued answer, an answerer function or the first button. With no
 * responder, a real QDialog appears, and the tests act on it from inside its modal loop. They
 * schedule a zero-delay timer, read the labels and buttons back with describe, and click with
 * buttonTitled. Sheets complete only after beginSheetModalForWindow has returned. The real sheet
 * dialog is a window-modal child of its window and is deleted some time after the click.
 */
#include "platform/OQAlert.h"

#include "platform/OQAlertResponder.h"
#include "platform/OQException.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace {
// What a test read off a live alert dialog; defaultButton stays empty when no button is marked
// default.
struct ShownAlert {
    QString messageText;
    QString informativeText;
    QStringList buttonTitlesFromLeft;
    QString defaultButton;
};

ShownAlert describe(QDialog* dialog)
{
    ShownAlert shown;
    // The message label is dereferenced unchecked, so it must exist; the informative label may be
    // absent, leaving informativeText empty.
    shown.messageText = dialog->findChild<QLabel*>(QStringLiteral("messageText"))->text();
    if (auto* informative = dialog->findChild<QLabel*>(QStringLiteral("informativeText")))
        shown.informativeText = informative->text();
    QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    // Sorting by x gives the on-screen left-to-right order, which is not the order buttons were
    // added (see the reversed expectation below).
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    for (QPushButton* button : buttons) {
        shown.buttonTitlesFromLeft.append(button->text());
        if (button->isDefault())
            shown.defaultButton = button->text();
    }
    return shown;
}

// Returns the first button whose text matches exactly, else nullptr; callers click the result
// directly, so a wrong title crashes the test.
QPushButton* buttonTitled(QDialog* dialog, const QString& title)
{
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    const auto found = std::find_if(buttons.begin(), buttons.end(), [&](QPushButton* b) { return b->text() == title; });
    return found == buttons.end() ? nullptr : *found;
}

// Runs `answer` on the alert dialog once it is up, from inside its modal loop.
void whenModalDialogShows(std::function<void(QDialog*)> answer)
{
    // A zero-delay single shot fires only once an event loop spins, which is inside runModal's
    // modal loop, so activeModalWidget is the alert. ASSERT_NE inside the lambda only returns from
    // the lambda.
    QTimer::singleShot(0, qApp, [answer = std::move(answer)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(dialog);
    });
}
}

TEST(OQAlertTest, responderRecordsAlertsAndAnswersModalRunsAndSheets)
{
    OQAlertResponder responder;
    // One queued answer, used by the next alert only; the sheet after it finds the queue empty and
    // gets the first button.
    responder.answerNext(OQAlert::NSAlertSecondButtonReturn);

    OQAlert modal(QStringLiteral("Remove the plan?"), QStringLiteral("It cannot be undone."),
        { QStringLiteral("Remove"), QStringLiteral("Cancel") }, OQAlert::NSCriticalAlertStyle);
    EXPECT_EQ(modal.runModal(), OQAlert::NSAlertSecondButtonReturn);

    QWidget window;
    window.show();
    OQAlert sheet(QStringLiteral("Password mismatch"), QStringLiteral("Try again."));
    std::optional<int> sheetAnswer;
    // The completion writes through a reference, so sheetAnswer must outlive the wait below.
    sheet.beginSheetModalForWindow(&window, [&](int returnCode) { sheetAnswer = returnCode; });
    EXPECT_FALSE(sheetAnswer) << "a sheet ends after beginSheetModalForWindow has returned";
    // qWaitFor spins the event loop, letting the responder deliver the deferred sheet completion.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetAnswer.has_value(); }));
    EXPECT_EQ(*sheetAnswer, OQAlert::NSAlertFirstButtonReturn);

    // Modal runs and sheets are recorded alike, in the order they were shown.
    ASSERT_EQ(responder.alerts().size(), 2);
    const OQAlertRecord& first = responder.alerts()[0];
    EXPECT_EQ(first.messageText, QStringLiteral("Remove the plan?"));
    EXPECT_EQ(first.informativeText, QStringLiteral("It cannot be undone."));
    EXPECT_EQ(first.buttonTitles, QStringList({ QStringLiteral("Remove"), QStringLiteral("Cancel") }));
    EXPECT_EQ(first.alertStyle, OQAlert::NSCriticalAlertStyle);
    EXPECT_FALSE(first.isSheet);
    const OQAlertRecord& second = responder.alerts()[1];
    EXPECT_TRUE(second.isSheet);
    EXPECT_EQ(second.window, &window);
    // The sheet was built with no buttons, so the record holds the implicit OK.
    EXPECT_EQ(second.buttonTitles, QStringList({ QStringLiteral("OK") })) << "an alert without buttons has OK";
}

TEST(OQAlertTest, responderAnswererPicksAndBadAnswersRaise)
{
    OQAlertResponder responder;
    // Maps the record to a return code by position: Install, Later gives index 1, so First + 1 is
    // the second-button code.
    responder.setAnswerer([](const OQAlertRecord& alert) {
        return OQAlert::NSAlertFirstButtonReturn + int(alert.buttonTitles.indexOf(QStringLiteral("Later")));
    });
    OQAlert alert(QStringLiteral("Update"), QString(), { QStringLiteral("Install"), QStringLiteral("Later") });
    EXPECT_EQ(alert.runModal(), OQAlert::NSAlertSecondButtonReturn);

    // The queued answer is used in place of the answerer; the third-button code on a two-button
    // alert makes runModal throw OQException.
    responder.answerNext(OQAlert::NSAlertThirdButtonReturn);
    EXPECT_THROW(alert.runModal(), OQException) << "the alert has no third button";

    {
        // A nested responder takes over while alive; with nothing queued and no answerer it
        // answers the first button and records only into itself.
        OQAlertResponder inner;
        EXPECT_EQ(alert.runModal(), OQAlert::NSAlertFirstButtonReturn);
        EXPECT_EQ(inner.alerts().size(), 1);
    }
    // Destroying the inner responder reinstalls the outer one.
    EXPECT_EQ(OQAlertResponder::installed(), &responder);
}

TEST(OQAlertTest, sheetOfDestroyedWindowNeverCompletes)
{
    OQAlertResponder responder;
    bool completed = false;
    auto* window = new QWidget;
    // The temporary alert is gone at the end of the statement, and the window is deleted before
    // any event loop runs, so the completion must never fire.
    OQAlert(QStringLiteral("Gone")).beginSheetModalForWindow(window, [&](int) { completed = true; });
    delete window;

    // Completions arrive in order: once a later sheet has completed, the first would have too.
    QWidget laterWindow;
    bool laterCompleted = false;
    OQAlert(QStringLiteral("Later")).beginSheetModalForWindow(&laterWindow, [&](int) { laterCompleted = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return laterCompleted; }));
    EXPECT_FALSE(completed);
}

TEST(OQAlertTest, modalDialogShowsTextsAndAnswersByButtonOrder)
{
    // No responder here, so a real dialog is shown; the angle brackets must come back unchanged
    // from the label text.
    OQAlert alert(QStringLiteral("Feedback not sent."), QStringLiteral("Saved in <a file>."));
    alert.addButtonWithTitle(QStringLiteral("First"));
    alert.addButtonWithTitle(QStringLiteral("Second"));
    alert.addButtonWithTitle(QStringLiteral("Third"));
    ShownAlert shown;
    // Registered before runModal, because runModal blocks until a button is clicked.
    whenModalDialogShows([&](QDialog* dialog) {
        shown = describe(dialog);
        buttonTitled(dialog, QStringLiteral("Second"))->click();
    });
    EXPECT_EQ(alert.runModal(), OQAlert::NSAlertSecondButtonReturn);
    EXPECT_EQ(shown.messageText, QStringLiteral("Feedback not sent."));
    EXPECT_EQ(shown.informativeText, QStringLiteral("Saved in <a file>."));
    // Buttons are laid out right to left in the order added: the first added is rightmost and the
    // default.
    EXPECT_EQ(shown.buttonTitlesFromLeft,
        QStringList({ QStringLiteral("Third"), QStringLiteral("Second"), QStringLiteral("First") }));
    EXPECT_EQ(shown.defaultButton, QStringLiteral("First"));
}

TEST(OQAlertTest, escapeAnswersCancelOrTheOnlyButton)
{
    // Cases: with Cancel present, Escape picks Cancel (second); with no buttons, the implicit OK
    // is picked (first); with Start and Stop, Escape is ignored and the fallback click on Stop
    // gives second.
    const struct {
        QStringList buttons;
        int expected;
    } cases[] = {
        { { QStringLiteral("Stop"), QStringLiteral("Cancel") }, OQAlert::NSAlertSecondButtonReturn },
        { {}, OQAlert::NSAlertFirstButtonReturn },
        // Escape means nothing here: the dialog stays until a button is clicked.
        { { QStringLiteral("Start"), QStringLiteral("Stop") }, OQAlert::NSAlertSecondButtonReturn },
    };
    for (const auto& testCase : cases) {
        OQAlert alert(QStringLiteral("Question"), QString(), testCase.buttons);
        whenModalDialogShows([](QDialog* dialog) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            // Clicks only if Escape left the dialog open; in the first case Stop exists, but the
            // dialog has already closed.
            if (dialog->isVisible())
                buttonTitled(dialog, QStringLiteral("Stop"))->click();
        });
        EXPECT_EQ(alert.runModal(), testCase.expected) << testCase.buttons.join(QLatin1Char(',')).toStdString();
    }
}

TEST(OQAlertTest, sheetDialogIsWindowModalOnItsWindowAndCompletesWithTheClickedButton)
{
    // No responder, so beginSheetModalForWindow shows a real dialog on this window.
    QWidget window;
    window.resize(600, 400);
    window.show();
    OQAlert alert(QStringLiteral("No Items Selected"), QString(), { QStringLiteral("OK"), QStringLiteral("Cancel") });
    std::optional<int> answer;
    alert.beginSheetModalForWindow(&window, [&](int returnCode) { answer = returnCode; });

    // The sheet dialog is a child of the window; QPointer turns null once the dialog is deleted.
    QPointer<QDialog> dialog = window.findChild<QDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_FALSE(answer);

    buttonTitled(dialog, QStringLiteral("Cancel"))->click();
    // The completion has already run synchronously on the click, while the dialog itself is
    // deleted later, hence the wait.
    EXPECT_EQ(answer, OQAlert::NSAlertSecondButtonReturn);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }));
}
