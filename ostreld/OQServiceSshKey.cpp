#include "ostreld/OQServiceSshKey.h"

#include "ostreld/OQServiceErrors.h"
#include "platform/OQException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <sodium.h>

namespace {

const QByteArray beginMarker = "-----BEGIN OPENSSH PRIVATE KEY-----";
const QByteArray endMarker = "-----END OPENSSH PRIVATE KEY-----";
const QByteArray magic = QByteArrayLiteral("openssh-key-v1\0");
const QByteArray keyType = "ssh-ed25519";
const QByteArray comment = "ostreld";
// A private key file is a few hundred bytes; an RSA key of 16 kbit a few kilobytes.
constexpr qint64 largestKeyFile = 64 * 1024;

QByteArray uint32Of(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray stringOf(const QByteArray& bytes)
{
    return uint32Of(quint32(bytes.size())) + bytes;
}

// Reads the SSH wire format's strings one after the other; an empty optional once the data runs out.
class WireReader final {
public:
    explicit WireReader(QByteArray data)
        : _data(std::move(data))
    {
    }

    std::optional<quint32> uint32()
    {
        if (_data.size() - _at < 4)
            return std::nullopt;
        const quint32 value = qFromBigEndian<quint32>(_data.constData() + _at);
        _at += 4;
        return value;
    }

    std::optional<QByteArray> string()
    {
        const std::optional<quint32> length = uint32();
        if (!length || *length > quint32(_data.size() - _at))
            return std::nullopt;
        const QByteArray value = _data.mid(_at, qsizetype(*length));
        _at += qsizetype(*length);
        return value;
    }

    bool startsWith(const QByteArray& prefix)
    {
        if (!_data.startsWith(prefix))
            return false;
        _at = prefix.size();
        return true;
    }

private:
    QByteArray _data;
    qsizetype _at = 0;
};

[[noreturn]] void fail(const QString& file, const QString& reason)
{
    throw OQException(OQServiceErrors::Failed, QStringLiteral("The service's SSH key %1 %2").arg(file, reason));
}

// A new Ed25519 key in OpenSSH's unencrypted format, as ssh-keygen writes it.
QByteArray newKeyFile()
{
    if (sodium_init() < 0)
        throw OQException(OQServiceErrors::Failed, QStringLiteral("libsodium cannot be initialised"));
    unsigned char publicKey[crypto_sign_ed25519_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_ed25519_SECRETKEYBYTES];
    crypto_sign_ed25519_keypair(publicKey, secretKey);
    const QByteArray publicBytes(reinterpret_cast<const char*>(publicKey), sizeof publicKey);
    const QByteArray publicBlob = stringOf(keyType) + stringOf(publicBytes);
    const quint32 check = randombytes_random();
    QByteArray secret = uint32Of(check) + uint32Of(check) + stringOf(keyType) + stringOf(publicBytes)
        + stringOf(QByteArray(reinterpret_cast<const char*>(secretKey), sizeof secretKey)) + stringOf(comment);
    sodium_memzero(secretKey, sizeof secretKey);
    for (char pad = 1; secret.size() % 8 != 0; ++pad)
        secret.append(pad);
    const QByteArray body = magic + stringOf("none") + stringOf("none") + stringOf({}) + uint32Of(1)
        + stringOf(publicBlob) + stringOf(secret);
    sodium_memzero(secret.data(), size_t(secret.size()));
    QByteArray text = beginMarker + '\n';
    const QByteArray encoded = body.toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 70)
        text += encoded.mid(at, 70) + '\n';
    return text + endMarker + '\n';
}

void makeKey(const QString& identityFile)
{
    const QString folder = QFileInfo(identityFile).path();
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        fail(identityFile, QStringLiteral("has no folder"));
    QSaveFile file(identityFile);
    QByteArray text = newKeyFile();
    const bool written = file.open(QIODevice::WriteOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(text) == text.size()
        && file.commit();
    sodium_memzero(text.data(), size_t(text.size()));
    if (!written)
        fail(identityFile, QStringLiteral("cannot be written: %1").arg(file.errorString()));
}

} // namespace

QString OQServiceSshKey::publicKeyLine(const QString& identityFile)
{
    if (!QFileInfo::exists(identityFile))
        makeKey(identityFile);
    QFile file(identityFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestKeyFile)
        fail(identityFile, QStringLiteral("cannot be read"));
    const QByteArray text = file.readAll();
    const qsizetype begin = text.indexOf(beginMarker);
    const qsizetype end = text.indexOf(endMarker);
    if (begin < 0 || end < begin)
        fail(identityFile, QStringLiteral("is not in OpenSSH's format"));
    const qsizetype start = begin + beginMarker.size();
    // The public half is stored unencrypted, whether the private half is or not.
    WireReader reader(QByteArray::fromBase64(text.mid(start, end - start).simplified().replace(' ', "")));
    if (!reader.startsWith(magic) || !reader.string() || !reader.string() || !reader.string()
        || reader.uint32().value_or(0) < 1)
        fail(identityFile, QStringLiteral("is not in OpenSSH's format"));
    const std::optional<QByteArray> publicBlob = reader.string();
    const std::optional<QByteArray> type = publicBlob ? WireReader(*publicBlob).string() : std::nullopt;
    if (!type || type->isEmpty())
        fail(identityFile, QStringLiteral("has no public half"));
    return QString::fromLatin1(*type + ' ' + publicBlob->toBase64() + ' ' + comment);
}
