/*
 * Tests the panel that edits a backup plan's inclusions and exclusions. The panel is opened with
 * the plan's filters, a device info and a free size, and it hands them to an item selection that
 * logs each call it receives. When the panel closes, it reports once to a target that keeps every
 * report. The tests check the order of calls on the selection and what reaches the target for each
 * way of closing. They also check that the selection works on copies of the plan's filters, how
 * Flickr device info is derived from inclusions, and that the factory refuses to work without a
 * target or an item selection.
 */
#include "plans/OQChangeFilesController.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQGroupFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQZerevUrevoFilter.h"
#include "kit/core/OQiPhotoAlbumFilter.h"
#include "plans/OQFlickrDeviceSettings.h"
#include "platform/OQException.h"
#include "platform/OQNotificationCenter.h"
#include "service/OQDaemonProxy.h"
#include "support/OQLogCapture.h"
#include "support/OQTestPrinters.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Keeps every close report in arrival order, so a test can check that exactly one report came per
// panel.
struct Recorder final : OQChangeFilesTarget {
    struct Answer {
        bool changed;
        OQFilterList inclusions;
        OQFilterList exclusions;
        QVariantMap deviceInfo;
    };
    QList<Answer> answers;
    void changeFilesWillCloseWithChanges(bool changed, const OQFilterList& newInclusions,
        const OQFilterList& newExclusions, const QVariantMap& newDeviceInfo) override
    {
        answers.append({ changed, newInclusions, newExclusions, newDeviceInfo });
    }
};

// An item selection that keeps what it is given and says which of its operations were called, in order.
class FakeItemsSelection final : public OQItemsSelectionController {
public:
    // The call log belongs to the fixture and must outlive this object, since record writes into
    // it.
    explicit FakeItemsSelection(QStringList* calls)
        : _calls(calls)
    {
    }
    // A panel takes the view into its window; a selection no panel took keeps it.
    ~FakeItemsSelection() override
    {
        // The QPointer turns null if the view was already destroyed elsewhere, so the view is
        // deleted here only when it still exists and has no parent.
        if (_view && !_view->parent())
            delete _view.data();
    }

    QWidget* selectItemsToBackupView() override { return _view; }
    void setInclusions(const OQFilterList& inclusions) override
    {
        // Records the call before storing the list; the stored list is what inclusions() hands
        // back, which lets a test change what the panel reads at Done.
        record(u"setInclusions"_s), _inclusions = inclusions;
    }
    void setExclusions(const OQFilterList& exclusions) override
    {
        record(u"setExclusions"_s), _exclusions = exclusions;
    }
    // The size goes into the logged text, so a test sees the exact value passed, e.g.
    // "setDiskFreeSize -1" for a free size of -1.
    void setDiskFreeSize(qint64 size) override { record(QStringLiteral("setDiskFreeSize %1").arg(size)); }
    OQFilterList inclusions() const override { return _inclusions; }
    OQFilterList exclusions() const override { return _exclusions; }
    void startStatistics() override { record(u"startStatistics"_s); }
    void stopFileTally() override { record(u"stopFileTally"_s); }
    void close() override { record(u"close"_s); }

private:
    void record(const QString& call) { _calls->append(call); }

    QStringList* _calls;
    // Each object makes its own view; the QPointer lets the destructor tell whether that view is
    // already gone.
    QPointer<QWidget> _view = new QWidget;
    OQFilterList _inclusions;
    OQFilterList _exclusions;
};

// A directory filter whose name is its path, the plainest inclusion or exclusion.
OQFilterPtr folder(const QString& path)
{
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setDirectory(path);
    filter->setName(path);
    return filter;
}

// A photo plan's inclusion: a group whose first child is what the user chose.
OQFilterPtr photosOf(const OQFilterPtr& chosen)
{
    // An AND group holding only the chosen filter; the tests read it back as
    // children().constFirst().
    auto group = std::make_shared<OQGroupFilter>();
    group->setIsAndGroup(true);
    group->setChildren({ chosen });
    return group;
}

// One album child per pair, in the given order; each pair is an album id and whether it is active,
// so {"a", true}, {"b", false} gives two albums of which only "a" is active.
OQFilterPtr albums(const QList<std::pair<const char*, bool>>& idsAndActive)
{
    auto group = std::make_shared<OQiPhotoAlbumGroupFilter>();
    for (const auto& [id, active] : idsAndActive) {
        auto album = std::make_shared<OQiPhotoAlbumFilter>();
        album->setiPhotoAlbumId(QString::fromUtf8(id));
        album->setIsActive(active);
        group->addChild(album);
    }
    return group;
}

OQFilterPtr wholeLibrary()
{
    return std::make_shared<OQiPhotoLibraryFilter>();
}

// Names a folder as a directory plus a relative path; the expected device info joins the two into
// one folder path, directory/relativePath.
OQFilterPtr photoFolder(const QString& directory, const QString& relativePath)
{
    auto filter = std::make_shared<OQZerevUrevoFilter>();
    filter->setInstanceId(OQFlickrDeviceSettings::PhotoFolderInstanceId);
    filter->setDirectory(directory);
    filter->setRelativePath(relativePath);
    return filter;
}

// The Flickr device info the cases start from. It holds an earlier choice (album "old" and folder
// /old) so the tests can see that choice replaced rather than kept.
const QVariantMap flickrDevice { { OQDeviceClassId, OQDevicesFactory::FlickrDeviceClassId },
    { OQDeviceFlickrPhotosetName, QStringLiteral("Holidays") }, { OQDeviceFlickriPhotoZerevurevOelected, true },
    { OQDeviceFlickriPhotoAlbumIds, QVariantList { u"old"_s } },
    { OQDeviceFlickrFolders, QStringList { QStringLiteral("/old") } } };

// Builds the expected device info with the same class and photoset name as flickrDevice. The album
// flag and the folders are always set; the album ids are set only when given, so std::nullopt
// checks that the key is absent.
QVariantMap flickrWith(bool albumsSelected, const std::optional<QVariantList>& albumIds, const QStringList& folders)
{
    QVariantMap deviceInfo { { OQDeviceClassId, OQDevicesFactory::FlickrDeviceClassId },
        { OQDeviceFlickrPhotosetName, QStringLiteral("Holidays") },
        { OQDeviceFlickriPhotoZerevurevOelected, albumsSelected }, { OQDeviceFlickrFolders, folders } };
    if (albumIds)
        deviceInfo.insert(OQDeviceFlickriPhotoAlbumIds, *albumIds);
    return deviceInfo;
}

class OQChangeFilesControllerTest : public ::testing::Test {
protected:
    // Shown before any panel opens, since open() requires the panel to come up as a sheet on this
    // widget.
    void SetUp() override { parent.show(); }

    // Clears the call log so each case sees only its own calls, then opens a panel with a single
    // /tmp exclusion and a new logging selection. The asserts stop the test if the factory
    // returned null or the panel is not a sheet.
    void open(const OQFilterList& inclusions, const QVariantMap& deviceInfo, qint64 freeSize = 5000)
    {
        calls.clear();
        panel = OQChangeFilesController::changeFilesUsingInclusions(inclusions, { folder(QStringLiteral("/tmp")) },
            deviceInfo, freeSize, &parent, &target, std::make_unique<FakeItemsSelection>(&calls));
        ASSERT_TRUE(panel);
        ASSERT_TRUE(panel->isSheet());
    }
    bool closed()
    {
        // The QPointer turns null when the panel object is destroyed; this processes events for up
        // to 5000 ms until that happens.
        return QTest::qWaitFor([&] { return panel.isNull(); }, 5000);
    }

    QWidget parent;
    Recorder target;
    QStringList calls;
    // A guarded pointer, so a closed panel reads as null instead of dangling.
    QPointer<OQChangeFilesController> panel;
};

} // namespace

TEST_F(OQChangeFilesControllerTest, DoneHandsBackTheSelectionAndEveryOtherWayOfClosingNothing)
{
    // Each case gives a way to close the panel and whether that close should report a change; only
    // Done does.
    const struct {
        const char* how;
        std::function<void(OQChangeFilesController*)> close;
        bool changed;
    } cases[] = {
        { "Done", [](OQChangeFilesController* panel) { panel->onDone(); }, true },
        { "Cancel", [](OQChangeFilesController* panel) { panel->onCancel(); }, false },
        { "Escape", [](OQChangeFilesController* panel) { panel->window()->reject(); }, false },
        { "the service going away",
            [](OQChangeFilesController*) {
                // Posting the service's death notification closes the panel without any call being
                // made on it.
                OQNotificationCenter::defaultCenter()->postNotificationName(OQDaemonProxy::OstreldDidDie);
            },
            false },
    };
    const QVariantMap folderDevice { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId },
        { OQDeviceMountPath, QStringLiteral("/media/disk") } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        target.answers.clear();
        // A free size of -1 is passed through unchanged, as the expected "setDiskFreeSize -1"
        // entry shows.
        open({ folder(QStringLiteral("/home/ann/Documents")) }, folderDevice, -1);
        // Opening feeds the selection in a fixed order: statistics start first, then inclusions,
        // exclusions and free size.
        EXPECT_EQ(calls,
            (QStringList { u"startStatistics"_s, u"setInclusions"_s, u"setExclusions"_s, u"setDiskFreeSize -1"_s }));
        // Cleared so the close check below sees only the calls made while closing.
        calls.clear();

        c.close(panel);
        ASSERT_TRUE(closed());
        // For every way of closing, exactly two calls happen: the tally stops, then the selection
        // closes.
        EXPECT_EQ(calls, (QStringList { u"stopFileTally"_s, u"close"_s })) << "the tally stops before anything is read";
        ASSERT_EQ(target.answers.size(), 1);
        const Recorder::Answer& answer = target.answers[0];
        EXPECT_EQ(answer.changed, c.changed);
        if (c.changed) {
            // The single exclusion is the /tmp folder that open() passes in.
            ASSERT_EQ(answer.inclusions.size(), 1);
            EXPECT_EQ(answer.inclusions[0]->directory(), QStringLiteral("/home/ann/Documents"));
            ASSERT_EQ(answer.exclusions.size(), 1);
            EXPECT_EQ(answer.deviceInfo, folderDevice) << "a plan that is not Flickr keeps its device info";
        } else {
            // A close without Done reports empty lists and an empty device info, not the plan's
            // values.
            EXPECT_TRUE(answer.inclusions.isEmpty());
            EXPECT_TRUE(answer.exclusions.isEmpty());
            EXPECT_TRUE(answer.deviceInfo.isEmpty());
        }
    }
}

// The selection changes active states in place; the plan's own filters must not follow before Done.
TEST_F(OQChangeFilesControllerTest, TheSelectionWorksOnCopiesOfThePlansFilters)
{
    // The plan's inclusion wraps this folder, so the folder's active state shows whether the
    // plan's own filter was touched.
    const OQFilterPtr documents = folder(QStringLiteral("/home/ann/Documents"));
    const OQFilterList planInclusions { photosOf(documents) };
    // Both outcomes are checked: the plan's filter must stay active whether the panel ends with
    // Cancel or with Done.
    for (const bool done : { false, true }) {
        SCOPED_TRACE(done ? "Done" : "Cancel");
        target.answers.clear();
        open(planInclusions, { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId } });
        const OQFilterList shown = panel->itemsSelection()->inclusions();
        ASSERT_EQ(shown.size(), 1);
        // A pointer comparison: the selection holds a different group object than the one the plan
        // passed in.
        EXPECT_NE(shown[0], planInclusions[0]);
        // Deactivates the first child of the shown group, which is the selection's copy of the
        // folder filter.
        shown[0]->children().constFirst()->setIsActive(false);
        done ? panel->onDone() : panel->onCancel();
        ASSERT_TRUE(closed());
        // This holds after Done too, so even the filters handed back are not the plan's own
        // objects.
        EXPECT_TRUE(documents->isActive());
        ASSERT_EQ(target.answers.size(), 1);
        if (done) {
            // Done hands back the copy, carrying the change made in the selection.
            EXPECT_FALSE(target.answers[0].inclusions[0]->children().constFirst()->isActive());
        }
    }
}

TEST_F(OQChangeFilesControllerTest, AFlickrPlanSaysWhichAlbumsAndFoldersItsInclusionsTake)
{
    // Each case gives inclusions and the device info that deviceInfoForInclusions must build from
    // flickrDevice.
    const struct {
        const char* what;
        OQFilterList inclusions;
        QVariantMap expected;
    } cases[] = {
        { "nothing: the old choice goes", {}, flickrWith(false, std::nullopt, {}) },
        { "the active albums and a folder",
            { photosOf(albums({ { "a", true }, { "b", false }, { "c", true } })),
                photosOf(folder(QStringLiteral("/home/ann/Pictures"))) },
            flickrWith(true, QVariantList { u"a"_s, u"c"_s }, { QStringLiteral("/home/ann/Pictures") }) },
        { "albums, then the whole library", { photosOf(albums({ { "a", true } })), photosOf(wholeLibrary()) },
            flickrWith(true, std::nullopt, {}) },
        { "the whole library, then albums", { photosOf(wholeLibrary()), photosOf(albums({ { "a", true } })) },
            flickrWith(true, std::nullopt, {}) },
        { "a folder named below a directory",
            { photosOf(photoFolder(QStringLiteral("/home/ann"), QStringLiteral("Pictures/2024"))) },
            flickrWith(false, std::nullopt, { QStringLiteral("/home/ann/Pictures/2024") }) },
        { "an inclusion without children says nothing", { folder(QStringLiteral("/home/ann/Pictures")) },
            flickrWith(false, std::nullopt, {}) },
    };
    // Album ids come only from active albums, in order ("a" and "c", not "b"). A whole-library
    // inclusion, before or after albums, sets the album flag and drops the ids. An inclusion
    // without children leaves the flag off and the folders empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OQFlickrDeviceSettings::deviceInfoForInclusions(flickrDevice, c.inclusions), c.expected);
    }

    // The panel derives them from what the selection holds at Done.
    target.answers.clear();
    // Opens with no inclusions, so the device info at Done can only come from what is set on the
    // selection next.
    open({}, flickrDevice);
    // Puts the second case's inclusions straight into the selection, where the panel reads them at
    // Done.
    panel->itemsSelection()->setInclusions(cases[1].inclusions);
    panel->onDone();
    ASSERT_TRUE(closed());
    ASSERT_EQ(target.answers.size(), 1);
    EXPECT_EQ(target.answers[0].deviceInfo, cases[1].expected);
}

TEST_F(OQChangeFilesControllerTest, NoPanelWithoutATargetOrAnItemSelection)
{
    try {
        // With a null target the factory throws an OQException whose reason holds the failed
        // assertion's text.
        OQChangeFilesController::changeFilesUsingInclusions(
            {}, {}, {}, 0, nullptr, nullptr, std::make_unique<FakeItemsSelection>(&calls));
        // Reached only if no exception was thrown.
        FAIL() << "no assertion";
    } catch (const OQException& exception) {
        EXPECT_TRUE(exception.reason().contains(
            QStringLiteral("inTarget && [inTarget respondsToSelector:@selector(changeFilesWillCloseWithChanges:"
                           "newInclusions:newExclusions:newDeviceInfo:)]")));
    }
    // Captures log output so the message below can be checked.
    OQLogCapture log;
    // With a target but no item selection, the factory returns null and logs that the panel could
    // not be made.
    EXPECT_EQ(OQChangeFilesController::changeFilesUsingInclusions({}, {}, {}, 0, nullptr, &target, nullptr), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to initWithWindowNibName: using nib ChangeFilesPanel")));
}
