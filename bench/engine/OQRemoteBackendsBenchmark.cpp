// The remote stores' raw throughput (files put one after the other, as sealed packs are) against
// `rclone copy` of the same files to the same local SFTP and WebDAV servers; with --engine FOLDER, a
// first and an unchanged backup of FOLDER by the engine to those servers against `rclone copy` of
// FOLDER and `du`; see ../README.md.

#include "bench/support/OQBenchArguments.h"
#include "bench/support/OQSampleStatistics.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQUserCredentials.h"
#include "ostreld/engine/OQBackupRun.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQPlanStore.h"
#include "ostreld/engine/OQRemoteBackends.h"
#include "ostreld/engine/OQRemoteSettings.h"
#include "ostreld/engine/OQStoreBackends.h"
#include "support/OQTestDavServer.h"
#include "support/OQTestSftpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <curl/curl.h>
#include <functional>

namespace {

using OQSampleStatistics::median;

// One test server seen two ways: through the engine's remote store (deviceInfo plus password) and
// through rclone, whose remote name resolves to the same server via the RCLONE_CONFIG_* variables
// in rcloneEnvironment.
struct Destination {
    // Printed in each table row and built into the plan id in backUp.
    const char* name;
    // Where the server keeps what it is sent, emptied after every round.
    QString serverFolder;
    // Protocol, host, user name and folder only; backUp adds the device class, its own subfolder
    // and the password.
    QVariantMap deviceInfo;
    // Empty for SFTP, which logs in with the identity file given in the shared remote settings.
    QString password;
    // The rclone remote of the same folder, set up through the environment.
    QString rcloneRemote;
    QProcessEnvironment rcloneEnvironment;
};

// Wall time of everything inside `work`, setup included: 2,500,000,000 ns elapsed gives 2.5 s.
double secondsOf(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Waits with no timeout; stderr is merged into stdout so the fatal message shows rclone's own
// error, and any failure ends the whole benchmark rather than timing a failed copy.
void rclone(const QProcessEnvironment& environment, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("rclone"), arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("rclone failed: %s", process.readAll().constData());
}

// rclone takes passwords given through its configuration only in obscured form, so the plain
// password is passed through `rclone obscure` and its trimmed output kept.
QString obscured(const QString& password)
{
    QProcess process;
    process.start(QStringLiteral("rclone"), { QStringLiteral("obscure"), password });
    process.waitForFinished(-1);
    return QString::fromLatin1(process.readAll().trimmed());
}

// `count` files of random bytes, `megabytes` in all: packs do not compress.
QStringList makeFiles(const QString& folder, int count, int megabytes)
{
    QStringList names;
    // One buffer is reused for every file; integer division sets each file's size, so 512 MB in
    // 128 files gives 4,194,304 bytes each, and any remainder is dropped from the total.
    QByteArray bytes(qsizetype(megabytes) * 1024 * 1024 / count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        // Refilled before each file, so no two files share content; whole 32-bit words are
        // written, size / 4 of them.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        // Zero-padded to four digits, so 128 files run from pack-0000 to pack-0127 and sort in the
        // order written.
        const QString name = QStringLiteral("pack-%1").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(folder + u'/' + name);
        // An open failure or a short write aborts, so the measured set is always complete.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("Cannot write %s", qPrintable(file.fileName()));
        names.append(name);
    }
    return names;
}

// Lets a run go to its end without pause or stop and discards progress; only failures reach
// stderr.
class Quiet final : public OQBackupRun::Observer {
public:
    bool stopRequested() override { return false; }
    void waitWhilePaused() override { }
    bool isPaused() override { return false; }
    void scanning(quint64) override { }
    void transferring(const OQTransferInfo&) override { }
    void failed(const QString& path, const QString& message) override
    {
        std::fprintf(stderr, "failed %s: %s\n", qPrintable(path), qPrintable(message));
    }
};

// One run of the engine backing `source` up to the destination's folder `folder`, as the service makes it.
void backUp(const Destination& destination, const QString& source, const QString& folder)
{
    OQBackupPlanInfo plan;
    // With destination SFTP and folder run0 the id is BENCH-SFTP-run0; the unchanged backups of a
    // run pass the same folder and so reuse the id of that run's first backup.
    plan.setId(QStringLiteral("BENCH-%1-%2").arg(QLatin1String(destination.name), folder));
    plan.setName(QStringLiteral("Bench"));
    QVariantMap info = destination.deviceInfo;
    // An sftp protocol selects the FTP device class; any other protocol, here https, selects the
    // online-disk class.
    info.insert(OQDeviceClassId,
        info.value(OQDeviceDestinationProtocol) == QLatin1String("sftp") ? OQDevicesFactory::FTPDeviceClassId
                                                                         : OQDevicesFactory::OnlineDiskDeviceClassId);
    // cleanPath removes the doubled slash when the base folder is "/": WebDAV's "/" plus
    // "/engine-run0" becomes "/engine-run0".
    info.insert(OQDeviceDestinationFolder,
        QDir::cleanPath(info.value(OQDeviceDestinationFolder).toString() + QStringLiteral("/engine-") + folder));
    // Inserted even when empty, replacing whatever deviceInfo might hold under that key.
    info.insert(OQDeviceDestinationPassword, destination.password);
    plan.setDeviceInfo(info);
    auto root = std::make_shared<OQDirectoryFilter>();
    root->setInstanceId(QStringLiteral("ROOT"));
    root->setDirectory(source);
    plan.setInclusionFilters({ root });
    OQPlanStore store(plan, true);
    store.lockServer();
    OQCatalog catalog(store.catalogPath(), true);
    Quiet quiet;
    OQBackupRun run(plan, store, catalog, OQUserCredentials::ofProcess(), quiet);
    // Any outcome other than Completed aborts, so no table row includes the time of a partial
    // backup.
    if (run.run(false) != OQBackupRun::Completed)
        qFatal("The backup to %s did not complete", destination.name);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const OQBenchArguments arguments;
    // By default 512 MB in 128 files, measured over 3 runs.
    const int megabytes = arguments.count("--megabytes", 512);
    const int files = arguments.count("--files", 128);
    const int runs = arguments.count("--runs", 3);
    const QString engineFolder = arguments.value("--engine");
    // Made absolute so the engine's folder filter, rclone and du all receive the same path.
    const QString engineSource = engineFolder.isEmpty() ? QString() : QDir(engineFolder).absolutePath();
    // rclone's copy of the engine's set to the WebDAV server takes minutes: its figure can be left out.
    const bool withRclone = !arguments.has("--without-rclone");
    // libcurl must be initialised once before any other use, here before the servers and backends
    // start.
    curl_global_init(CURL_GLOBAL_ALL);

    // Removed with everything under it when main returns: test data, store state, known_hosts.
    QTemporaryDir work;
    const QString data = work.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    // Files are only generated for the raw measure; with --engine the list stays empty and that
    // part is never reached.
    const QStringList names = engineSource.isEmpty() ? makeFiles(data, files, megabytes) : QStringList();
    // Points the store backends' local folder into the temporary folder, away from any real user
    // state.
    OQStoreBackends::setLocalFolder(work.filePath(QStringLiteral("state")));

    OQTestSftpServer sftp;
    OQTestDavServer dav;
    // Either server failing aborts, printing both reasons together.
    if (!sftp.start() || !dav.start())
        qFatal("%s%s", qPrintable(sftp.reason()), qPrintable(dav.reason()));
    // The WebDAV server's CA file lets its certificate be accepted, a fresh known_hosts starts
    // empty, and the SFTP identity file is the login; setShared makes these apply to every backend
    // opened afterwards.
    OQRemoteSettings settings;
    settings.extraCaFile = dav.caFile();
    settings.knownHostsFile = work.filePath(QStringLiteral("known_hosts"));
    settings.sshIdentityFile = sftp.identityFile();
    OQRemoteSettings::setShared(settings);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString port = sftp.hostAndPort().section(u':', 1);
    // rclone reads remotes from RCLONE_CONFIG_<NAME>_<OPTION>, so these variables define the
    // remotes oqsftp: and oqdav: without any configuration file content; shell type none keeps
    // rclone from running commands on the server.
    environment.insert(QStringLiteral("RCLONE_CONFIG_OQSFTP_TYPE"), QStringLiteral("sftp"));
    environment.insert(QStringLiteral("RCLONE_CONFIG_OQSFTP_HOST"), QStringLiteral("127.0.0.1"));
    environment.insert(QStringLiteral("RCLONE_CONFIG_OQSFTP_PORT"), port);
    environment.insert(QStringLiteral("RCLONE_CONFIG_OQSFTP_USER"), sftp.userName());
    environment.insert(QStringLiteral("RCLONE_CONFIG_OQSFTP_KEY_FILE"), sftp.identityFile());
    environment.insert(QStringLiteral("RCLONE_CONFIG_OQSFTP_SHELL_TYPE"), QStringLiteral("none"));
    environment.insert(QStringLiteral("RCLONE_CONFIG_OQDAV_TYPE"), QStringLiteral("webdav"));
    environment.insert(QStringLiteral("RCLONE_CONFIG_OQDAV_URL"), QStringLiteral("https://%1/").arg(dav.hostAndPort()));
    environment.insert(QStringLiteral("RCLONE_CONFIG_OQDAV_VENDOR"), QStringLiteral("other"));
    environment.insert(QStringLiteral("RCLONE_CONFIG_OQDAV_USER"), dav.userName());
    environment.insert(QStringLiteral("RCLONE_CONFIG_OQDAV_PASS"), obscured(dav.password()));

    // The engine and rclone write into the same server folder: the SFTP root path for both, or the
    // WebDAV root ("/" and the bare oqdav: remote).
    const Destination destinations[] = {
        { "SFTP", sftp.rootPath(),
            { { OQDeviceDestinationProtocol, QStringLiteral("sftp") }, { OQDeviceDestinationHost, sftp.hostAndPort() },
                { OQDeviceDestinationUserName, sftp.userName() }, { OQDeviceDestinationFolder, sftp.rootPath() } },
            QString(), QStringLiteral("oqsftp:") + sftp.rootPath(), environment },
        { "WebDAV", dav.rootPath(),
            { { OQDeviceDestinationProtocol, QStringLiteral("https") }, { OQDeviceDestinationHost, dav.hostAndPort() },
                { OQDeviceDestinationUserName, dav.userName() }, { OQDeviceDestinationFolder, QStringLiteral("/") } },
            dav.password(), QStringLiteral("oqdav:"), environment },
    };

    // The subcommand and the trust of the WebDAV server's CA, shared by every copy; source and
    // target are appended per call.
    const QStringList rcloneCommon { QStringLiteral("copy"), QStringLiteral("--config"),
        work.filePath(QStringLiteral("rclone.conf")), QStringLiteral("--ca-cert"), dav.caFile() };
    // Engine mode prints its own table and returns, so the raw measure below runs only without
    // --engine.
    if (!engineSource.isEmpty()) {
        std::printf("%s, %d runs; median wall time\n\n", qPrintable(engineSource), runs);
        std::printf("| server | engine, first backup | rclone copy | engine vs rclone | engine, unchanged | du -s "
                    "--apparent-size | unchanged vs du |\n");
        std::printf("|---|---|---|---|---|---|---|\n");
        for (const Destination& destination : destinations) {
            QList<double> first;
            QList<double> copy;
            QList<double> unchanged;
            QList<double> du;
            // A fresh folder per run keeps each first backup and copy from finding an earlier
            // run's files.
            for (int run = 0; run < runs; ++run) {
                const QString folder = QStringLiteral("run%1").arg(run);
                first.append(secondsOf([&] { backUp(destination, engineSource, folder); }));
                if (withRclone) {
                    copy.append(secondsOf([&] {
                        rclone(destination.rcloneEnvironment,
                            rcloneCommon
                                + QStringList {
                                    engineSource, destination.rcloneRemote + QStringLiteral("/rclone-") + folder });
                    }));
                }
                // Short and noisy on a shared machine: five of each, alternately.
                for (int again = 0; again < 5; ++again) {
                    // Into the round's own folder, which its first backup has just filled; five
                    // per run gives 15 samples at the default 3 runs.
                    unchanged.append(secondsOf([&] { backUp(destination, engineSource, folder); }));
                    du.append(secondsOf([&] {
                        QProcess process;
                        process.start(QStringLiteral("du"),
                            { QStringLiteral("-s"), QStringLiteral("--apparent-size"), engineSource });
                        process.waitForFinished(-1);
                    }));
                }
            }
            // Without rclone the cell and its ratio print as nan rather than a figure.
            const double rcloneCopy = withRclone ? median(copy) : std::nan("");
            std::printf("| %s | %.2f s | %.2f s | %.2f x | %.2f s | %.2f s | %.2f x |\n", destination.name,
                median(first), rcloneCopy, median(first) / rcloneCopy, median(unchanged), median(du),
                median(unchanged) / median(du));
            std::fflush(stdout);
        }
        return 0;
    }

    std::printf("%d files, %d MB in all, %d runs; median wall time\n\n", files, megabytes, runs);
    std::printf(
        "| server | store, 1 connection | rclone --transfers 1 | rclone (4 transfers) | store vs rclone 1 / 4 |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Destination& destination : destinations) {
        QList<double> store;
        QList<double> rcloneOne;
        QList<double> rcloneFour;
        // Separate run folders, and separate one/ and four/ trees for rclone, mean every measure
        // writes into empty folders.
        for (int run = 0; run < runs; ++run) {
            const QString folder = QStringLiteral("run%1").arg(run);
            // Includes opening the backend and making the folder; the files then go one after
            // another over that single backend.
            store.append(secondsOf([&] {
                const auto backend = OQRemoteBackends::open(destination.deviceInfo, destination.password);
                backend->makeFolder(QStringLiteral("store/") + folder);
                for (const QString& name : names)
                    backend->putFile(QStringLiteral("store/%1/%2").arg(folder, name), data + u'/' + name);
            }));
            const QStringList common = rcloneCommon + QStringList { data };
            // A single transfer, matching the store's one-at-a-time puts.
            rcloneOne.append(secondsOf([&] {
                rclone(destination.rcloneEnvironment,
                    common
                        + QStringList { destination.rcloneRemote + QStringLiteral("/one/") + folder,
                            QStringLiteral("--transfers"), QStringLiteral("1") });
            }));
            // rclone's default of 4 parallel transfers, the figure the header names.
            rcloneFour.append(secondsOf([&] {
                rclone(destination.rcloneEnvironment,
                    common + QStringList { destination.rcloneRemote + QStringLiteral("/four/") + folder });
            }));
        }
        // A ratio above 1 means the store took longer than rclone.
        std::printf("| %s | %.2f s | %.2f s | %.2f s | %.2f x / %.2f x |\n", destination.name, median(store),
            median(rcloneOne), median(rcloneFour), median(store) / median(rcloneOne),
            median(store) / median(rcloneFour));
        std::fflush(stdout);
    }
    return 0;
}
