#include "OQEngineFixture.h"
#include "kit/core/OQKitKeys.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQFileEncoder.h"
#include "ostreld/engine/OQPackFiles.h"
#include "ostreld/engine/OQPlanStore.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoringPipeline.h"
#include "ostreld/engine/OQThreadIdentity.h"
#include "platform/OQException.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <numeric>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Incompressible bytes, quickly.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

// An observer whose answers the test writes.
class ScriptedObserver final : public OQBackupRun::Observer {
public:
    std::function<void(const OQTransferInfo&)> onTransfer;
    std::function<bool()> paused;
    std::function<void()> whilePaused;
    QStringList failedPaths;

    bool stopRequested() override { return false; }
    void waitWhilePaused() override
    {
        if (whilePaused)
            whilePaused();
    }
    bool isPaused() override { return paused && paused(); }
    void scanning(quint64) override { }
    void transferring(const OQTransferInfo& transfer) override
    {
        if (onTransfer)
            onTransfer(transfer);
    }
    void failed(const QString& path, const QString&) override { failedPaths.append(path); }
};

class OQBackupPipelineTest : public OQEngineFixture {
protected:
    OQBackupRun::Outcome runWith(const OQBackupPlanInfo& plan, ScriptedObserver& observer)
    {
        OQPlanStore store(plan, true);
        OQCatalog catalog(store.catalogPath(), true, store.keys());
        OQBackupRun run(plan, store, catalog, OQUserCredentials::ofProcess(), observer);
        return run.run(false);
    }

    static OQBackupPlanInfo storedIn(OQBackupPlanInfo plan, const QString& destination)
    {
        QVariantMap device = plan.deviceInfo();
        device.insert(OQDeviceMountPath, destination);
        plan.setDeviceInfo(device);
        return plan;
    }

    static QString packsFolder(const OQBackupPlanInfo& plan) { return OQPlanStore(plan, false).packsFolder(); }

    // The packs on disk under their own names, with their total size.
    static QSet<QString> packsOnDisk(const OQBackupPlanInfo& plan, qint64* bytes = nullptr)
    {
        QSet<QString> packs;
        QDirIterator it(packsFolder(plan), { QStringLiteral("*.pack") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo pack(it.next());
            packs.insert(pack.completeBaseName());
            if (bytes)
                *bytes += pack.size();
        }
        return packs;
    }

    // The packs the committed catalog names, with the objects' count and total length.
    static QSet<QString> namedPacks(const OQBackupPlanInfo& plan, int* objects = nullptr, qint64* bytes = nullptr)
    {
        OQPlanStore store(plan, false);
        OQCatalog catalog(store.catalogPath(), false, store.keys());
        QSet<QString> packs;
        catalog.forEachObject([&](const QByteArray&, const OQObjectLocation& location) {
            packs.insert(location.pack);
            if (objects)
                ++*objects;
            if (bytes)
                *bytes += location.length;
            return true;
        });
        return packs;
    }

    void expectRestores(const OQBackupPlanInfo& plan, const QString& target)
    {
        OQRestorer::Order order;
        order.kind = OQRestorer::Order::Recursive;
        order.paths = { source() };
        order.toPath = scratch(target);
        EXPECT_TRUE(restore(plan, order).isEmpty());
        EXPECT_EQ(oqTreeOf(scratch(target) + QStringLiteral("/src")), oqTreeOf(source()));
    }

    // Everything a folder holds at this moment; files that vanish meanwhile are left out.
    static void copyTree(const QString& from, const QString& to)
    {
        QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString copy = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
            if (it.fileInfo().isDir())
                QDir().mkpath(copy);
            else
                QFile::copy(path, copy);
        }
    }
};

class OQBackupPipelineStoreTest : public OQBackupPipelineTest, public ::testing::WithParamInterface<bool> { };

// Contents repeated across files and folders, of every size the pipeline treats apart (in memory
// in one chunk or several, streamed to a pack of their own, compressible, empty), are each stored
// once, in one run and in the next, and every byte in the packs belongs to an object.
TEST_P(OQBackupPipelineStoreTest, SameContentIsStoredOnce)
{
    const qsizetype streamed = OQFileEncoder::largestObjectInMemory + 700000;
    QList<QByteArray> contents;
    for (int i = 0; i < 6; ++i)
        contents.append(noise(20000 + 7000 * i, quint32(i)));
    contents.append(QByteArray("compressible text ").repeated(20000));
    contents.append(noise(2500000, 10));
    contents.append(noise(streamed, 11));
    contents.append(QByteArray("large but compressible ").repeated(200000));
    contents.append(QByteArray());
    for (int copy = 0; copy < 3; ++copy) {
        for (qsizetype i = 0; i < contents.size(); ++i)
            oqWriteFile(source() + QStringLiteral("/d%1/f%2").arg(copy).arg(i), contents[i]);
    }
    const OQBackupPlanInfo plan = this->plan(GetParam());
    EXPECT_EQ(backup(plan).outcome, OQBackupRun::Completed);

    int objects = 0;
    qint64 objectBytes = 0;
    const QSet<QString> named = namedPacks(plan, &objects, &objectBytes);
    qint64 packBytes = 0;
    EXPECT_EQ(packsOnDisk(plan, &packBytes), named);
    EXPECT_EQ(objects, contents.size());
    EXPECT_EQ(packBytes, objectBytes);
    expectRestores(plan, QStringLiteral("first"));

    // Copies of what is stored already, in a later run.
    oqWriteFile(source() + QStringLiteral("/later/small"), contents[3]);
    oqWriteFile(source() + QStringLiteral("/later/streamed"), contents[8]);
    EXPECT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    int objectsAfter = 0;
    qint64 packBytesAfter = 0;
    namedPacks(plan, &objectsAfter);
    packsOnDisk(plan, &packBytesAfter);
    EXPECT_EQ(objectsAfter, objects);
    EXPECT_EQ(packBytesAfter, packBytes);
    expectRestores(plan, QStringLiteral("second"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndSecure, OQBackupPipelineStoreTest, ::testing::Bool());

// A file changed in place keeps its size, so the run hashes it before deciding to store it again;
// one only touched keeps its object. Both snapshots come back as they were.
TEST_F(OQBackupPipelineTest, FilesOfTheSameSizeAreStoredWhenTheirContentChanged)
{
    const qsizetype streamed = OQFileEncoder::largestObjectInMemory + 300000;
    const QStringList names { QStringLiteral("small-changed"), QStringLiteral("small-touched"),
        QStringLiteral("large-changed"), QStringLiteral("large-touched") };
    for (qsizetype i = 0; i < names.size(); ++i)
        oqWriteFile(source() + QLatin1Char('/') + names[i], noise(i < 2 ? 90000 : streamed, quint32(i)));
    const OQBackupPlanInfo plan = this->plan();
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    const std::map<std::string, std::string> first = oqTreeOf(source());

    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = source() + QLatin1Char('/') + names[i];
        if (names[i].endsWith(QLatin1String("changed"))) {
            QByteArray content = noise(i < 2 ? 90000 : streamed, quint32(i));
            content[content.size() / 2] = char(content[content.size() / 2] ^ 1);
            oqWriteFile(path, content);
        } else {
            const timespec times[2] { { 0, UTIME_OMIT }, { 1700000000, 5 } };
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
    }
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    int objects = 0;
    namedPacks(plan, &objects);
    EXPECT_EQ(objects, 6);

    const QList<double> dates = snapshotDates(plan);
    ASSERT_EQ(dates.size(), 2);
    const std::map<std::string, std::string> expected[] { first, oqTreeOf(source()) };
    for (qsizetype i = 0; i < dates.size(); ++i) {
        SCOPED_TRACE(i);
        OQRestorer::Order order;
        order.kind = OQRestorer::Order::Recursive;
        order.paths = { source() };
        order.toPath = scratch(QStringLiteral("at%1").arg(i));
        order.snapshotDate = dates[i];
        EXPECT_TRUE(restore(plan, order).isEmpty());
        EXPECT_EQ(oqTreeOf(order.toPath + QStringLiteral("/src")), expected[i]);
    }
}

// Before a pause waits, every file it reported stored is in the committed catalog, and nothing is
// left half written; after it the run goes on to the end.
TEST_F(OQBackupPipelineTest, APauseKeepsWhatWasStoredBeforeItWaits)
{
    // More than the run hands out at once.
    constexpr int files = 80;
    for (int i = 0; i < files; ++i)
        oqWriteFile(source() + QStringLiteral("/f%1").arg(i), noise(1000000 + 1000 * i, quint32(i)));
    const OQBackupPlanInfo plan = this->plan();
    ScriptedObserver observer;
    quint64 reported = 0;
    int pauses = 0;
    observer.onTransfer = [&](const OQTransferInfo& transfer) { reported = transfer.transferredFilesCount(); };
    observer.paused = [&] { return pauses == 0 && reported >= 10; };
    observer.whilePaused = [&] {
        ++pauses;
        OQPlanStore store(plan, false);
        OQCatalog catalog(store.catalogPath(), false, store.keys());
        EXPECT_EQ(catalog.storedTotals().first, reported);
        EXPECT_LT(reported, quint64(files));
        QDirIterator temporary(
            store.packsFolder(), { QStringLiteral("*.tmp") }, QDir::Files, QDirIterator::Subdirectories);
        EXPECT_FALSE(temporary.hasNext());
    };
    EXPECT_EQ(runWith(plan, observer), OQBackupRun::Completed);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(reported, quint64(files));
    expectRestores(plan, QStringLiteral("out"));
}

// A destination that fails while packs are written, whether by the thread that writes the shared
// pack (small files) or by a worker streaming a large file, ends the run with the destination's
// error, and the next run stores everything.
TEST_F(OQBackupPipelineTest, DestinationFailuresComeOutOfTheRun)
{
    const struct {
        const char* name;
        qsizetype size;
        int count;
    } cases[] {
        { "small files", 30000, 20 },
        { "a streamed file", OQFileEncoder::largestObjectInMemory + 100000, 1 },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        QDir(source()).removeRecursively();
        QDir(destination()).removeRecursively();
        for (int i = 0; i < each.count; ++i)
            oqWriteFile(source() + QStringLiteral("/f%1").arg(i), noise(each.size, quint32(i)));
        QDir().mkpath(destination());
        const OQBackupPlanInfo plan = this->plan();
        // Where every pack's folder would go stands a file.
        const QString packs = OQPlanStore(plan, true).packsFolder();
        QDir().mkpath(packs);
        for (int i = 0; i < 256; ++i)
            oqWriteFile(packs + QStringLiteral("/%1").arg(i, 2, 16, QLatin1Char('0')), {});

        ScriptedObserver observer;
        try {
            runWith(plan, observer);
            ADD_FAILURE() << "the run did not fail";
        } catch (const OQException& exception) {
            EXPECT_EQ(exception.name(), OQStoreErrors::DestinationError) << exception.reason().toStdString();
        }

        for (int i = 0; i < 256; ++i)
            QFile::remove(packs + QStringLiteral("/%1").arg(i, 2, 16, QLatin1Char('0')));
        EXPECT_EQ(runWith(plan, observer), OQBackupRun::Completed);
        expectRestores(plan, QStringLiteral("out-%1").arg(each.count));
    }
}

// The destination as a crash would leave it: packs sealed whose catalog rows were never committed.
// The next run removes exactly those, keeps every pack the catalog names, and ends with a store
// that restores and checks out.
TEST_F(OQBackupPipelineTest, PacksAnInterruptedRunLeftUnnamedAreRemoved)
{
    // Files of a folder go before its sub-folders: the large ones, each sealed in a pack of its
    // own, come first, and the small ones give the observer many looks while their rows wait.
    for (int i = 0; i < 4; ++i)
        oqWriteFile(source() + QStringLiteral("/large%1").arg(i),
            noise(OQFileEncoder::largestObjectInMemory + 1000 * (i + 1), quint32(i)));
    for (int i = 0; i < 80; ++i)
        oqWriteFile(source() + QStringLiteral("/small/f%1").arg(i), noise(20000, quint32(100 + i)));
    const OQBackupPlanInfo plan = this->plan();
    const OQBackupPlanInfo crashed = storedIn(plan, scratch(QStringLiteral("crashed")));
    QSet<QString> namedAtCrash;
    QSet<QString> unnamedAtCrash;
    ScriptedObserver observer;
    observer.onTransfer = [&](const OQTransferInfo&) {
        const QSet<QString> named = namedPacks(plan);
        const QSet<QString> onDisk = packsOnDisk(plan);
        // Never the other way round: the catalog names only packs already sealed.
        EXPECT_TRUE(onDisk.contains(named));
        const QSet<QString> unnamed = onDisk - named;
        if (!unnamedAtCrash.isEmpty() || unnamed.isEmpty())
            return;
        copyTree(destination(), scratch(QStringLiteral("crashed")));
        namedAtCrash = named;
        unnamedAtCrash = unnamed;
    };
    ASSERT_EQ(runWith(plan, observer), OQBackupRun::Completed);
    ASSERT_FALSE(unnamedAtCrash.isEmpty()) << "no pack was ever seen sealed and unnamed";
    ASSERT_TRUE(packsOnDisk(crashed).contains(unnamedAtCrash));

    EXPECT_EQ(backup(crashed).outcome, OQBackupRun::Completed);
    const QSet<QString> onDisk = packsOnDisk(crashed);
    EXPECT_EQ(onDisk, namedPacks(crashed));
    EXPECT_TRUE(onDisk.contains(namedAtCrash));
    EXPECT_FALSE(onDisk.intersects(unnamedAtCrash));
    expectRestores(crashed, QStringLiteral("out"));
    EXPECT_TRUE(backup(crashed, -1, true).failed.isEmpty());
}

// What took a listed file's place by the time it is read is passed over, a pipe included: opening
// one for reading would wait for a writer forever.
TEST_F(OQBackupPipelineTest, OnlyPlainFilesAreRead)
{
    oqWriteFile(source() + QStringLiteral("/plain"), "content");
    ASSERT_EQ(::mkfifo(QFile::encodeName(source() + QStringLiteral("/pipe")).constData(), 0600), 0);
    QDir().mkpath(source() + QStringLiteral("/folder"));
    const struct {
        const char* name;
        OQFileEncoder::Outcome::Kind kind;
    } cases[] {
        { "plain", OQFileEncoder::Outcome::Encoded },
        { "pipe", OQFileEncoder::Outcome::Gone },
        { "folder", OQFileEncoder::Outcome::Gone },
        { "missing", OQFileEncoder::Outcome::Gone },
    };
    const std::atomic<bool> stop(false);
    OQFileEncoder encoder(OQStoreKeys::plain(), scratch(QStringLiteral("packs")), stop);
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        OQFileEncoder::Job job;
        job.path = source() + QLatin1Char('/') + QLatin1String(each.name);
        std::atomic<qint64> done(0);
        std::atomic<quint64> read(0);
        const OQFileEncoder::Outcome outcome = encoder.encode(job, done, read);
        EXPECT_EQ(outcome.kind, each.kind);
        EXPECT_EQ(outcome.contentSize, each.kind == OQFileEncoder::Outcome::Encoded ? 7 : 0);
    }
}

// The workers reach the files as the thread that runs the backup does: a service acting for a user
// reads only what that user may read, even where the listing let a file through.
TEST_F(OQBackupPipelineTest, WorkersReadAsTheRunsThread)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user takes the superuser";
    ASSERT_EQ(::chmod(QFile::encodeName(_folder.path()).constData(), 0755), 0);
    oqWriteFile(source() + QStringLiteral("/public"), "public", 0644);
    oqWriteFile(source() + QStringLiteral("/private"), "private", 0600);
    std::vector<OQStoringPipeline::Outcome> outcomes;
    std::thread([&] {
        const OQThreadIdentity identity(OQUserCredentials(::getuid() + 12345, ::getgid() + 12345));
        std::atomic<quint64> read(0);
        OQStoringPipeline pipeline(OQStoreKeys::plain(), scratch(QStringLiteral("packs")), read);
        pipeline.submit({ 0, source() + QStringLiteral("/public"), {}, -1 }, 6);
        pipeline.submit({ 1, source() + QStringLiteral("/private"), {}, -1 }, 7);
        while (!pipeline.idle()) {
            for (OQStoringPipeline::Outcome& outcome : pipeline.wait(std::chrono::milliseconds(100)).outcomes)
                outcomes.push_back(std::move(outcome));
        }
    }).join();
    ASSERT_EQ(outcomes.size(), 2u);
    std::sort(outcomes.begin(), outcomes.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(outcomes[0].kind, OQStoringPipeline::Outcome::Encoded);
    EXPECT_EQ(outcomes[1].kind, OQStoringPipeline::Outcome::Failed);
}

// What is appended comes back from the sealed pack byte for byte, whatever the pieces and however
// they fall on blocks and on the write buffer; a pack never sealed, or sealed empty, leaves nothing.
TEST_F(OQBackupPipelineTest, APackHoldsExactlyWhatWasAppended)
{
    constexpr qsizetype block = qsizetype(OQPackWriter::blockSize);
    constexpr qsizetype buffer = qsizetype(OQPackWriter::bufferSize);
    const QList<QList<qsizetype>> cases {
        { 1 },
        { block },
        { block - 1, 1, block + 1 },
        { buffer - 1, 2, 5 },
        { buffer },
        { 3, 2 * buffer + 123, block },
    };
    const QString folder = scratch(QStringLiteral("packs"));
    quint32 seed = 1;
    for (const QList<qsizetype>& pieces : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<qsizetype>(pieces.cbegin(), pieces.cend())));
        QList<QByteArray> objects;
        QString name;
        {
            OQPackWriter writer(folder);
            name = writer.name();
            for (const qsizetype size : pieces) {
                objects.append(noise(size, seed++));
                writer.append(objects.constLast());
            }
            writer.seal();
        }
        const QString path = OQPackReader::pathOf(folder, name);
        EXPECT_EQ(QFileInfo(path).size(), std::accumulate(pieces.cbegin(), pieces.cend(), qsizetype(0)));
        OQPackReader reader(folder);
        qint64 offset = 0;
        for (const QByteArray& object : std::as_const(objects)) {
            QByteArray read(object.size(), Qt::Uninitialized);
            ASSERT_TRUE(reader.open(name, offset, object.size()));
            ASSERT_TRUE(reader.read(read.data(), std::size_t(read.size())));
            EXPECT_EQ(read, object);
            offset += object.size();
        }
    }
    {
        OQPackWriter unsealed(folder);
        unsealed.append(noise(100, 0));
        OQPackWriter empty(folder);
        empty.seal();
    }
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    qsizetype files = 0;
    for (; it.hasNext(); it.next())
        ++files;
    EXPECT_EQ(files, cases.size());
}

// Offsets and lengths come from a catalog whoever may write the destination can edit: a location
// that runs past the pack's end is refused, never computed with an overflow.
TEST_F(OQBackupPipelineTest, APackReaderRefusesLocationsBeyondAnyFile)
{
    const QString folder = scratch(QStringLiteral("packs"));
    OQPackWriter writer(folder);
    const QString name = writer.name();
    writer.append(noise(100, 1));
    writer.seal();
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    const QList<std::pair<qint64, qint64>> locations {
        { largest - 10, 100 },
        { 1, largest },
        { largest, largest },
        { 50, 100 },
        { 101, 0 },
    };
    for (const auto& [offset, length] : locations) {
        SCOPED_TRACE(::testing::PrintToString(std::pair(offset, length)));
        OQPackReader reader(folder);
        char byte = 0;
        EXPECT_FALSE(reader.open(name, offset, length));
        EXPECT_FALSE(reader.read(&byte, 1));
    }
}

} // namespace
