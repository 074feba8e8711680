/*
 * Opens the server back-end that a plan's device info describes. The protocol comes from the
 * device's stated protocol or, failing that, its device class, and the host must be a bare host
 * with an optional port. FTP, FTPS and SFTP go to the FTP back-end, HTTPS and HTTP to the WebDAV
 * one, each given the shared connection settings; anything else is refused with a destination
 * error.
 */
#include "ostreld/engine/OQRemoteBackends.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "ostreld/engine/OQFtpBackend.h"
#include "ostreld/engine/OQRemoteSettings.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQWebDavBackend.h"

#include <QUrl>

namespace {

[[noreturn]] void refuse(const QString& why)
{
    throw OQException(OQStoreErrors::DestinationError, why);
}

QString protocolOf(const QVariantMap& deviceInfo)
{
    // Lower-cased, so "SFTP" and "sftp" open the same back-end; an empty protocol falls back to
    // the device class.
    const QString protocol = deviceInfo.value(OQDeviceDestinationProtocol).toString().toLower();
    if (!protocol.isEmpty())
        return protocol;
    const QString classId = deviceInfo.value(OQDeviceClassId).toString();
    if (classId == OQDevicesFactory::FTPDeviceClassId)
        return QStringLiteral("ftp");
    if (classId == OQDevicesFactory::OnlineDiskDeviceClassId)
        return QStringLiteral("https");
    // An unknown class gives an empty protocol, which open() then refuses.
    return {};
}

// "host" or "host:port" as a URL's authority, refused when it says anything more (a user, a path).
QString authorityOf(const QString& hostAndPort)
{
    // The address is parsed behind a placeholder scheme so QUrl splits host and port, and
    // StrictMode refuses what a URL may not hold: "host:2121" passes, "user@host" or
    // "host/backups" is refused.
    const QUrl url(QStringLiteral("scheme://") + hostAndPort, QUrl::StrictMode);
    if (hostAndPort.isEmpty() || !url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        refuse(QStringLiteral("Not a server address: %1").arg(hostAndPort));
    return url.authority(QUrl::FullyEncoded);
}

} // namespace

std::unique_ptr<OQStorageBackend> OQRemoteBackends::open(const QVariantMap& deviceInfo, const QString& password)
{
    const QString protocol = protocolOf(deviceInfo);
    // The address is checked before the protocol is matched, so a bad address is refused whatever
    // the protocol says.
    const QString authority = authorityOf(deviceInfo.value(OQDeviceDestinationHost).toString());
    const QString userName = deviceInfo.value(OQDeviceDestinationUserName).toString();
    const QString folder = deviceInfo.value(OQDeviceDestinationFolder).toString();
    // Each back-end gets the shared settings as they stand when it is opened, so setShared() has
    // to come first.
    const OQRemoteSettings& settings = OQRemoteSettings::shared();
    using Protocol = OQCurlTransfer::Protocol;
    if (protocol == QLatin1String("ftp"))
        return std::make_unique<OQFtpBackend>(Protocol::Ftp, authority, folder, userName, password, settings);
    if (protocol == QLatin1String("ftps"))
        return std::make_unique<OQFtpBackend>(Protocol::Ftps, authority, folder, userName, password, settings);
    if (protocol == QLatin1String("sftp"))
        return std::make_unique<OQFtpBackend>(Protocol::Sftp, authority, folder, userName, password, settings);
    if (protocol == QLatin1String("https"))
        return std::make_unique<OQWebDavBackend>(Protocol::Https, authority, folder, userName, password, settings);
    if (protocol == QLatin1String("http"))
        return std::make_unique<OQWebDavBackend>(Protocol::Http, authority, folder, userName, password, settings);
    // An empty protocol is reported as "" in the message.
    refuse(QStringLiteral("No server destination speaks \"%1\"").arg(protocol));
}
