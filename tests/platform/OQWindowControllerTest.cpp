/*
 * Tests window controllers, sheets and application-modal runs with a TestPanel that logs its close
 * callbacks into a caller's string list. Each close path (closeWindow, closing the widget window,
 * Escape) is tried as a sheet and as a plain window. Each checks the veto, the ending callback,
 * and that the panel deletes itself later, seen through QPointer. Other tests cover sheet end
 * codes, a parent window deleted under its sheet, runModal, cascade placement, nested modal runs,
 * view ownership, and a panel that is the last window ending the application's run.
 */
#include "platform/OQWindowController.h"

#include "platform/OQApplicationModal.h"
#include "platform/OQSheet.h"
#include "platform/OQViewController.h"

#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {
class TestPanel final : public OQWindowController {
public:
    // The list is not owned. Tests wait until the panel has deleted itself, so the list outlives
    // it.
    explicit TestPanel(QStringList* events)
        : _events(events)
    {
    }

    // This value is returned to every close path, so setting it false vetoes each of them.
    bool allowsClose = true;

    using OQWindowController::placeWindowCascadingRelativeTo;

    bool windowShouldClose() override
    {
        _events->append(QStringLiteral("windowShouldClose"));
        return allowsClose;
    }

protected:
    void sheetDidEnd(int returnCode) override { _events->append(QStringLiteral("sheetDidEnd %1").arg(returnCode)); }
    void windowWillClose() override { _events->append(QStringLiteral("windowWillClose")); }

private:
    QStringList* _events;
};

enum class CloseBy { CloseWindow, WindowClose, EscapeKey };

// Every test closing a panel goes through one of these three paths.
void requestClose(TestPanel* panel, CloseBy how)
{
    switch (how) {
    case CloseBy::CloseWindow:
        panel->closeWindow();
        break;
    case CloseBy::WindowClose:
        panel->window()->close();
        break;
    case CloseBy::EscapeKey:
        QTest::keyClick(panel->window(), Qt::Key_Escape);
        break;
    }
}
}

// Every way of closing asks windowShouldClose; a veto keeps the panel; agreement ends the sheet (sheet
// panels) or closes the window (window panels), and the panel then releases itself.
TEST(OQWindowControllerTest, everyCloseRequestHonoursTheVetoThenEndsTheSheetOrClosesAndReleases)
{
    for (const bool asSheet : { true, false }) {
        for (const CloseBy how : { CloseBy::CloseWindow, CloseBy::WindowClose, CloseBy::EscapeKey }) {
            SCOPED_TRACE(testing::Message() << "sheet " << asSheet << ", close by " << int(how));
            QWidget parent;
            parent.resize(500, 400);
            parent.show();
            QStringList events;
            // The QPointer turns null when the panel deletes itself, so tests can wait for that
            // without keeping a dangling pointer.
            QPointer<TestPanel> panel = new TestPanel(&events);
            panel->showAsSheetOrWindow(asSheet ? &parent : nullptr);
            ASSERT_EQ(panel->isSheet(), asSheet);
            ASSERT_TRUE(panel->window()->isVisible());
            // A sheet blocks only its parent, while a plain window blocks nothing.
            EXPECT_EQ(panel->window()->windowModality(), asSheet ? Qt::WindowModal : Qt::NonModal);

            panel->allowsClose = false;
            requestClose(panel, how);
            // After a veto the only event is the question itself, and the window stays shown.
            EXPECT_EQ(events, QStringList { QStringLiteral("windowShouldClose") });
            EXPECT_TRUE(panel->window()->isVisible());
            EXPECT_EQ(panel->isSheet(), asSheet);

            events.clear();
            panel->allowsClose = true;
            requestClose(panel, how);
            const QString ending = asSheet
                ? QStringLiteral("sheetDidEnd %1").arg(OQApplicationModal::NSRunStoppedResponse)
                : QStringLiteral("windowWillClose");
            EXPECT_EQ(events, QStringList({ QStringLiteral("windowShouldClose"), ending }));
            EXPECT_FALSE(panel->window()->isVisible());

            // A second close on a closed panel must log nothing more.
            panel->closeWindow();
            EXPECT_EQ(events.size(), 2) << "a closed panel does not close again";
            // Deletion is deferred, so the loop runs until the QPointer clears.
            EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));
        }
    }
}

TEST(OQWindowControllerTest, sheetEndedWithACodeReportsItAndAPanelGoesWithItsParentWindow)
{
    auto* parent = new QWidget;
    parent->show();
    QStringList events;
    QPointer<TestPanel> panel = new TestPanel(&events);
    panel->beginSheet(parent);
    // The code passed to endSheet reaches sheetDidEnd unchanged.
    OQSheet::endSheet(panel->window(), 7);
    EXPECT_EQ(events, QStringList { QStringLiteral("sheetDidEnd 7") });
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));

    events.clear();
    panel = new TestPanel(&events);
    panel->beginSheet(parent);
    // Deleting the parent takes the sheet and its panel with it, with no callbacks.
    delete parent;
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));
    EXPECT_TRUE(events.isEmpty()) << "nobody is told about a sheet that went with its window";
}

TEST(OQWindowControllerTest, runModalLastsUntilTheWindowCloses)
{
    QStringList events;
    QPointer<TestPanel> panel = new TestPanel(&events);
    bool wasModal = false;
    // The zero timer fires inside runModal's event loop, so it sees the panel while it is modal,
    // then closes it to end the run.
    QTimer::singleShot(0, [&] {
        wasModal = OQApplicationModal::modalWindow() == panel->window()
            && panel->window()->windowModality() == Qt::ApplicationModal && panel->window()->isVisible();
        panel->closeWindow();
    });
    EXPECT_EQ(panel->runModal(), OQApplicationModal::NSRunStoppedResponse);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(events, QStringList({ QStringLiteral("windowShouldClose"), QStringLiteral("windowWillClose") }));
    // The run clears the modal window when it ends.
    EXPECT_EQ(OQApplicationModal::modalWindow(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));
}

TEST(OQWindowControllerTest, cascadesFromTheOtherWindowOrCentresOnTheScreen)
{
    QWidget other;
    other.setGeometry(100, 120, 500, 400);
    other.show();
    QStringList events;
    auto* panel = new TestPanel(&events);
    panel->window()->resize(300, 200);
    panel->placeWindowCascadingRelativeTo(&other);
    // Frame top-lefts are compared because the frame includes decorations that the 100, 120
    // geometry leaves out.
    EXPECT_EQ(panel->window()->frameGeometry().topLeft(),
        other.frameGeometry().topLeft() + QPoint(OQWindowController::OQCASCADE_X, OQWindowController::OQCASCADE_Y));

    // With no other window the panel centres on its screen's available area.
    panel->placeWindowCascadingRelativeTo(nullptr);
    EXPECT_EQ(panel->window()->frameGeometry().center(), panel->window()->screen()->availableGeometry().center());
    // This panel is never shown or closed, so nothing else deletes it.
    delete panel;
}

TEST(OQApplicationModalTest, runsNestAndEndWithTheirCodes)
{
    QWidget outer;
    QWidget inner;
    int innerCode = 0;
    // The outer timer runs inside the outer run and starts the inner one. The inner timer stops
    // the inner run, and abortModal then ends the outer run.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            OQApplicationModal::stopModalWithCode(42);
            OQApplicationModal::stopModalWithCode(43); // the first stop decides
        });
        innerCode = OQApplicationModal::runModalForWindow(&inner);
        OQApplicationModal::abortModal();
    });
    EXPECT_EQ(OQApplicationModal::runModalForWindow(&outer), OQApplicationModal::NSRunAbortedResponse);
    EXPECT_EQ(innerCode, 42);
    EXPECT_TRUE(outer.isVisible()) << "a stopped run leaves its window open";
    // Ending a run restores the window's modality to NonModal.
    EXPECT_EQ(outer.windowModality(), Qt::NonModal);

    OQApplicationModal::stopModal(); // no run: nothing happens

    auto* doomed = new QWidget;
    // The window is deleted during its own run, and the run still returns NSRunStoppedResponse.
    QTimer::singleShot(0, doomed, [doomed] { delete doomed; });
    EXPECT_EQ(OQApplicationModal::runModalForWindow(doomed), OQApplicationModal::NSRunStoppedResponse);
}

namespace {
class TestViewController final : public OQViewController {
public:
    TestViewController() { setView(new QLabel(QStringLiteral("row"))); }
};
}

TEST(OQViewControllerTest, viewGoesWithTheControllerOrWithTheWindowThatHoldsIt)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto controller = std::make_unique<TestViewController>();
    QPointer<QWidget> view = controller->view();
    layout->addWidget(view);
    // Destroying the controller deletes its view even while a layout in another window holds it.
    controller.reset();
    EXPECT_TRUE(view.isNull());

    auto* holder = new QWidget;
    auto* holderLayout = new QVBoxLayout(holder);
    controller = std::make_unique<TestViewController>();
    holderLayout->addWidget(controller->view());
    delete holder;
    // Once the holding window deletes the view, the controller reports no view.
    EXPECT_EQ(controller->view(), nullptr);
}

// The process must not outlive its windows: a panel left open after the main window closed is the last
// window, and closing it, however it is closed, ends the application's run as closing any last window does.
TEST(OQWindowControllerTest, aPanelThatWasTheLastWindowEndsTheApplicationWhenItCloses)
{
    for (CloseBy how : { CloseBy::CloseWindow, CloseBy::WindowClose, CloseBy::EscapeKey }) {
        QWidget mainWindow;
        mainWindow.show();
        QStringList events;
        QPointer<TestPanel> panel = new TestPanel(&events);
        panel->showWindow();
        // Both closes run inside exec(), so exec() returns only if closing the panel ends the run.
        QTimer::singleShot(0, [&] {
            mainWindow.close();
            requestClose(panel, how);
        });
        // A client that stays without windows would never end: the run gives up after a while.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        // Exit code 2 marks a run that never ended, failing the expectation instead of hanging the
        // test.
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        giveUp.start(10000);
        // Zero means the run ended on its own when the panel, the last window, closed.
        EXPECT_EQ(QApplication::exec(), 0) << int(how);
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); })) << "the panel released itself";
    }
}
