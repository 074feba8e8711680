#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

// One entry of a folder being scanned, as the filters see it. A scan refills one item per file
// instead of making a new one, so it is a plain value with setters. Most filters ask for the full path
// of every file, so the item keeps it up to date: the folder part is written once per setParent and
// only the name is rewritten, in place, when the next file of the folder is set.
class OQBackupFilterItem final {
public:
    // Finder "invisible" flag in the 8 bits of setMacAttributes; never set on Linux file systems.
    static constexpr quint8 MacAttributeInvisible = 0x40;

    bool isFile() const { return _isFile; }
    void setIsFile(bool isFile) { _isFile = isFile; }
    bool isDirectory() const { return !_isFile; }

    // The entry's own name and the path of the folder that holds it.
    const QString& name() const { return _name; }
    void setName(const QString& name);
    // The name as a directory listing gives it (NUL-terminated bytes), decoded as OQFileNameCodec
    // does; spares a listing one new string per file.
    void setFileSystemName(const char* name);
    const QString& parent() const { return _parent; }
    void setParent(const QString& parent);
    // The folder joined with the name.
    const QString& path() const { return _path; }

    quint8 macAttributes() const { return _macAttributes; }
    void setMacAttributes(quint8 attributes) { _macAttributes = attributes; }
    quint64 fileSize() const { return _fileSize; }
    void setFileSize(quint64 size) { _fileSize = size; }
    const QDateTime& modificationDate() const { return _modificationDate; }
    void setModificationDate(const QDateTime& date) { _modificationDate = date; }
    // Four-character type and creator codes; 0 where the file system keeps none.
    quint32 fileType() const { return _fileType; }
    void setFileType(quint32 type) { _fileType = type; }
    quint32 creatorCode() const { return _creatorCode; }
    void setCreatorCode(quint32 code) { _creatorCode = code; }
    quint16 POSIXPermissions() const { return _posixPermissions; }
    void setPOSIXPermissions(quint16 permissions) { _posixPermissions = permissions; }
    quint32 uid() const { return _uid; }
    void setUid(quint32 uid) { _uid = uid; }
    quint32 gid() const { return _gid; }
    void setGid(quint32 gid) { _gid = gid; }

private:
    void updatePath();

    bool _isFile = true;
    QString _name;
    QString _parent;
    QString _path;
    // Where the name starts in _path: the parent and the slash that joins them.
    qsizetype _nameOffset = 0;
    quint8 _macAttributes = 0;
    quint64 _fileSize = 0;
    QDateTime _modificationDate;
    quint32 _fileType = 0;
    quint32 _creatorCode = 0;
    quint16 _posixPermissions = 0;
    quint32 _uid = 0;
    quint32 _gid = 0;
};

// The name the file tally uses for the item it hands to the filters.
using OQFileTallyItem = OQBackupFilterItem;
