#include "ostreld/engine/OQKnownHosts.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// The SSH wire form of an Ed25519 public key whose 32 bytes are all `fill`.
QByteArray ed25519Key(char fill)
{
    const QByteArray type("ssh-ed25519");
    QByteArray key(4, '\0');
    qToBigEndian<quint32>(quint32(type.size()), key.data());
    key += type;
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(32, length.data());
    return key + length + QByteArray(32, fill);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// Keys refused wait in a file of their own (owner-only), the latest per host, so that the service
// answers for them after a restart; approving one replaces its host's lines and leaves the other
// hosts' waiting keys as they were.
TEST(OQKnownHostsTest, RefusedKeysWaitInTheServicesStateUntilApproved)
{
    const QTemporaryDir state;
    const QString file = state.filePath(QStringLiteral("known_hosts"));
    const QString refused = file + QStringLiteral(".refused");
    const QByteArray oldA = OQKnownHosts::lineOf(QStringLiteral("a.example"), 2222, ed25519Key('a'));
    const QByteArray oldB = OQKnownHosts::lineOf(QStringLiteral("b.example"), 22, ed25519Key('b'));
    writeFile(file, oldA + '\n' + oldB + '\n');

    const QByteArray firstA = ed25519Key('1');
    const QByteArray latestA = ed25519Key('2');
    const QByteArray newB = ed25519Key('3');
    OQKnownHosts::refused(file, QStringLiteral("a.example"), 2222, firstA);
    OQKnownHosts::refused(file, QStringLiteral("a.example"), 2222, latestA);
    OQKnownHosts::refused(file, QStringLiteral("b.example"), 22, newB);
    OQKnownHosts::refused(file, QStringLiteral("c.example"), 22, QByteArray("no key"));
    EXPECT_EQ(OQKnownHosts::refusedFingerprint(file, QStringLiteral("a.example"), 2222),
        OQKnownHosts::fingerprintOf(latestA));
    EXPECT_EQ(OQKnownHosts::refusedFingerprint(file, QStringLiteral("a.example"), 22), QString()) << "another port";
    EXPECT_EQ(OQKnownHosts::refusedFingerprint(file, QStringLiteral("c.example"), 22), QString());
    EXPECT_EQ(
        QFileInfo(refused).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
        QFile::Permissions());

    EXPECT_FALSE(OQKnownHosts::approve(file, QStringLiteral("a.example"), 2222, OQKnownHosts::fingerprintOf(firstA)))
        << "a key refused before the latest";
    EXPECT_TRUE(OQKnownHosts::approve(file, QStringLiteral("a.example"), 2222, OQKnownHosts::fingerprintOf(latestA)));
    EXPECT_EQ(readFile(file), oldB + '\n' + OQKnownHosts::lineOf(QStringLiteral("a.example"), 2222, latestA) + '\n');
    EXPECT_EQ(OQKnownHosts::refusedFingerprint(file, QStringLiteral("a.example"), 2222), QString());
    EXPECT_EQ(
        OQKnownHosts::refusedFingerprint(file, QStringLiteral("b.example"), 22), OQKnownHosts::fingerprintOf(newB));

    // What waits is what the file says: a damaged line is no key, and the file gone leaves none.
    writeFile(refused, "b.example ssh-ed25519 !!not-base64\n[a.example]:2222 ssh-rsa " + latestA.toBase64() + '\n');
    EXPECT_EQ(OQKnownHosts::refusedFingerprint(file, QStringLiteral("b.example"), 22), QString());
    EXPECT_EQ(OQKnownHosts::refusedFingerprint(file, QStringLiteral("a.example"), 2222), QString());
    QFile::remove(refused);
    EXPECT_FALSE(OQKnownHosts::approve(file, QStringLiteral("b.example"), 22, OQKnownHosts::fingerprintOf(newB)));
}
