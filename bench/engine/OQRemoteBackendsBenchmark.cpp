// The remote stores' raw throughput (files put one after the other, as sealed packs are) against
// `rclone copy` of the same files to the same local SFTP and WebDAV servers; see ../README.md.

#include "kit/core/OQKitKeys.h"
#include "ostreld/engine/OQRemoteBackends.h"
#include "ostreld/engine/OQRemoteSettings.h"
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
#include <cstdio>
#include <curl/curl.h>
#include <functional>

namespace {

struct Destination {
    const char* name;
    // Where the server keeps what it is sent, emptied after every round.
    QString serverFolder;
    QVariantMap deviceInfo;
    QString password;
    // The rclone remote of the same folder, set up through the environment.
    QString rcloneRemote;
    QProcessEnvironment rcloneEnvironment;
};

double secondsOf(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

void rclone(const QProcessEnvironment& environment, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("rclone"), arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("rclone failed: %s", process.readAll().constData());
}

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
    QByteArray bytes(qsizetype(megabytes) * 1024 * 1024 / count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        const QString name = QStringLiteral("pack-%1").arg(i, 4, 10, QLatin1Char('0'));
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("Cannot write %s", qPrintable(file.fileName()));
        names.append(name);
    }
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const auto value = [&](const char* option, int fallback) {
        const qsizetype at = arguments.indexOf(QLatin1String(option));
        return at >= 0 ? arguments.value(at + 1).toInt() : fallback;
    };
    const int megabytes = value("--megabytes", 512);
    const int files = value("--files", 128);
    const int runs = value("--runs", 3);
    curl_global_init(CURL_GLOBAL_ALL);

    QTemporaryDir work;
    const QString data = work.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    const QStringList names = makeFiles(data, files, megabytes);

    OQTestSftpServer sftp;
    OQTestDavServer dav;
    if (!sftp.start() || !dav.start())
        qFatal("%s%s", qPrintable(sftp.reason()), qPrintable(dav.reason()));
    OQRemoteSettings settings;
    settings.extraCaFile = dav.caFile();
    settings.knownHostsFile = work.filePath(QStringLiteral("known_hosts"));
    settings.sshIdentityFile = sftp.identityFile();
    OQRemoteSettings::setShared(settings);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString port = sftp.hostAndPort().section(u':', 1);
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

    const Destination destinations[] = {
        { "SFTP", sftp.storePath(),
            { { OQDeviceDestinationProtocol, QStringLiteral("sftp") }, { OQDeviceDestinationHost, sftp.hostAndPort() },
                { OQDeviceDestinationUserName, sftp.userName() }, { OQDeviceDestinationFolder, sftp.storePath() } },
            QString(), QStringLiteral("oqsftp:") + sftp.storePath(), environment },
        { "WebDAV", dav.rootPath(),
            { { OQDeviceDestinationProtocol, QStringLiteral("https") }, { OQDeviceDestinationHost, dav.hostAndPort() },
                { OQDeviceDestinationUserName, dav.userName() }, { OQDeviceDestinationFolder, QStringLiteral("/") } },
            dav.password(), QStringLiteral("oqdav:"), environment },
    };

    std::printf("%d files, %d MB in all, %d runs; median wall time\n\n", files, megabytes, runs);
    std::printf(
        "| server | store, 1 connection | rclone --transfers 1 | rclone (4 transfers) | store vs rclone 1 / 4 |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Destination& destination : destinations) {
        QList<double> store;
        QList<double> rcloneOne;
        QList<double> rcloneFour;
        for (int run = 0; run < runs; ++run) {
            const QString folder = QStringLiteral("run%1").arg(run);
            store.append(secondsOf([&] {
                const auto backend = OQRemoteBackends::open(destination.deviceInfo, destination.password);
                backend->makeFolder(QStringLiteral("store/") + folder);
                for (const QString& name : names)
                    backend->putFile(QStringLiteral("store/%1/%2").arg(folder, name), data + u'/' + name);
            }));
            const QStringList common { QStringLiteral("copy"), QStringLiteral("--config"),
                work.filePath(QStringLiteral("rclone.conf")), QStringLiteral("--ca-cert"), dav.caFile(), data };
            rcloneOne.append(secondsOf([&] {
                rclone(destination.rcloneEnvironment,
                    common
                        + QStringList { destination.rcloneRemote + QStringLiteral("/one/") + folder,
                            QStringLiteral("--transfers"), QStringLiteral("1") });
            }));
            rcloneFour.append(secondsOf([&] {
                rclone(destination.rcloneEnvironment,
                    common + QStringList { destination.rcloneRemote + QStringLiteral("/four/") + folder });
            }));
        }
        const auto median = [](QList<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        std::printf("| %s | %.2f s | %.2f s | %.2f s | %.2f x / %.2f x |\n", destination.name, median(store),
            median(rcloneOne), median(rcloneFour), median(store) / median(rcloneOne),
            median(store) / median(rcloneFour));
        std::fflush(stdout);
    }
    return 0;
}
