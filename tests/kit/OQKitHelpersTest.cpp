/*
 * Tests kit helpers that do not depend on one another: CRC-64, GUID strings, support-folder paths
 * with tilde expansion, the choice of D-Bus connection from an environment variable, password
 * hashing, the union of filter root folders, the device factory and destination overlap, file
 * attribute reading, and the file name codec. Most tests are table-driven, with a label per case
 * given to SCOPED_TRACE or streamed after the expectation, so a failure names its case. The
 * service-bus test is the only one that changes process state, and it restores the environment
 * variable afterwards. The filesystem test works inside a QTemporaryDir, which is removed when the
 * test ends.
 */
#include "kit/core/OQCrc64.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQFSAttributesUtils.h"
#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQFiltersFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQPasswordUtils.h"
#include "kit/core/OQPathUtils.h"
#include "kit/core/OQServiceBus.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Checks three things: the nine ASCII digits give the CRC-64/XZ check value, empty input gives
// zero, and the pointer-plus-length overload agrees with the view overload.
TEST(OQCrc64, MatchesTheCheckValueOfCrc64Xz)
{
    // Called before the first crc_64 call here, so the result does not depend on another test
    // having initialised the tables first.
    crc64_init();
    EXPECT_EQ(crc_64(QByteArrayView("123456789")), 0x995DC9BBDF1939FAULL);
    EXPECT_EQ(crc_64(QByteArrayView()), 0u);
    // The explicit length of 3 keeps the leading NUL byte, which a plain char* constructor would
    // treat as the end of the string.
    const QByteArray bytes("\x00\xFF\x10", 3);
    EXPECT_EQ(crc_64(bytes.constData(), 3), crc_64(QByteArrayView(bytes)));
}

// Makes 100 GUIDs. Each must match the uppercase 8-4-4-4-12 hex shape, and the set must end with
// 100 members, so there are no repeats within one run.
TEST(OQKitStrings, GuidsAreFreshUpperCase8_4_4_4_12)
{
    // Anchored at both ends, so braces, lowercase hex or extra text make the match fail.
    const QRegularExpression shape(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    for (int index = 0; index < 100; ++index) {
        const QString guid = OQKitStrings::generateGUID();
        EXPECT_TRUE(shape.match(guid).hasMatch()) << guid.toStdString();
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 100);
}

TEST(OQKitStrings, SupportFoldersAreTildePathsEachInsideAnEarlierOne)
{
    // Listed parents first: the company folder, then the application folder inside it, then
    // folders inside that.
    const QStringList folders {
        OQKitStrings::companyUserSupportFolder(),
        OQKitStrings::ostrelQuorvaneUserSupportFolder(),
        OQKitStrings::ostrelQuorvaneUserLogsFolder(),
        OQKitStrings::ostrelQuorvaneUserUpdateFolder(),
        OQKitStrings::ostrelQuorvaneUserImportedQuickPicksFolder(),
        OQKitStrings::ostrelQuorvaneUserDestinationImages(),
        OQKitStrings::ostrelQuorvaneUserFlickrTokenFolder(),
    };
    // Building a set from the list and comparing sizes proves that no two helpers return the same
    // folder.
    EXPECT_EQ(QSet<QString>(folders.cbegin(), folders.cend()).size(), folders.size());
    for (qsizetype index = 0; index < folders.size(); ++index) {
        const QString& folder = folders.at(index);
        EXPECT_TRUE(folder.startsWith(QLatin1String("~/"))) << folder.toStdString();
        const QString expanded = OQKitStrings::expandTilde(folder);
        // Requiring home plus a slash shows that the leading "~" was replaced, not kept or
        // dropped.
        EXPECT_TRUE(expanded.startsWith(QDir::homePath() + QLatin1Char('/')));
        if (index == 0)
            continue;
        // Created one level at a time, so each folder's parent comes before it.
        const QString parent = folder.section(QLatin1Char('/'), 0, -2);
        EXPECT_TRUE(folders.mid(0, index).contains(parent)) << folder.toStdString();
    }
    // The expanded logs folder is the user logs folder with its tilde expanded, not a separately
    // built path.
    EXPECT_EQ(OQKitStrings::ostrelQuorvaneLogsFolder(),
        OQKitStrings::expandTilde(OQKitStrings::ostrelQuorvaneUserLogsFolder()));
    // Only a bare "~" or a leading "~/" is expanded; "~user" and a "~" in the middle of a path
    // come back unchanged.
    EXPECT_EQ(OQKitStrings::expandTilde(QStringLiteral("~")), QDir::homePath());
    EXPECT_EQ(OQKitStrings::expandTilde(QStringLiteral("~user/x")), QStringLiteral("~user/x"));
    EXPECT_EQ(OQKitStrings::expandTilde(QStringLiteral("/abs/~/x")), QStringLiteral("/abs/~/x"));
}

// The proxy, the notifications dispatcher and the start button all take the bus from here, so a
// system-wide service is both called and heard on the system bus.
TEST(OQServiceBus, SystemBusOnlyWhenAskedFor)
{
    // Both the value and whether it was set are saved, because a set-but-empty variable differs
    // from an unset one; the end of the test restores whichever held.
    const QByteArray previous = qgetenv("OQ_OSTRELD_BUS");
    const bool wasSet = qEnvironmentVariableIsSet("OQ_OSTRELD_BUS");
    const struct {
        const char* value;
        bool system;
    } cases[] = { { nullptr, false }, { "system", true }, { "session", false }, { "System", false } };
    for (const auto& test : cases) {
        if (test.value)
            qputenv("OQ_OSTRELD_BUS", test.value);
        else
            qunsetenv("OQ_OSTRELD_BUS");
        EXPECT_EQ(OQServiceBus::isSystemBus(), test.system) << (test.value ? test.value : "(unset)");
        const QDBusConnection expected = test.system ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
        // Compares connection names, since the code gives back connection objects rather than a
        // flag.
        EXPECT_EQ(OQServiceBus::connection().name(), expected.name()) << (test.value ? test.value : "(unset)");
    }
    if (wasSet)
        qputenv("OQ_OSTRELD_BUS", previous);
    else
        qunsetenv("OQ_OSTRELD_BUS");
}

// passwordWithPlainText returns the UTF-8 bytes, and hashPassword replaces the array in place with
// a 32-byte digest. Equal inputs give equal digests, a different input gives a different one, and
// hashing a digest again changes it.
TEST(OQPasswordUtils, HashIsDeterministicInPlaceAndDiffersWhenAppliedTwice)
{
    QByteArray once = OQPasswordUtils::passwordWithPlainText(QStringLiteral("pässword"));
    // The "ä" takes two bytes in UTF-8, so this comparison would fail for a Latin-1 or UTF-16
    // encoding.
    EXPECT_EQ(once, QStringLiteral("pässword").toUtf8());
    OQPasswordUtils::hashPassword(once);
    EXPECT_EQ(once.size(), 32);

    QByteArray again = OQPasswordUtils::passwordWithPlainText(QStringLiteral("pässword"));
    OQPasswordUtils::hashPassword(again);
    EXPECT_EQ(again, once);

    QByteArray twice = once;
    OQPasswordUtils::hashPassword(twice);
    // Hashing the 32-byte digest again must give a new value, so hashPassword is not the identity
    // on its own output.
    EXPECT_NE(twice, once);

    QByteArray other = OQPasswordUtils::passwordWithPlainText(QStringLiteral("password"));
    OQPasswordUtils::hashPassword(other);
    EXPECT_NE(other, once);
}

// Each case makes one directory filter per root and compares the union with an ordered list. A
// covering folder takes the slot of the first folder it covers; "/x", "/a/b", "/y", "/a" gives
// "/x", "/a", "/y".
TEST(OQPathUtils, UnionKeepsTheFewestCoveringFolders)
{
    struct Case {
        const char* label;
        QStringList roots;
        bool caseInsensitive;
        QStringList expected;
    };
    const QString home = QDir::homePath();
    // In the unclean case, "/a/./b/" cleans to "/a/b" and "/a//b/../b/c" to "/a/b/c", which "/a/b"
    // covers. "~/Music" and "~/" both expand, and home covers Music, so home keeps the third slot.
    const Case cases[] = {
        { "nested folders collapse", { QStringLiteral("/a/b"), QStringLiteral("/a"), QStringLiteral("/a/b/c") }, false,
            { QStringLiteral("/a") } },
        { "siblings with a common prefix stay apart", { QStringLiteral("/a/b"), QStringLiteral("/a/bc") }, false,
            { QStringLiteral("/a/b"), QStringLiteral("/a/bc") } },
        { "a later cover takes the place of the first covered",
            { QStringLiteral("/x"), QStringLiteral("/a/b"), QStringLiteral("/y"), QStringLiteral("/a") }, false,
            { QStringLiteral("/x"), QStringLiteral("/a"), QStringLiteral("/y") } },
        { "unclean paths and tildes",
            { QStringLiteral("/a/./b/"), QStringLiteral("/a//b/../b/c"), QStringLiteral("~/Music"),
                QStringLiteral("~/") },
            false, { QStringLiteral("/a/b"), home } },
        { "root covers everything", { QStringLiteral("/home"), QStringLiteral("/"), QStringLiteral("/tmp") }, false,
            { QStringLiteral("/") } },
        { "case differs on a case-sensitive system", { QStringLiteral("/Users/A"), QStringLiteral("/users/a/b") },
            false, { QStringLiteral("/Users/A"), QStringLiteral("/users/a/b") } },
        { "case differs on a case-insensitive system", { QStringLiteral("/Users/A"), QStringLiteral("/users/a/b") },
            true, { QStringLiteral("/Users/A") } },
        { "duplicates", { QStringLiteral("/a"), QStringLiteral("/a") }, false, { QStringLiteral("/a") } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        OQFilterList filters;
        for (const QString& root : testCase.roots) {
            // Filters come from the factory by class id, as they would when a plan is decoded, and
            // are then given their directory.
            const OQFilterPtr filter = OQFiltersFactory::instanceForFilterClassId(OQDirectoryFilter::FilterClassId);
            filter->setDirectory(root);
            filters.append(filter);
        }
        // The case-sensitivity flag comes from each case rather than from the running system, so
        // both the sensitive and insensitive expectations run on every platform.
        EXPECT_EQ(OQPathUtils::unionOnRootDirectoriesOfFilters(filters, testCase.caseInsensitive), testCase.expected);
    }
}

// Each pair is checked in both directions, so overlap must be symmetric. Folders overlap when one
// contains the other after cleaning and tilde expansion. Devices of different types never overlap,
// FTP destinations also need the same host, and devices with no mount path do not overlap even
// with themselves.
TEST(OQDevices, DestinationsOverlapWhenOneFolderHoldsTheOther)
{
    OQDevicesFactory* factory = OQDevicesFactory::sharedInstance();
    // Builds a minimal folder-device dictionary with only the class id and the mount path.
    auto folderInfo = [](const QString& path) {
        return QVariantMap { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId }, { OQDeviceMountPath, path } };
    };
    struct Case {
        const char* label;
        QVariantMap first;
        QVariantMap second;
        bool overlap;
    };
    QVariantMap ftp { { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId },
        { OQDeviceMountPath, QStringLiteral("/backups") },
        { OQDeviceDestinationHost, QStringLiteral("ftp.example.org") } };
    // A copy that differs only in its host, so the host alone decides the "same path on different
    // hosts" case.
    QVariantMap otherHost = ftp;
    otherHost.insert(OQDeviceDestinationHost, QStringLiteral("ftp.example.net"));
    const Case cases[] = {
        { "same folder", folderInfo(QStringLiteral("/media/disk/B")), folderInfo(QStringLiteral("/media/disk/B")),
            true },
        { "folder inside the other", folderInfo(QStringLiteral("/media/disk/B/plan")),
            folderInfo(QStringLiteral("/media/disk/B")), true },
        { "the other inside the folder", folderInfo(QStringLiteral("/media/disk")),
            folderInfo(QStringLiteral("/media/disk/B")), true },
        { "unclean spellings of the same folder", folderInfo(QStringLiteral("/media/disk/B/")),
            folderInfo(QStringLiteral("/media/./disk/x/../B")), true },
        { "siblings sharing a prefix", folderInfo(QStringLiteral("/media/disk/B")),
            folderInfo(QStringLiteral("/media/disk/Backups")), false },
        { "tilde and home", folderInfo(QStringLiteral("~/Backups")),
            folderInfo(QDir::homePath() + QStringLiteral("/Backups/old")), true },
        { "different device types", folderInfo(QStringLiteral("/backups")), ftp, false },
        { "same path on different hosts", ftp, otherHost, false },
        { "same path on the same host", ftp, ftp, true },
        { "no folder", QVariantMap { { OQDeviceClassId, OQDevicesFactory::FlickrDeviceClassId } },
            QVariantMap { { OQDeviceClassId, OQDevicesFactory::FlickrDeviceClassId } }, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const OQGenericDevicePtr first = factory->instanceFromDictionary(testCase.first);
        const OQGenericDevicePtr second = factory->instanceFromDictionary(testCase.second);
        // ASSERT ends this case at once if the factory returns null, before the calls below
        // dereference the pointers.
        ASSERT_TRUE(first && second);
        // The argument is the other device's settings map, not the device, so overlap is decided
        // from dictionary contents alone.
        EXPECT_EQ(first->deviceBackupDestinationsOverlap(second->querySettings()), testCase.overlap);
        EXPECT_EQ(second->deviceBackupDestinationsOverlap(first->querySettings()), testCase.overlap);
    }
}

TEST(OQDevices, FactoryKnowsTheTypesAndDevicesKeepTheirSettings)
{
    OQDevicesFactory* factory = OQDevicesFactory::sharedInstance();
    // sharedInstance returns the same pointer on every call.
    EXPECT_EQ(factory, OQDevicesFactory::sharedInstance());
    const QStringList ids = factory->knownDeviceClassIds();
    // Each of the five class ids must be known, build a device reporting that id, have a non-empty
    // name and image, and put the id into its settings.
    for (const QString& id : { OQDevicesFactory::FolderDeviceClassId, OQDevicesFactory::FTPDeviceClassId,
             OQDevicesFactory::ServerDeviceClassId, OQDevicesFactory::FlickrDeviceClassId,
             OQDevicesFactory::ShutterflyDeviceClassId }) {
        ASSERT_TRUE(ids.contains(id));
        const OQGenericDevicePtr device = factory->instanceForDeviceClassId(id);
        ASSERT_TRUE(device);
        EXPECT_EQ(device->classId(), id);
        EXPECT_FALSE(device->name().isEmpty());
        EXPECT_FALSE(device->imageName().isEmpty());
        EXPECT_EQ(device->querySettings().value(OQDeviceClassId).toString(), id);
    }
    EXPECT_EQ(factory->instanceForDeviceClassId(QStringLiteral("unknown")), nullptr);
    EXPECT_EQ(factory->instanceFromDictionary({}), nullptr);
    // A class id stored as an int rather than a string is rejected, just like a missing key or an
    // unknown id.
    EXPECT_EQ(factory->instanceFromDictionary({ { OQDeviceClassId, 5 } }), nullptr);

    const OQGenericDevicePtr folder = factory->instanceForDeviceClassId(OQDevicesFactory::FolderDeviceClassId);
    // attachSettings adds a key, and the later modifySettings must keep it. modifySettings also
    // cleans the mount path and ignores the attempt to replace the class id.
    folder->attachSettings({ { OQDeviceFlickrFolders, QStringList { QStringLiteral("/p") } } });
    folder->modifySettings({ { OQDeviceMountPath, QStringLiteral("~/Backups/./x/") }, { OQDeviceIsSecure, true },
        { OQDeviceClassId, QStringLiteral("an impostor") } });
    const QVariantMap info = folder->querySettings();
    // "~/Backups/./x/" ends up as home plus "/Backups/x": the tilde is expanded and the "." and
    // trailing slash are removed.
    EXPECT_EQ(info.value(OQDeviceMountPath).toString(), QDir::homePath() + QStringLiteral("/Backups/x"));
    EXPECT_EQ(info.value(OQDeviceClassId).toString(), OQDevicesFactory::FolderDeviceClassId);
    EXPECT_TRUE(info.contains(OQDeviceFlickrFolders));
    EXPECT_TRUE(folder->isSecure());
    // Rebuilding a device from its queried settings gives back the same map, so settings survive a
    // save-and-load cycle.
    EXPECT_EQ(factory->instanceFromDictionary(info)->querySettings(), info);
}

// Builds a 1234-byte owner read/write file, a subfolder and a symbolic link to that subfolder.
// fillItem must fill every field of the file and report the link itself as a file, not follow it
// to the folder.
TEST(OQFSAttributesUtils, FillsEveryFieldAndDoesNotFollowLinks)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("data.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    file.close();
    // 0600 is owner read and write with no execute bit, which the execute-permission check at the
    // end relies on.
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    // On Unix, QFile::link makes a symbolic link, which is the case where following links would
    // change the answer.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("sub")), folder.filePath(QStringLiteral("link"))));

    OQBackupFilterItem item;
    // A nonzero type is set first so that reading 0 back proves fillItem overwrites the field
    // rather than leaving it alone.
    item.setFileType(0x54455854);
    ASSERT_TRUE(OQFSAttributesUtils::fillItem(item, folder.path(), QStringLiteral("data.bin")));
    EXPECT_TRUE(item.isFile());
    EXPECT_EQ(item.fileSize(), 1234u);
    EXPECT_EQ(item.POSIXPermissions(), 0600);
    EXPECT_EQ(item.fileType(), 0u);
    EXPECT_EQ(item.path(), folder.filePath(QStringLiteral("data.bin")));
    EXPECT_TRUE(item.modificationDate().isValid());

    // The same item is reused for each call, so every call must overwrite what the previous one
    // filled.
    ASSERT_TRUE(OQFSAttributesUtils::fillItem(item, folder.path(), QStringLiteral("sub")));
    EXPECT_TRUE(item.isDirectory());
    ASSERT_TRUE(OQFSAttributesUtils::fillItem(item, folder.path(), QStringLiteral("link")));
    EXPECT_TRUE(item.isFile());
    // A name that does not exist makes fillItem return false.
    EXPECT_FALSE(OQFSAttributesUtils::fillItem(item, folder.path(), QStringLiteral("missing")));

    EXPECT_TRUE(OQFSAttributesUtils::hasExecutePermission(folder.filePath(QStringLiteral("sub"))));
    EXPECT_FALSE(OQFSAttributesUtils::hasExecutePermission(file.fileName()));
    EXPECT_TRUE(OQFSAttributesUtils::hasReadPermission(file.fileName()));
}

// Decoding and re-encoding must give back the original bytes for every name. displayName shows one
// U+FFFD for each byte that is not valid UTF-8, and hasKeptBytes is true exactly when such bytes
// exist.
TEST(OQFileNameCodec, EveryNameComesBackByteForByteAndShowsWithoutKeptBytes)
{
    struct Case {
        QByteArray bytes;
        QString shown;
    };
    const Case cases[] = {
        { "plain.txt", QStringLiteral("plain.txt") },
        { "caf\xC3\xA9 \xF0\x9F\x93\xB7", QStringLiteral(u"caf\u00E9 \U0001F4F7") },
        { "latin1-\xE9t\xE9", QStringLiteral(u"latin1-\uFFFDt\uFFFD") },
        { "cut-\xE2\x82", QStringLiteral(u"cut-\uFFFD\uFFFD") },
        { "overlong-\xC0\xAF", QStringLiteral(u"overlong-\uFFFD\uFFFD") },
        // An encoded surrogate is not UTF-8; its bytes are kept one by one, so it cannot pass for a kept byte.
        { "surrogate-\xED\xB2\x80", QStringLiteral(u"surrogate-\uFFFD\uFFFD\uFFFD") },
        { "past-max-\xF4\x90\x80\x80", QStringLiteral(u"past-max-\uFFFD\uFFFD\uFFFD\uFFFD") },
        { "\xFF", QStringLiteral(u"\uFFFD") },
    };
    for (const Case& c : cases) {
        const QString name = OQFileNameCodec::decodeName(c.bytes);
        EXPECT_EQ(OQFileNameCodec::encodeName(name), c.bytes) << c.bytes.toHex().constData();
        EXPECT_EQ(OQFileNameCodec::displayName(name), c.shown) << c.bytes.toHex().constData();
        EXPECT_EQ(
            OQFileNameCodec::hasKeptBytes(name), c.shown.contains(QChar(0xFFFD)) && !c.bytes.contains("\xEF\xBF\xBD"));
    }
}
