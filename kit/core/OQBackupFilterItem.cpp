#include "kit/core/OQBackupFilterItem.h"

#include "kit/core/OQFileNameCodec.h"

#include <algorithm>
#include <cstring>

void OQBackupFilterItem::setName(const QString& name)
{
    _name = name;
    updatePath();
}

void OQBackupFilterItem::setFileSystemName(const char* name)
{
    const QByteArrayView bytes(name, qsizetype(std::strlen(name)));
    // Nearly every name is ASCII, which every local encoding reads the same way: it is widened into
    // the string the item already has rather than decoded into a new one.
    if (!std::all_of(bytes.begin(), bytes.end(), [](char byte) { return static_cast<uchar>(byte) < 0x80; })) {
        setName(OQFileNameCodec::decodeName(bytes));
        return;
    }
    _name.resize(bytes.size());
    std::transform(bytes.begin(), bytes.end(), _name.data(), [](char byte) { return QLatin1Char(byte); });
    updatePath();
}

void OQBackupFilterItem::setParent(const QString& parent)
{
    _parent = parent;
    _path = parent;
    if (!parent.isEmpty() && !parent.endsWith(QLatin1Char('/')))
        _path.append(QLatin1Char('/'));
    _nameOffset = _path.size();
    updatePath();
}

void OQBackupFilterItem::updatePath()
{
    // Resizing keeps the buffer, so a folder's files reuse it once it fits the longest name.
    _path.resize(_nameOffset + _name.size());
    std::copy(_name.cbegin(), _name.cend(), _path.begin() + _nameOffset);
}
