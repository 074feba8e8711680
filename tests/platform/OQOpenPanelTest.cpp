/*
 * Tests the open panel. It must use the non-native Qt dialog and expose its OK, Cancel and
 * new-folder buttons and its list view. OK must return the selected file and Cancel must reject.
 * Sidebar places must be saved to the user defaults and restored from them. The fixture points the
 * standard defaults at a temporary config folder, makes three real place directories, and resets
 * the defaults afterwards so no test sees another's stored sidebar.
 */
#include "platform/OQOpenPanel.h"

#include "platform/OQUserDefaults.h"

#include <QAbstractButton>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Each test reads and writes the defaults of a fresh config folder.
class OQOpenPanelTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every panel made below reads and writes the sidebar key only in this empty folder, so
        // each test starts with nothing stored.
        OQUserDefaults::resetStandardUserDefaultsForTesting(_config.path());
        // The directories must exist on disk, and their URLs are kept in creation order, so tests
        // pick them as _urls.at(0) to at(2).
        for (const char* place : { "one", "two", "three" }) {
            ASSERT_TRUE(QDir(_places.path()).mkpath(QString::fromLatin1(place)));
            _urls.append(QUrl::fromLocalFile(_places.filePath(QString::fromLatin1(place))));
        }
    }
    // _config is deleted with the fixture, so the standard defaults are reset without a folder
    // before it goes.
    void TearDown() override { OQUserDefaults::resetStandardUserDefaultsForTesting(); }

    QTemporaryDir _config;
    QTemporaryDir _places;
    QList<QUrl> _urls;
};

} // namespace

TEST_F(OQOpenPanelTest, exposesItsButtonsAndViewsAndAnswersTheChosenFile)
{
    const QString file = _places.filePath(QStringLiteral("one/chosen.txt"));
    // An empty file is enough: the dialog only needs it to exist to select it.
    QFile(file).open(QIODevice::WriteOnly);

    OQOpenPanel panel;
    ASSERT_TRUE(panel.testOption(QFileDialog::DontUseNativeDialog));
    ASSERT_TRUE(panel.okButton());
    ASSERT_TRUE(panel.cancelButton());
    ASSERT_TRUE(panel.newFolderButton());
    ASSERT_TRUE(panel.viewContainer());
    EXPECT_TRUE(panel.viewContainer()->findChild<QListView*>(QStringLiteral("listView")));

    panel.setDirectory(_places.filePath(QStringLiteral("one")));
    panel.selectFile(file);
    panel.show();
    // The dialog lists the directory from the event loop, so OK is not enabled right after show();
    // qWaitFor spins the loop until it is, failing the test if it never is.
    ASSERT_TRUE(QTest::qWaitFor([&panel] { return panel.okButton()->isEnabled(); }));
    QTest::mouseClick(panel.okButton(), Qt::LeftButton);
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.selectedFiles(), QStringList { file });

    OQOpenPanel cancelled;
    cancelled.show();
    QTest::mouseClick(cancelled.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

// The places survive a restart through the defaults; without a stored list the sidebar is left alone.
TEST_F(OQOpenPanelTest, keepsTheSidebarPlacesInTheUserDefaults)
{
    OQOpenPanel untouched;
    untouched.setSidebarUrls({ _urls.at(0) });
    // Nothing is stored under the sidebar key yet, so expanding must keep the single place set on
    // the panel.
    untouched.expandTrackableOutlineView();
    EXPECT_EQ(untouched.sidebarUrls(), QList<QUrl> { _urls.at(0) });

    OQOpenPanel edited;
    edited.setSidebarUrls({ _urls.at(2), _urls.at(1) });
    // Saving stores each URL as its string form, in sidebar order, here at(2) before at(1).
    edited.saveTrackableOutlineViewState();
    EXPECT_EQ(OQUserDefaults::standardUserDefaults()->arrayForKey(OQOpenPanel::NSNavPanelSidebarKeyForOpen),
        (QVariantList { _urls.at(2).toString(), _urls.at(1).toString() }));

    // Resetting to the same folder builds a fresh defaults object that reads the saved file, as a
    // restarted program would.
    OQUserDefaults::resetStandardUserDefaultsForTesting(_config.path());
    OQOpenPanel restored;
    restored.setSidebarUrls({ _urls.at(0) });
    restored.expandTrackableOutlineView();
    // The stored list replaces the place set just before, so the order saved by the earlier panel
    // comes back.
    EXPECT_EQ(restored.sidebarUrls(), (QList<QUrl> { _urls.at(2), _urls.at(1) }));
}
