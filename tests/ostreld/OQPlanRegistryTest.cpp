/*
 * Tests for OQPlanRegistry, which is opened on a database path and a path prefix for setting files
 * aside. They check that plans, pause flags, per-user global settings and the log level survive
 * reopening, that users are kept apart by uid, and that oversized or over-quota writes throw
 * OQException and leave stored data unchanged. They also check that unreadable or newer-layout
 * files are moved aside and a fresh registry starts in their place. Some tests change the SQLite
 * file directly between two openings to damage it.
 */
#include "ostreld/OQPlanRegistry.h"

#include "platform/OQException.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Two distinct uids, so that per-user separation and per-user quotas can be checked.
constexpr uint alice = 1000;
constexpr uint bob = 1001;

// A minimal plan whose id matches the key given to addPlan; tests compare whole maps, so a plan
// read back must hold exactly these three keys.
QVariantMap plan(const QString& id, const QString& name)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("inclusionFilters"),
            QVariantList { QVariantMap { { QStringLiteral("dir"), QStringLiteral("/home/a") } } } } };
}

class OQPlanRegistryTest : public ::testing::Test {
protected:
    QString path() const { return _dir.filePath(QStringLiteral("plans.db")); }
    QString incompatible() const { return _dir.filePath(QStringLiteral("incompatible")); }
    // Each call builds a new registry on the same file, so letting one go out of scope and calling
    // open again tests reopening.
    std::unique_ptr<OQPlanRegistry> open() const { return std::make_unique<OQPlanRegistry>(path(), incompatible()); }

    // The temporary folder is removed with the fixture, so each test starts with no database.
    QTemporaryDir _dir;
};

TEST_F(OQPlanRegistryTest, EverythingSurvivesReopening)
{
    {
        auto registry = open();
        // B is added before A so that plans() is shown to follow the order of adding, not the
        // order of ids.
        ASSERT_TRUE(registry->addPlan(
            alice, QStringLiteral("B"), plan(QStringLiteral("B"), QStringLiteral("second added first"))));
        ASSERT_TRUE(registry->addPlan(alice, QStringLiteral("A"), plan(QStringLiteral("A"), QStringLiteral("first"))));
        ASSERT_TRUE(registry->addPlan(bob, QStringLiteral("C"), plan(QStringLiteral("C"), QStringLiteral("bob's"))));
        ASSERT_TRUE(
            registry->modifyPlan(alice, QStringLiteral("B"), plan(QStringLiteral("B"), QStringLiteral("renamed"))));
        registry->setPaused(alice, true);
        registry->setGlobalSettings(bob, { { QStringLiteral("autodelete"), true } });
        // The log level takes no uid: it belongs to the whole registry.
        registry->setLogLevel(30);
    }
    auto registry = open();
    // A file the registry wrote itself is not set aside when it is opened again.
    EXPECT_TRUE(registry->movedIncompatibleFile().isEmpty());
    const QList<QVariantMap> plans = registry->plans(alice);
    ASSERT_EQ(plans.size(), 2);
    EXPECT_EQ(plans[0], plan(QStringLiteral("B"), QStringLiteral("renamed"))); // modifying keeps the order of adding
    EXPECT_EQ(plans[1], plan(QStringLiteral("A"), QStringLiteral("first")));
    EXPECT_EQ(registry->plans(bob).size(), 1);
    EXPECT_TRUE(registry->isPaused(alice));
    EXPECT_FALSE(registry->isPaused(bob));
    EXPECT_EQ(
        registry->globalSettings(bob).value_or(QVariantMap()).value(QStringLiteral("autodelete")), QVariant(true));
    // A user who never set global settings gets no value at all, not an empty map.
    EXPECT_FALSE(registry->globalSettings(alice).has_value());
    EXPECT_EQ(registry->logLevel(), 30);
}

TEST_F(OQPlanRegistryTest, UsersNeverReachEachOthersPlans)
{
    auto registry = open();
    const QString id = QStringLiteral("SHARED-ID");
    ASSERT_TRUE(registry->addPlan(alice, id, plan(id, QStringLiteral("alice's"))));

    EXPECT_FALSE(registry->plan(bob, id).has_value());
    EXPECT_TRUE(registry->plans(bob).isEmpty());
    EXPECT_FALSE(registry->modifyPlan(bob, id, plan(id, QStringLiteral("hijacked"))));
    EXPECT_FALSE(registry->removePlan(bob, id));
    // The same id is a different plan for another user, and taken for the same user.
    EXPECT_TRUE(registry->addPlan(bob, id, plan(id, QStringLiteral("bob's"))));
    // Adding an id that the same user already has returns false rather than throwing.
    EXPECT_FALSE(registry->addPlan(alice, id, plan(id, QStringLiteral("again"))));

    EXPECT_EQ(registry->plan(alice, id)->value(QStringLiteral("name")), QStringLiteral("alice's"));
    EXPECT_TRUE(registry->removePlan(bob, id));
    EXPECT_TRUE(registry->plan(alice, id).has_value());
}

TEST_F(OQPlanRegistryTest, RefusesOversizedRecordsAndKeepsWhatWasThere)
{
    auto registry = open();
    ASSERT_TRUE(registry->addPlan(alice, QStringLiteral("A"), plan(QStringLiteral("A"), QStringLiteral("small"))));
    // The name alone is maximumRecordSize characters long, so the whole record, with its other
    // fields, is over the limit and each of the three writes below must throw.
    const QString huge(int(OQPlanRegistry::maximumRecordSize), QLatin1Char('x'));
    EXPECT_THROW(registry->addPlan(alice, QStringLiteral("B"), plan(QStringLiteral("B"), huge)), OQException);
    EXPECT_THROW(registry->modifyPlan(alice, QStringLiteral("A"), plan(QStringLiteral("A"), huge)), OQException);
    EXPECT_THROW(registry->setGlobalSettings(alice, { { QStringLiteral("x"), huge } }), OQException);
    // After the three throws the one small plan is still there and unchanged, so a refused write
    // leaves nothing half done.
    ASSERT_EQ(registry->plans(alice).size(), 1);
    EXPECT_EQ(registry->plan(alice, QStringLiteral("A"))->value(QStringLiteral("name")), QStringLiteral("small"));
}

// Each user's plans must fit in one answer on the bus: a share of plans and bytes, counted per user.
TEST_F(OQPlanRegistryTest, EachUserHasAShareOfPlansAndBytes)
{
    auto registry = open();
    const auto numbered = [](qint64 n) { return QStringLiteral("P%1").arg(n); };
    // Fills alice's count exactly to maximumPlansPerUser; the next add throws, while bob, who is
    // counted separately, can still add.
    for (qint64 n = 0; n < OQPlanRegistry::maximumPlansPerUser; ++n)
        ASSERT_TRUE(registry->addPlan(alice, numbered(n), plan(numbered(n), QStringLiteral("small"))));
    EXPECT_THROW(registry->addPlan(alice, QStringLiteral("more"), plan(QStringLiteral("more"), QStringLiteral("x"))),
        OQException);
    EXPECT_TRUE(registry->addPlan(bob, QStringLiteral("more"), plan(QStringLiteral("more"), QStringLiteral("x"))));

    // Plans of nearly the largest record: the share of bytes runs out before the share of plans.
    const QString large(int(OQPlanRegistry::maximumRecordSize / 2 - 4096), QLatin1Char('n'));
    // Counts successful adds; when an add throws, the ++added is skipped. For example, if the
    // third add throws, added ends at 2.
    qint64 added = 0;
    try {
        for (; added < OQPlanRegistry::maximumPlansPerUser; ++added)
            registry->addPlan(bob, numbered(added), plan(numbered(added), large));
    } catch (const OQException&) {
    }
    EXPECT_LT(added, OQPlanRegistry::maximumPlansPerUser);
    // The +1 is the "more" plan bob added above.
    EXPECT_EQ(registry->plans(bob).size(), added + 1);
    // A change that would pass the share is refused too, and the plan stays as it was.
    EXPECT_THROW(registry->modifyPlan(bob, QStringLiteral("more"), plan(QStringLiteral("more"), large)), OQException);
    // The exact map comparison shows that the refused modify kept the old plan whole.
    EXPECT_EQ(registry->plan(bob, QStringLiteral("more")), plan(QStringLiteral("more"), QStringLiteral("x")));
}

TEST_F(OQPlanRegistryTest, UnreadableFileIsMovedAsideAndAFreshRegistryStarts)
{
    // Two rounds: text that is not a SQLite file, and a file of zero bytes.
    for (const QByteArray& content :
        { QByteArray("this is not a database, just some bytes of text.........................."), QByteArray() }) {
        SCOPED_TRACE(content.size());
        // Clearing the folder removes both the database and any file set aside in the previous
        // round.
        QDir(_dir.path()).removeRecursively();
        QDir().mkpath(_dir.path());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        auto registry = open();
        if (content.isEmpty()) {
            // An empty file is simply a new database.
            EXPECT_TRUE(registry->movedIncompatibleFile().isEmpty());
            continue;
        }
        ASSERT_FALSE(registry->movedIncompatibleFile().isEmpty());
        // The set-aside file's name begins with the incompatible() prefix; the rest of the name is
        // chosen by the registry.
        EXPECT_TRUE(registry->movedIncompatibleFile().startsWith(incompatible()));
        QFile moved(registry->movedIncompatibleFile());
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        // The file that was set aside keeps the original bytes unchanged.
        EXPECT_EQ(moved.readAll(), content);
        // The fresh database that takes the old file's place accepts writes.
        EXPECT_TRUE(registry->addPlan(alice, QStringLiteral("A"), plan(QStringLiteral("A"), QStringLiteral("new"))));
    }
}

TEST_F(OQPlanRegistryTest, RegistryOfANewerLayoutIsSetAside)
{
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        // The table makes the file a valid database, and user_version 99 marks its layout as one
        // the registry does not open.
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE future (x); PRAGMA user_version = 99;", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    auto registry = open();
    EXPECT_FALSE(registry->movedIncompatibleFile().isEmpty());
    // No plans are found, so the registry started empty instead of reading the set-aside file.
    EXPECT_TRUE(registry->plans(alice).isEmpty());
}

TEST_F(OQPlanRegistryTest, AStoredPlanThatNoLongerDecodesIsSkipped)
{
    {
        auto registry = open();
        ASSERT_TRUE(registry->addPlan(alice, QStringLiteral("A"), plan(QStringLiteral("A"), QStringLiteral("good"))));
        ASSERT_TRUE(
            registry->addPlan(alice, QStringLiteral("B"), plan(QStringLiteral("B"), QStringLiteral("to be damaged"))));
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        // Replaces B's stored record with four bytes that do not decode as a plan, while leaving
        // A's record as it was.
        ASSERT_EQ(sqlite3_exec(db, "UPDATE plans SET info = x'00010203' WHERE id = 'B'", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    auto registry = open();
    const QList<QVariantMap> plans = registry->plans(alice);
    // Only the damaged plan is dropped, from the listing and from lookup by id; A still reads
    // back.
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(plans[0].value(QStringLiteral("id")), QStringLiteral("A"));
    EXPECT_FALSE(registry->plan(alice, QStringLiteral("B")).has_value());
}

} // namespace
