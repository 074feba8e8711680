/*
 * Tests the small panels and views with GoogleTest inside a running QApplication. It covers the
 * quit panel's "don't show again" default, the single About box with its module table and licence
 * sheet, the licence panel as a window of its own, the background view's painting, the hand-cursor
 * button and the image badge. A blocking panel is driven from a zero-delay timer, which finds the
 * window by object name among the top-level widgets. Controllers that are expected to go away on
 * closing are watched through QPointer and awaited with QTest::qWaitFor.
 */
#include "kit/core/OQDevicesFactory.h"
#include "platform/OQUserDefaults.h"
#include "views/OQAboutBoxController.h"
#include "views/OQBackgroundView.h"
#include "views/OQButtonWithPointinHandCursor.h"
#include "views/OQImageBadge.h"
#include "views/OQLicensePanelController.h"
#include "views/OQQuitOstrelPanelController.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Returns the first visible top-level widget with this object name, cast to QDialog. The result is
// null when no such window is shown, or when the match is not a QDialog, since qobject_cast then
// yields null.
QDialog* visibleWindow(const QString& objectName)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == objectName && window->isVisible())
            return qobject_cast<QDialog*>(window);
    }
    return nullptr;
}

// The test uses this one string both as the user-default key and as the object name of the panel's
// checkbox.
const QString dontShowQuitMessage = QStringLiteral("dontShowQuitMessage");
}

TEST(OQQuitOstrelPanelController, ShowsUntilTheUserAsksNotToSeeItAgain)
{
    // Starts from a cleared default so that the panel has to appear; the end of the test clears it
    // again so the next run starts the same way.
    OQUserDefaults::standardUserDefaults()->setBool(false, dontShowQuitMessage);
    bool shown = false;
    // The call below is expected to block until the panel is dismissed. This timer runs while the
    // panel is up, ticks the checkbox and presses OK to end it.
    QTimer::singleShot(0, [&] {
        QDialog* panel = visibleWindow(QStringLiteral("quitOstrelPanel"));
        ASSERT_NE(panel, nullptr);
        shown = true;
        panel->findChild<QCheckBox*>(dontShowQuitMessage)->click();
        panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    OQQuitOstrelPanelController::showQuitOstrelPanelController();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(OQUserDefaults::standardUserDefaults()->boolForKey(dontShowQuitMessage));
    // Spins the event loop once, so events posted while the panel closed are handled before the
    // second call.
    QTest::qWait(0);

    // From now on quitting shows nothing: the call returns without a window.
    OQQuitOstrelPanelController::showQuitOstrelPanelController();
    EXPECT_EQ(visibleWindow(QStringLiteral("quitOstrelPanel")), nullptr);
    OQUserDefaults::standardUserDefaults()->setBool(false, dontShowQuitMessage);
}

TEST(OQAboutBoxController, ListsTheDestinationModulesAndOpensTheLicenceAsASheet)
{
    OQAboutBoxController* box = OQAboutBoxController::aboutBoxController();
    // A second call while the first box is alive must return the same controller.
    EXPECT_EQ(OQAboutBoxController::aboutBoxController(), box) << "one at a time";
    box->showWindow();
    // Both texts come from the bundle's info dictionary; the version is formatted as "Version %1
    // (%2)".
    EXPECT_EQ(box->window()->findChild<QLabel*>(QStringLiteral("version"))->text(), QStringLiteral("Version 1.0 (0)"));
    EXPECT_EQ(box->window()->findChild<QLabel*>(QStringLiteral("name"))->text(), QStringLiteral("Ostrel Quorvane"));

    QTableWidget* modules = box->installedModulesTable();
    QStringList names;
    for (int row = 0; row < modules->rowCount(); ++row) {
        names.append(modules->item(row, 0)->text());
        EXPECT_FALSE(modules->item(row, 0)->icon().isNull());
        EXPECT_FALSE(modules->item(row, 1)->text().isEmpty());
    }
    // The order is the factory's order of known class ids, with the server class left out.
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("Folder or Disk"), QStringLiteral("Online Disk"), QStringLiteral("FTP Server"),
            QStringLiteral("Flickr"), QStringLiteral("Shutterfly") }))
        << "every known module but the backup server";

    box->onLicense();
    QDialog* license = visibleWindow(QStringLiteral("licensePanel"));
    // As a sheet, the licence panel may be a child of the About window rather than a visible
    // top-level widget, so the child search is the fallback.
    if (!license)
        license = box->window()->findChild<QDialog*>(QStringLiteral("licensePanel"));
    ASSERT_NE(license, nullptr);
    EXPECT_TRUE(license->isVisible());
    EXPECT_EQ(license->parentWidget(), box->window()) << "a sheet on the About box";
    EXPECT_TRUE(license->findChild<QTextBrowser*>()->toPlainText().contains(QStringLiteral("License Agreement")));

    // The QPointer turns null once the controller is deleted, and the wait below relies on that.
    QPointer<OQAboutBoxController> closing = box;
    box->closeWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }));
    // Once the old box is gone, a new one is made; it is closed at once so no window is left for
    // later tests.
    EXPECT_NE(OQAboutBoxController::aboutBoxController(), nullptr) << "a new one after the old one closed";
    OQAboutBoxController::aboutBoxController()->closeWindow();
}

TEST(OQLicensePanelController, WithoutAWindowIsAWindowOfItsOwnThatGoesWhenClosed)
{
    EXPECT_FALSE(OQLicensePanelController::licenseText().isEmpty());
    // With a null window there is nothing to attach a sheet to, so the panel must get a window of
    // its own.
    QPointer<OQLicensePanelController> panel = OQLicensePanelController::licensePanelOnWindow(nullptr);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_FALSE(panel->isSheet());
    panel->closeWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));
}

TEST(OQBackgroundView, FillsAndFramesWithItsColoursAndSkipsInvalidOnes)
{
    OQBackgroundView view;
    // At 20 by 20, pixel (10,10) lies inside the fill, while column 0 and pixel (19,19) lie on the
    // one-pixel frame.
    view.resize(20, 20);
    QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::lightGray));
    EXPECT_EQ(image.pixelColor(19, 19), QColor(Qt::lightGray));

    view.setBackgroundColor(Qt::blue);
    // An invalid border colour skips the frame, so the edge pixel shows the blue fill.
    view.setBorderColor(QColor());
    image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::blue));
}

TEST(OQButtonWithPointinHandCursor, ShowsThePointingHand)
{
    OQButtonWithPointinHandCursor button(QStringLiteral("License"));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

TEST(OQImageBadge, PutsTheBadgeInTheCornerAtItsOwnSize)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QImage badge(10, 10, QImage::Format_ARGB32);
    badge.fill(Qt::red);
    // With a 32 by 32 image and a 10 by 10 badge at its own size in the bottom-right corner, the
    // badge covers 22..31 on both axes, so 22 is red and 21 stays white.
    const QImage badged = OQImageBadge::putBadge(image, badge, OQImageBadge::BottomRight, badge.size());
    EXPECT_EQ(badged.pixelColor(31, 31), QColor(Qt::red));
    EXPECT_EQ(badged.pixelColor(22, 22), QColor(Qt::red));
    EXPECT_EQ(badged.pixelColor(21, 21), QColor(Qt::white));
    EXPECT_EQ(badged.pixelColor(0, 0), QColor(Qt::white));
    // A null badge must leave the image unchanged.
    EXPECT_EQ(OQImageBadge::putBadge(image, QImage(), OQImageBadge::BottomRight, QSize(8, 8)), image);
}
