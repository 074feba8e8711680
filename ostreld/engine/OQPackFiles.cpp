#include "ostreld/engine/OQPackFiles.h"

#include "ostreld/engine/OQStoreErrors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype writeBufferSize = 4 << 20;
constexpr qsizetype readBufferSize = 1 << 20;
const QString packSuffix = QStringLiteral(".pack");
const QString temporarySuffix = QStringLiteral(".tmp");

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot open %1").arg(folder));
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0)
        OQStoreErrors::raise(error, QStringLiteral("Cannot write %1 to disk").arg(folder));
}

void makeFolder(const QString& folder)
{
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) {
        syncFolder(QFileInfo(folder).absolutePath());
        return;
    }
    if (errno != EEXIST)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot create %1").arg(folder));
}

} // namespace

OQPackWriter::OQPackWriter(QString packsFolder)
    : _packsFolder(std::move(packsFolder))
{
}

OQPackWriter::~OQPackWriter()
{
    discard();
}

void OQPackWriter::removeLeftovers(const QString& packsFolder)
{
    QDirIterator it(packsFolder, {QLatin1Char('*') + temporarySuffix}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

QString OQPackReader::pathOf(const QString& packsFolder, const QString& pack)
{
    return packsFolder + QLatin1Char('/') + pack.left(2) + QLatin1Char('/') + pack + packSuffix;
}

const QString& OQPackWriter::currentPack()
{
    if (_fd >= 0)
        return _pack;
    unsigned char name[16];
    randombytes_buf(name, sizeof name);
    _pack = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(name), sizeof name).toHex());
    makeFolder(_packsFolder);
    makeFolder(_packsFolder + QLatin1Char('/') + _pack.left(2));
    _temporaryPath = QFile::encodeName(OQPackReader::pathOf(_packsFolder, _pack) + temporarySuffix);
    _fd = ::open(_temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (_fd < 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot create a pack in %1").arg(_packsFolder));
    _written = 0;
    _buffer.clear();
    return _pack;
}

void OQPackWriter::append(const QByteArray& bytes)
{
    OQAssert(_fd >= 0);
    _buffer.append(bytes);
    if (_buffer.size() >= writeBufferSize)
        flushBuffer();
}

void OQPackWriter::flushBuffer()
{
    qsizetype done = 0;
    while (done < _buffer.size()) {
        const ssize_t n = ::write(_fd, _buffer.constData() + done, std::size_t(_buffer.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            OQStoreErrors::raise(errno, QStringLiteral("Cannot write a pack in %1").arg(_packsFolder));
        }
        done += n;
    }
    _written += _buffer.size();
    _buffer.clear();
}

void OQPackWriter::rollbackTo(qint64 offset)
{
    OQAssert(offset <= this->offset());
    if (offset >= _written) {
        _buffer.truncate(qsizetype(offset - _written));
        return;
    }
    _buffer.clear();
    if (::ftruncate(_fd, offset) != 0 || ::lseek(_fd, offset, SEEK_SET) < 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot shorten a pack in %1").arg(_packsFolder));
    _written = offset;
}

void OQPackWriter::seal()
{
    if (_fd < 0)
        return;
    flushBuffer();
    if (_written == 0) {
        discard();
        return;
    }
    if (::fsync(_fd) != 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot write a pack in %1 to disk").arg(_packsFolder));
    ::close(_fd);
    _fd = -1;
    const QString finalPath = OQPackReader::pathOf(_packsFolder, _pack);
    if (::rename(_temporaryPath.constData(), QFile::encodeName(finalPath).constData()) != 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot name the pack %1").arg(finalPath));
    syncFolder(QFileInfo(finalPath).absolutePath());
    _temporaryPath.clear();
}

void OQPackWriter::discard()
{
    if (_fd < 0)
        return;
    ::close(_fd);
    _fd = -1;
    ::unlink(_temporaryPath.constData());
    _temporaryPath.clear();
    _buffer.clear();
}

OQPackReader::OQPackReader(QString packsFolder)
    : _packsFolder(std::move(packsFolder))
{
}

OQPackReader::~OQPackReader()
{
    if (_fd >= 0)
        ::close(_fd);
}

bool OQPackReader::isPackName(const QString& pack)
{
    if (pack.size() != 32)
        return false;
    return std::all_of(pack.cbegin(), pack.cend(), [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

bool OQPackReader::open(const QString& pack, qint64 offset, qint64 length)
{
    if (!isPackName(pack) || offset < 0 || length < 0)
        return false;
    if (pack != _openPack) {
        if (_fd >= 0)
            ::close(_fd);
        _openPack.clear();
        _fd = ::open(QFile::encodeName(pathOf(_packsFolder, pack)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (_fd < 0)
            return false;
        _openPack = pack;
    }
    _position = offset;
    _end = offset + length;
    _buffer.clear();
    _bufferStart = offset;
    return true;
}

bool OQPackReader::read(char* data, std::size_t length)
{
    if (_fd < 0 || _position + qint64(length) > _end)
        return false;
    while (length > 0) {
        const qint64 inBuffer = _bufferStart + _buffer.size() - _position;
        if (inBuffer <= 0) {
            const qint64 wanted = std::min<qint64>(readBufferSize, _end - _position);
            _buffer.resize(qsizetype(wanted));
            ssize_t n = 0;
            do {
                n = ::pread(_fd, _buffer.data(), std::size_t(wanted), _position);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                return false;
            _buffer.resize(qsizetype(n));
            _bufferStart = _position;
            continue;
        }
        const std::size_t take = std::min<std::size_t>(length, std::size_t(inBuffer));
        std::memcpy(data, _buffer.constData() + (_position - _bufferStart), take);
        data += take;
        length -= take;
        _position += qint64(take);
    }
    return true;
}
