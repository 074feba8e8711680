#include "OQEngineFixture.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQHashingThread.h"
#include "ostreld/engine/OQPlanStore.h"

#include <QFile>
#include <QScopeGuard>
#include <atomic>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

class OQContentHashTest : public OQEngineFixture { };

QByteArray sha256(const QByteArray& content, const unsigned char* key, std::size_t keyLength)
{
    QByteArray hash(32, Qt::Uninitialized);
    if (key) {
        HMAC(EVP_sha256(), key, int(keyLength), reinterpret_cast<const unsigned char*>(content.constData()),
            std::size_t(content.size()), reinterpret_cast<unsigned char*>(hash.data()), nullptr);
    } else {
        EVP_Digest(content.constData(), std::size_t(content.size()), reinterpret_cast<unsigned char*>(hash.data()),
            nullptr, EVP_sha256(), nullptr);
    }
    return hash;
}

// The SHA-256 of each mebibyte, then of those hashes one after the other (an HMAC when keyed).
QByteArray sha256Leaves(const QByteArray& content, const unsigned char* key, std::size_t keyLength)
{
    constexpr qsizetype leaf = 1 << 20;
    QByteArray leaves;
    for (qsizetype at = 0; at < content.size(); at += leaf)
        leaves += sha256(content.mid(at, leaf), nullptr, 0);
    return sha256(leaves, key, keyLength);
}

QByteArray blake2b(const QByteArray& content, const unsigned char* key, std::size_t keyLength)
{
    QByteArray hash(32, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), std::size_t(hash.size()),
        reinterpret_cast<const unsigned char*>(content.constData()), std::size_t(content.size()), key, keyLength);
    return hash;
}

// A store made now names its objects by SHA-256 taken by leaves (HMAC-SHA-256 of the leaves' hashes
// under the store's hash key when it is secure); a store made before, whose catalog says so, goes on
// naming them by SHA-256 or BLAKE2b of the whole content, so that what it holds keeps its names: each
// backs up, deduplicates and restores byte for byte.
TEST_F(OQContentHashTest, ObjectsAreNamedByTheHashTheStoreWasMadeWith)
{
    const QByteArray content = oqRandomBytes(3 * 1024 * 1024 + 17, 5) + QByteArray(200000, 'x');
    oqWriteFile(source() + QStringLiteral("/one.bin"), content);
    oqWriteFile(source() + QStringLiteral("/two.bin"), content);
    oqWriteFile(source() + QStringLiteral("/small.txt"), "small");
    // Two whole leaves and no empty one after them; no leaf at all.
    const QByteArray even = oqRandomBytes(2 * 1024 * 1024, 6);
    oqWriteFile(source() + QStringLiteral("/even.bin"), even);
    oqWriteFile(source() + QStringLiteral("/empty"), QByteArray());
    using Hash = QByteArray (*)(const QByteArray&, const unsigned char*, std::size_t);
    const struct {
        const char* name;
        bool secure;
        // How an empty catalog made before says its objects are named; none for a store made now.
        const char* madeWith;
        Hash expected;
    } cases[] = {
        { "plain, new", false, nullptr, sha256Leaves },
        { "secure, new", true, nullptr, sha256Leaves },
        { "plain, SHA-256", false, "UPDATE meta SET value = 'sha256' WHERE key = 'hash'", sha256 },
        { "secure, SHA-256", true, "UPDATE meta SET value = 'sha256' WHERE key = 'hash'", sha256 },
        { "plain, BLAKE2b", false, "PRAGMA user_version = 2", blake2b },
        { "secure, BLAKE2b", true, "PRAGMA user_version = 2", blake2b },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        QDir(destination()).removeRecursively();
        QDir().mkpath(destination());
        const OQBackupPlanInfo plan = this->plan(each.secure);
        if (each.madeWith) {
            OQPlanStore store(plan, true);
            {
                OQCatalog made(store.catalogPath(), true, store.keys());
            }
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(store.catalogPath()).constData(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, each.madeWith, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);

        OQPlanStore store(plan, false);
        const std::shared_ptr<const OQStoreKeys> keys = store.keys();
        OQCatalog catalog(store.catalogPath(), false, keys);
        const Hash expected = each.expected;
        const auto objectOf = [&](const char* name) {
            return catalog.entry(*catalog.nodeForPath(source() + QLatin1Char('/') + QLatin1String(name), false))
                ->head->object;
        };
        EXPECT_EQ(objectOf("one.bin"), expected(content, keys->hashKey(), keys->hashKeyLength()));
        EXPECT_EQ(objectOf("small.txt"), expected("small", keys->hashKey(), keys->hashKeyLength()));
        EXPECT_EQ(objectOf("even.bin"), expected(even, keys->hashKey(), keys->hashKeyLength()));
        EXPECT_EQ(objectOf("empty"), expected(QByteArray(), keys->hashKey(), keys->hashKeyLength()));
        EXPECT_EQ(objectOf("two.bin"), objectOf("one.bin"));

        const QString target = scratch(QStringLiteral("restored"));
        QDir(target).removeRecursively();
        OQRestorer::Order order;
        order.kind = OQRestorer::Order::Recursive;
        order.paths = { source() };
        order.toPath = target;
        EXPECT_TRUE(restore(plan, order).isEmpty());
        EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), oqTreeOf(source()));
    }
}

// Leaves handed to the hashing thread, some of them taken back by the caller when it falls behind,
// give the name one pass over the content gives: each leaf's hash lands in the content's order, also
// when a leaf the caller took is done before one handed over earlier. The caller's pace varies and
// busy threads take the cores from either side at times, so that leaves end in every order; a hash of
// the whole content, on the same thread, takes its chunks in order.
TEST_F(OQContentHashTest, ChunksHashedOnTwoThreadsNameTheContentAsOnePass)
{
    std::atomic<bool> busy = true;
    std::vector<std::thread> crowd;
    for (int i = 0; i < 3; ++i)
        crowd.emplace_back([&] {
            while (busy.load(std::memory_order_relaxed)) { }
        });
    const auto stopCrowd = qScopeGuard([&] {
        busy = false;
        for (std::thread& each : crowd)
            each.join();
    });
    constexpr qsizetype leaf = qsizetype(OQContentHash::leafSize);
    const QByteArray content = oqRandomBytes(leaf * 24, 9);
    QByteArray salt = OQStoreKeys::newSalt();
    for (const OQContentHash::Kind kind : { OQContentHash::Kind::Sha256Leaves, OQContentHash::Kind::Sha256 }) {
        for (const auto& keys : { OQStoreKeys::plain(), OQStoreKeys::fromPassword("pw", salt) }) {
            SCOPED_TRACE(testing::Message() << "hash " << int(kind) << ", secure " << keys->isSecure());
            OQContentHash onePass(keys, kind);
            onePass.begin();
            onePass.add(content.constData(), std::size_t(content.size()));
            const QByteArray expected = onePass.finish();

            OQContentHash shared(keys, kind);
            OQHashingThread hashing(shared);
            for (int round = 0; round < 2; ++round) {
                shared.begin();
                volatile unsigned spent = 0;
                for (qsizetype at = 0; at < content.size(); at += leaf) {
                    hashing.add(content.constData() + at, std::size_t(leaf));
                    for (int i = 0; i < (at / leaf % 5) * 400000; ++i)
                        spent = spent + 1;
                }
                hashing.wait();
                EXPECT_EQ(shared.finish(), expected) << "round " << round;
            }
        }
    }
}

} // namespace
