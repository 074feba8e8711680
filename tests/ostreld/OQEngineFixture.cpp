#include "OQEngineFixture.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQPasswordUtils.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQPlanStore.h"
#include "platform/OQException.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TestObserver final : public OQBackupRun::Observer {
public:
    explicit TestObserver(int stopAfterFiles)
        : _stopAfterFiles(stopAfterFiles)
    {
    }
    bool stopRequested() override { return _stopAfterFiles >= 0 && _files >= _stopAfterFiles; }
    void waitWhilePaused() override { }
    bool isPaused() override { return false; }
    void scanning(quint64) override { }
    void transferring(const OQTransferInfo& transfer) override
    {
        if (transfer.totalBytes() == transfer.transferredBytes() && transfer.transferredBytes() > 0)
            _files = int(transfer.transferredFilesCount());
    }
    void failed(const QString& path, const QString&) override { failedPaths.append(path); }

    QStringList failedPaths;

private:
    int _stopAfterFiles;
    int _files = 0;
};

std::string contentHash(const QByteArray& path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    for (ssize_t n = 0; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        hash.addData(QByteArrayView(buffer, n));
    if (fd >= 0)
        ::close(fd);
    return hash.result().toHex().toStdString();
}

// Names are the file system's bytes, so that two names differing only in bytes that are not
// UTF-8 stay two entries.
void describeFolder(const QByteArray& folder, const std::string& relative, std::map<std::string, std::string>& tree)
{
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return;
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + item->d_name;
        const std::string key = relative.empty() ? name : relative + '/' + name;
        struct stat status { };
        ::lstat(path.constData(), &status);
        if (S_ISLNK(status.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(path.constData(), target, sizeof target);
            tree[key] = "-> " + std::string(target, std::size_t(std::max<ssize_t>(length, 0)));
        } else if (S_ISDIR(status.st_mode)) {
            tree[key] = QStringLiteral("<folder> %1").arg(status.st_mode & 07777, 0, 8).toStdString();
            describeFolder(path, key, tree);
        } else {
            tree[key] = contentHash(path)
                + QStringLiteral(" %1 %2.%3")
                      .arg(status.st_mode & 07777, 0, 8)
                      .arg(status.st_mtim.tv_sec)
                      .arg(status.st_mtim.tv_nsec)
                      .toStdString();
        }
    }
    ::closedir(listing);
}

} // namespace

OQEngineFixture::OQEngineFixture()
{
    QDir().mkpath(source());
    QDir().mkpath(destination());
}

OQEngineFixture::~OQEngineFixture()
{
    removeTree(QFile::encodeName(_folder.path()));
}

void OQEngineFixture::removeTree(const QByteArray& path)
{
    ::nftw(
        path.constData(), [](const char* entry, const struct stat*, int, FTW*) { return ::remove(entry); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

OQBackupPlanInfo OQEngineFixture::plan(bool secure, const QString& password) const
{
    OQBackupPlanInfo plan;
    plan.setId(QStringLiteral("PLAN-1"));
    plan.setName(QStringLiteral("Test"));
    QVariantMap device { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId },
        { OQDeviceMountPath, destination() } };
    if (secure) {
        device.insert(OQDeviceIsSecure, true);
        QByteArray hashed = OQPasswordUtils::passwordWithPlainText(password);
        OQPasswordUtils::hashPassword(hashed);
        plan.setPassword(hashed);
    }
    plan.setDeviceInfo(device);
    auto folder = std::make_shared<OQDirectoryFilter>();
    folder->setInstanceId(OQKitStrings::generateGUID());
    folder->setDirectory(source());
    plan.setInclusionFilters({ folder });
    return plan;
}

OQEngineFixture::RunReport OQEngineFixture::backup(
    const OQBackupPlanInfo& plan, int stopAfterFiles, bool verifyStore, const OQUserCredentials& credentials)
{
    OQPlanStore store(plan, true);
    OQCatalog catalog(store.catalogPath(), true, store.keys());
    TestObserver observer(stopAfterFiles);
    OQBackupRun run(plan, store, catalog, credentials, observer);
    RunReport report;
    report.outcome = run.run(verifyStore);
    report.failed = observer.failedPaths;
    return report;
}

QList<OQErrorInfo> OQEngineFixture::restore(
    const OQBackupPlanInfo& plan, const OQRestorer::Order& order, QStringList* announced)
{
    OQPlanStore store(plan, false);
    std::unique_ptr<OQCatalog> catalog;
    try {
        catalog = std::make_unique<OQCatalog>(store.catalogPath(), false, store.keys());
    } catch (const OQException&) {
        // As the service answers when the catalog cannot be read: every path failed.
        QList<OQErrorInfo> failed;
        for (const QString& path : order.paths) {
            OQErrorInfo error;
            error.setFilePath(path);
            failed.append(error);
        }
        return failed;
    }
    OQRestorer restorer(
        *catalog, store.keys(), store.packsFolder(),
        [announced](const QString& path) {
            if (announced)
                announced->append(path);
        },
        [] { return false; });
    return restorer.restore(order);
}

QList<double> OQEngineFixture::snapshotDates(const OQBackupPlanInfo& plan)
{
    OQPlanStore store(plan, false);
    return OQCatalog(store.catalogPath(), false, store.keys()).snapshotDates();
}

void OQEngineFixture::writeFile(const QString& path, const QByteArray& content, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

QByteArray OQEngineFixture::randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

std::map<std::string, std::string> OQEngineFixture::treeOf(const QString& folder)
{
    std::map<std::string, std::string> tree;
    describeFolder(OQFileNameCodec::encodeName(folder), std::string(), tree);
    return tree;
}
