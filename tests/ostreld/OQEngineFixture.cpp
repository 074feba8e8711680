/*
 * Implements the engine test fixture: a temporary folder holding src and dst, a plan from one to
 * the other, and helpers that back up, restore and list snapshot dates. Each helper builds its own
 * OQPlanStore and OQCatalog and drops them on return, so each later call reads what earlier runs
 * wrote. Backup opens the store with true and calls lockServer before opening the catalog with the
 * store's keys; restore and snapshotDates pass false. A TestObserver takes the place of the
 * service's progress reports, collects failed paths and can stop a run after a given number of
 * stored files.
 */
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
    // A negative limit never stops the run; with a limit of 3 it stops once a finished transfer
    // reports 3 or more files.
    bool stopRequested() override { return _stopAfterFiles >= 0 && _files >= _stopAfterFiles; }
    void waitWhilePaused() override { }
    bool isPaused() override { return false; }
    void scanning(quint64) override { }
    void transferring(const OQTransferInfo& transfer) override
    {
        // The count is taken only from a transfer that is complete and not empty, using its own
        // file total; a zero-byte transfer leaves the count unchanged.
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

OQEngineFixture::~OQEngineFixture()
{
    oqRemoveTree(QFile::encodeName(_folder.path()));
}

OQBackupPlanInfo OQEngineFixture::plan(bool secure, const QString& password) const
{
    OQBackupPlanInfo plan;
    plan.setId(QStringLiteral("PLAN-1"));
    plan.setName(QStringLiteral("Test"));
    QVariantMap device { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId },
        { OQDeviceMountPath, destination() } };
    // passwordWithPlainText builds bytes from the text and hashPassword hashes them in place, so
    // the plan carries the hashed form rather than the plain password.
    if (secure) {
        device.insert(OQDeviceIsSecure, true);
        QByteArray hashed = OQPasswordUtils::passwordWithPlainText(password);
        OQPasswordUtils::hashPassword(hashed);
        plan.setPassword(hashed);
    }
    plan.setDeviceInfo(device);
    // The source folder is the plan's only inclusion, with a fresh instance id each time a plan is
    // built.
    auto folder = std::make_shared<OQDirectoryFilter>();
    folder->setInstanceId(OQKitStrings::generateGUID());
    folder->setDirectory(source());
    plan.setInclusionFilters({ folder });
    return plan;
}

OQEngineFixture::RunReport OQEngineFixture::backup(
    const OQBackupPlanInfo& plan, int stopAfterFiles, bool verifyStore, const OQUserCredentials& credentials)
{
    // The second argument is true here and false in restore and snapshotDates; the server lock is
    // taken before the catalog is opened on the store's catalog path.
    OQPlanStore store(plan, true);
    store.lockServer();
    OQCatalog catalog(store.catalogPath(), true, store.keys());
    TestObserver observer(stopAfterFiles);
    OQBackupRun run(plan, store, catalog, credentials, observer);
    RunReport report;
    // run returns the outcome, and the failed paths are those the observer was told of during this
    // run.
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
        // Opening the catalog with the store's keys can throw OQException; that case becomes a
        // failure for every requested path rather than an exception.
        catalog = std::make_unique<OQCatalog>(store.catalogPath(), false, store.keys());
    } catch (const OQException&) {
        // As the service answers when the catalog cannot be read: every path failed.
        QList<OQErrorInfo> failed;
        // One error per requested path, carrying only its path: an order of two paths gives two
        // errors.
        for (const QString& path : order.paths) {
            OQErrorInfo error;
            error.setFilePath(path);
            failed.append(error);
        }
        return failed;
    }
    // The progress callback appends to `announced` only when a list was given; the last callback
    // always answers false.
    OQRestorer restorer(
        *catalog, store.keys(), store.packReader(),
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
    // A temporary catalog opened read-only with the store's keys, asked only for its snapshot
    // dates.
    return OQCatalog(store.catalogPath(), false, store.keys()).snapshotDates();
}
