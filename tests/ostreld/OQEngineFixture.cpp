#include "OQEngineFixture.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQPasswordUtils.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQPlanStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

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
    void waitWhilePaused() override {}
    bool isPaused() override { return false; }
    void scanning(quint64) override {}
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

} // namespace

OQEngineFixture::OQEngineFixture()
{
    QDir().mkpath(source());
    QDir().mkpath(destination());
}

OQBackupPlanInfo OQEngineFixture::plan(bool secure, const QString& password) const
{
    OQBackupPlanInfo plan;
    plan.setId(QStringLiteral("PLAN-1"));
    plan.setName(QStringLiteral("Test"));
    QVariantMap device {{OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId}, {OQDeviceMountPath, destination()}};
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
    plan.setInclusionFilters({folder});
    return plan;
}

OQEngineFixture::RunReport OQEngineFixture::backup(const OQBackupPlanInfo& plan, int stopAfterFiles, bool verifyStore,
                                                   const OQUserCredentials& credentials)
{
    OQPlanStore store(plan, true);
    OQCatalog catalog(store.catalogPath(), true);
    TestObserver observer(stopAfterFiles);
    OQBackupRun run(plan, store, catalog, credentials, observer);
    RunReport report;
    report.outcome = run.run(verifyStore);
    report.failed = observer.failedPaths;
    return report;
}

QList<OQErrorInfo> OQEngineFixture::restore(const OQBackupPlanInfo& plan, const OQRestorer::Order& order)
{
    OQPlanStore store(plan, false);
    OQCatalog catalog(store.catalogPath(), false);
    OQRestorer restorer(catalog, store.keys(), store.packsFolder(), [](const QString&) {}, [] { return false; });
    return restorer.restore(order);
}

QList<double> OQEngineFixture::snapshotDates(const OQBackupPlanInfo& plan)
{
    OQPlanStore store(plan, false);
    return OQCatalog(store.catalogPath(), false).snapshotDates();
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
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        QString description;
        if (S_ISLNK(status.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            description = QStringLiteral("-> ") + QString::fromLocal8Bit(target, std::max<ssize_t>(length, 0));
        } else if (S_ISDIR(status.st_mode)) {
            description = QStringLiteral("<folder> %1").arg(status.st_mode & 07777, 0, 8);
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            description = QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()) + QStringLiteral(" %1 %2.%3")
                                                                            .arg(status.st_mode & 07777, 0, 8)
                                                                            .arg(status.st_mtim.tv_sec)
                                                                            .arg(status.st_mtim.tv_nsec);
        }
        tree[QDir(folder).relativeFilePath(path).toStdString()] = description.toStdString();
    }
    return tree;
}
