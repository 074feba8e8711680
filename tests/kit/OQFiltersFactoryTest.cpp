/*
 * Tests how OQFiltersFactory builds filters, first from a class id and then from dictionaries, and
 * how those filters behave afterwards. The tests check dictionary round trips, parent links and
 * deep clones, which changes equality ignores, tilde expansion into root directories, and how bad
 * input is refused or defaulted. Two helpers build the input dictionaries, and each test makes its
 * own filters, so no state is shared between tests.
 */
#include "kit/core/OQFiltersFactory.h"

#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQFileCategoryFilter.h"
#include "kit/core/OQFilter.h"
#include "kit/core/OQGroupFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQQualifierFilter.h"
#include "kit/core/OQZerevUrevoFilter.h"
#include "platform/OQException.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The instance id has a default, so every call with the same directory yields an equal dictionary;
// pass another id to get a distinct filter.
QVariantMap directoryDictionary(
    const QString& directory, const QString& instanceId = QStringLiteral("11111111-2222-3333-4444-555555555555"))
{
    return { { OQBackupFilter_ClassId, OQDirectoryFilter::FilterClassId }, { OQBackupFilter_InstanceId, instanceId },
        { OQBackupFilter_Directory, directory } };
}

// This is an AND group named "Pictures" with two children: a directory filter on "~/Pictures" and
// a qualifier with a jpg-extension predicate. The qualifier is given no instance id, so the
// factory must accept a child without one.
QVariantMap photoGroupDictionary()
{
    const QVariantMap qualifier { { OQBackupFilter_ClassId, OQQualifierFilter::FilterClassId },
        { OQBackupFilter_Predicate, QStringLiteral("node.name.pathExtension.lowercaseString = 'jpg'") } };
    return { { OQBackupFilter_ClassId, OQGroupFilter::FilterClassId },
        { OQBackupFilter_InstanceId, QStringLiteral("AAAAAAAA-2222-3333-4444-555555555555") },
        { OQBackupFilter_Name, QStringLiteral("Pictures") }, { OQBackupFilter_IsAndGroup, true },
        { OQBackupFilter_Children, QVariantList { directoryDictionary(QStringLiteral("~/Pictures")), qualifier } } };
}

} // namespace

TEST(OQFiltersFactory, EveryKnownClassRoundTripsThroughItsDictionary)
{
    // Generated instance ids must be uppercase hex in 8-4-4-4-12 groups.
    const QRegularExpression guid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QStringList classIds = OQFiltersFactory::knownFilterClassIds();
    // These six ids must be among the known ones; the known list may hold more.
    for (const char* quoted : { "DE0ED1B4-22D1-404E-9898-3A77D3B3C0B7", "893BF777-F4BD-4C19-8BD7-97EEC335EC60",
             "195B33DD-47D4-405E-B8CF-0964F378B1E6", "2CFFF087-70C8-4E93-B1C8-001149475136",
             "859EED78-0B44-4311-99E6-3D7A493DB5BD", "C962B6FE-2924-45E4-AD65-4C5A39E795D7" })
        EXPECT_TRUE(classIds.contains(QString::fromLatin1(quoted))) << quoted;
    // Setting a name and non-editable before the round trip checks that both fields survive
    // dictionary() and instanceFromDictionary, for every class.
    for (const QString& classId : classIds) {
        SCOPED_TRACE(classId.toStdString());
        const OQFilterPtr filter = OQFiltersFactory::instanceForFilterClassId(classId);
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->classId(), classId);
        EXPECT_TRUE(guid.match(filter->instanceId()).hasMatch());
        filter->setName(QStringLiteral("A name"));
        filter->setIsEditable(false);
        const OQFilterPtr again = OQFiltersFactory::instanceFromDictionary(filter->dictionary());
        EXPECT_EQ(again->classId(), classId);
        EXPECT_EQ(again->dictionary(), filter->dictionary());
        EXPECT_TRUE(again->isEqual(*filter));
    }
    // An unknown id gives null here, whereas instanceFromDictionary throws for an unknown class
    // id.
    EXPECT_EQ(OQFiltersFactory::instanceForFilterClassId(QStringLiteral("nope")), nullptr);
}

TEST(OQFiltersFactory, TreesKeepParentsAndCopiesAreDeep)
{
    const OQFilterPtr group = OQFiltersFactory::instanceFromDictionary(photoGroupDictionary());
    // The two children are the directory filter and the qualifier, in dictionary order; later
    // tests rely on first() being the directory filter.
    ASSERT_EQ(group->children().size(), 2);
    EXPECT_EQ(group->parent(), nullptr);
    for (const OQFilterPtr& child : group->children())
        EXPECT_EQ(child->parent(), group);
    // The rebuilt tree must serialize identically, children included.
    EXPECT_EQ(OQFiltersFactory::instanceFromDictionary(group->dictionary())->dictionary(), group->dictionary());

    // A clone is a new root with no parent, and its children point to the copy. Deactivating a
    // copied child leaves the original's child active, which shows the children were copied rather
    // than shared.
    const OQFilterPtr copy = group->clone();
    EXPECT_TRUE(copy->isEqual(*group));
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(copy->children().first()->parent(), copy);
    copy->children().first()->setIsActive(false);
    EXPECT_TRUE(group->children().first()->isActive());

    // A filter cannot become its own ancestor.
    EXPECT_THROW(group->children().first()->addChild(group), OQException);
}

TEST(OQFiltersFactory, EqualityIgnoresWhatTheUserTogglesButNotTheRule)
{
    const OQFilterPtr original = OQFiltersFactory::instanceFromDictionary(photoGroupDictionary());

    // Active state and name, on the group and on its children, are left out of equality.
    const OQFilterPtr toggled = original->clone();
    toggled->setIsActive(false);
    toggled->setName(QStringLiteral("Renamed"));
    toggled->children().first()->setIsActive(false);
    EXPECT_TRUE(toggled->isEqual(*original));

    const OQFilterPtr otherRole = original->clone();
    // Whether the filter includes or excludes, a child's directory, and the instance id all count
    // towards equality.
    otherRole->setIsInclusion(false);
    EXPECT_FALSE(otherRole->isEqual(*original));

    const OQFilterPtr otherChild = original->clone();
    otherChild->children().first()->setDirectory(QStringLiteral("~/Movies"));
    EXPECT_FALSE(otherChild->isEqual(*original));

    const OQFilterPtr otherId = original->clone();
    otherId->setInstanceId(QStringLiteral("BBBBBBBB-2222-3333-4444-555555555555"));
    EXPECT_FALSE(otherId->isEqual(*original));

    // Equality of lists ignores order here, but lists of different lengths are unequal.
    EXPECT_TRUE(OQFiltersAreEqual({ original, toggled }, { toggled, original }));
    EXPECT_FALSE(OQFiltersAreEqual({ original }, { original, toggled }));
}

TEST(OQFiltersFactory, RootDirectoriesAndTildeExpansion)
{
    const QString home = QDir::homePath();
    OQFilterPtr group = OQFiltersFactory::instanceFromDictionary(photoGroupDictionary());
    // Only the directory child adds a root, with "~" turned into the home path; the qualifier adds
    // none.
    EXPECT_EQ(group->rootDirectories(), QStringList { home + QStringLiteral("/Pictures") });

    // The root is Directory joined with RelativePath and then normalized: "~/Library/" plus
    // "Mail/../Mail" gives home + "/Library/Mail".
    QVariantMap zerevUrevo { { OQBackupFilter_ClassId, OQZerevUrevoFilter::FilterClassId },
        { OQBackupFilter_Directory, QStringLiteral("~/Library/") },
        { OQBackupFilter_RelativePath, QStringLiteral("Mail/../Mail") } };
    EXPECT_EQ(OQFiltersFactory::instanceFromDictionary(zerevUrevo)->rootDirectories(),
        QStringList { home + QStringLiteral("/Library/Mail") });

    QVariantMap directory = directoryDictionary(QStringLiteral("~/Work"));
    directory.insert(OQBackupFilter_ExcludedDirectories, QStringList { QStringLiteral("~/Work/build") });
    // A fresh group is needed here because the earlier one already answered rootDirectories;
    // addChild appends "work" after the two existing children.
    group = OQFiltersFactory::instanceFromDictionary(photoGroupDictionary());
    const OQFilterPtr work = OQFiltersFactory::instanceFromDictionary(directory);
    group->addChild(work);
    // Expansion reaches every child, rewrites each directory in place and also rewrites
    // excludedDirectories.
    group->expandTildeInPath();
    EXPECT_EQ(group->children().first()->directory(), home + QStringLiteral("/Pictures"));
    EXPECT_EQ(work->directory(), home + QStringLiteral("/Work"));
    EXPECT_EQ(std::static_pointer_cast<OQDirectoryFilter>(work)->excludedDirectories(),
        QStringList { home + QStringLiteral("/Work/build") });
}

TEST(OQFiltersFactory, BadDictionariesAreRefusedOrDefaultedNeverCrash)
{
    // With no class id there is nothing to build, so the call throws.
    EXPECT_THROW(OQFiltersFactory::instanceFromDictionary({}), OQException);
    EXPECT_THROW(OQFiltersFactory::instanceFromDictionary({ { OQBackupFilter_ClassId, QStringLiteral("unknown") } }),
        OQException);

    // A child that cannot be made refuses the whole tree.
    QVariantMap group = photoGroupDictionary();
    // The children list is replaced by one qualifier whose predicate is incomplete, and that one
    // bad child makes the whole tree throw.
    group.insert(OQBackupFilter_Children,
        QVariantList { QVariantMap { { OQBackupFilter_ClassId, OQQualifierFilter::FilterClassId },
            { OQBackupFilter_Predicate, QStringLiteral("node.name ==") } } });
    EXPECT_THROW(OQFiltersFactory::instanceFromDictionary(group), OQException);
    QVariantMap notAChild = photoGroupDictionary();
    // A child that is not a map is refused in the same way.
    notAChild.insert(OQBackupFilter_Children, QVariantList { QStringLiteral("child") });
    EXPECT_THROW(OQFiltersFactory::instanceFromDictionary(notAChild), OQException);

    // Nesting deeper than any list needs is refused rather than recursed into.
    QVariantMap deep = directoryDictionary(QStringLiteral("/"));
    // The dictionary is wrapped in 1000 group levels, and the factory is expected to throw rather
    // than recurse that deep.
    for (int level = 0; level < 1000; ++level)
        deep = { { OQBackupFilter_ClassId, OQGroupFilter::FilterClassId },
            { OQBackupFilter_Children, QVariantList { deep } } };
    EXPECT_THROW(OQFiltersFactory::instanceFromDictionary(deep), OQException);

    // Wrongly typed keys give defaults.
    QVariantMap wrongTypes = directoryDictionary(QStringLiteral("/x"));
    // Each value has the wrong type, and each one falls back to its default: empty directory,
    // active, empty name, and so no root directory.
    wrongTypes.insert(OQBackupFilter_Directory, 42);
    wrongTypes.insert(OQBackupFilter_IsActive, QStringLiteral("no"));
    wrongTypes.insert(OQBackupFilter_Name, QVariantList { 1, 2 });
    const OQFilterPtr defaulted = OQFiltersFactory::instanceFromDictionary(wrongTypes);
    EXPECT_TRUE(defaulted->directory().isEmpty());
    EXPECT_TRUE(defaulted->isActive());
    EXPECT_TRUE(defaulted->name().isEmpty());
    EXPECT_TRUE(defaulted->rootDirectories().isEmpty());

    // The list form drops items that are not maps or have an unknown class and keeps the rest in
    // order, so "/b" is second.
    const OQFilterList filters = OQFiltersFactory::filtersFromDictionaries({ directoryDictionary(QStringLiteral("/a")),
        QStringLiteral("not a filter"), QVariantMap { { OQBackupFilter_ClassId, QStringLiteral("unknown") } },
        directoryDictionary(QStringLiteral("/b")) });
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters.at(1)->directory(), QStringLiteral("/b"));
}
