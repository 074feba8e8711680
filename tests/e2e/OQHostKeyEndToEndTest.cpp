#include "e2e/OQServiceClientFixture.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "platform/OQException.h"
#include "support/OQTestSftpServer.h"
#include "support/OQTestTree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class NoTarget final : public OQDaemonNotificationsTarget { };

// OpenSSH's fingerprint of the key of a known_hosts line.
QString fingerprintOf(const QString& knownHostsLine)
{
    QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromBase64(knownHostsLine.section(QLatin1Char(' '), 2, 2).toLatin1()), QCryptographicHash::Sha256)
                            .toBase64();
    while (digest.endsWith('='))
        digest.chop(1);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest);
}

// The real service backing up to a real sshd with the key it made itself, and the server's host key
// changing under it.
class OQHostKeyEndToEndTest : public OQServiceClientFixture {
protected:
    OQHostKeyEndToEndTest()
        : OQServiceClientFixture(_target)
    {
    }

    void SetUp() override
    {
        OQServiceClientFixture::SetUp();
        if (IsSkipped())
            return;
        if (!_sftp.installed())
            GTEST_SKIP() << "sshd is not installed";
        ASSERT_TRUE(_sftp.start()) << _sftp.reason().toStdString();
        ASSERT_TRUE(_service.start()) << _service.output().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return _commands->isInitializationDone(); }, 10000));
        oqWriteFile(QDir(_source.path()).filePath(QStringLiteral("letter.txt")), "Dear server");
    }

    OQBackupPlanInfo sftpPlan() const
    {
        OQBackupPlanInfo plan = folderPlan(QStringLiteral("On the server"), _sftp.rootPath(), _source.path());
        plan.setDeviceInfo({ { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId },
            { OQDeviceDestinationProtocol, QStringLiteral("sftp") }, { OQDeviceDestinationHost, _sftp.hostAndPort() },
            { OQDeviceDestinationUserName, _sftp.userName() },
            { OQDeviceDestinationFolder, _sftp.serverFolder(QStringLiteral("backups")) } });
        return plan;
    }

    bool backedUp(const QString& id) { return oqRunControl(_bus, { QStringLiteral("backup-now"), id }).exitCode == 0; }

    NoTarget _target;
    OQTestSftpServer _sftp;
    QTemporaryDir _source;
};

} // namespace

TEST_F(OQHostKeyEndToEndTest, TheOwnerApprovesExactlyTheNewHostKeyAndTheRunsGoOn)
{
    // The service makes its key on first use; the server takes it once the user has put it there.
    const QString key = _commands->serviceSshPublicKey();
    ASSERT_TRUE(key.startsWith(QStringLiteral("ssh-ed25519 "))) << key.toStdString();
    EXPECT_EQ(_commands->serviceSshPublicKey(), key) << "the same key, asked again";
    ASSERT_TRUE(_sftp.authorize(key));
    const OQBackupPlanInfo plan = sftpPlan();
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(backedUp(plan.id()));
    EXPECT_EQ(_commands->pendingHostKey(plan.id()), QString());

    // The server comes back with another host key: runs are refused, and the new key waits.
    ASSERT_TRUE(_sftp.renewHostKey()) << _sftp.reason().toStdString();
    const QString fingerprint = fingerprintOf(_sftp.knownHostsLine().trimmed());
    _commands->verifyBackupPlan(plan.id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !_commands->pendingHostKey(plan.id()).isEmpty(); }, 60000));
    EXPECT_EQ(_commands->pendingHostKey(plan.id()), fingerprint);

    // A restart of the service forgets no waiting key, and keeps it from other users.
    _service.stop();
    ASSERT_TRUE(_service.start()) << _service.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return _commands->isInitializationDone(); }, 10000));
    EXPECT_EQ(_commands->pendingHostKey(plan.id()), fingerprint);
    EXPECT_EQ(QFileInfo(_state.filePath(QStringLiteral("ssh/known_hosts.refused"))).permissions()
            & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());

    // Only the owner's plan, only that fingerprint, only a plan on an SSH server. Another user's plan is
    // an unknown id to the caller.
    const QTemporaryDir destination;
    const OQBackupPlanInfo folder = folderPlan(QStringLiteral("Folder"), destination.path(), _source.path());
    _commands->addBackupPlan(folder);
    QString almost = fingerprint;
    almost.chop(1);
    const struct {
        const char* what;
        QString planId;
        QString fingerprint;
    } refused[] = {
        { "an unknown plan", QStringLiteral("7E0E1A52-0000-4000-8000-000000000000"), fingerprint },
        { "a plan on a folder", folder.id(), fingerprint },
        { "a fingerprint cut short", plan.id(), almost },
        { "the fingerprint in lower case", plan.id(), fingerprint.toLower() },
        { "no fingerprint", plan.id(), QString() },
    };
    for (const auto& call : refused) {
        SCOPED_TRACE(call.what);
        EXPECT_THROW(_commands->approveHostKey(call.planId, call.fingerprint), OQException);
        EXPECT_EQ(_commands->pendingHostKey(plan.id()), fingerprint);
    }

    _commands->approveHostKey(plan.id(), fingerprint);
    EXPECT_EQ(_commands->pendingHostKey(plan.id()), QString());
    QFile knownHosts(_state.filePath(QStringLiteral("ssh/known_hosts")));
    ASSERT_TRUE(knownHosts.open(QIODevice::ReadOnly));
    EXPECT_EQ(knownHosts.readAll(), _sftp.knownHostsLine().toLatin1()) << "the old key's line is gone";
    EXPECT_TRUE(backedUp(plan.id()));
    EXPECT_EQ(_commands->pendingHostKey(plan.id()), QString());
}
