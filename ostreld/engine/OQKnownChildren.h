#pragma once

#include "ostreld/engine/OQCatalog.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <vector>

// A folder's children as the catalog knows them, with what tells an unchanged entry, found by name
// without a string or an object per child: the names lie end to end in one buffer that is kept
// from one folder to the next, and the children are sorted by them.
class OQKnownChildren final {
public:
    struct Child {
        qint64 node = 0;
        qint64 head = 0; // 0 when nothing was stored yet
        bool folder = false;
        bool present = false; // a head that is no deletion
        bool seen = false; // met by the scan that asked
        OQEntryKind kind = OQEntryKind::File;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        quint32 mode = 0;
        quint32 uid = 0;
        quint32 gid = 0;
        qint64 ino = 0;
        qint64 ctimeNs = 0;
        qsizetype nameAt = 0;
        qsizetype nameLength = 0;
    };

    void clear();
    // `name` as the file system has it.
    void add(const Child& child, QByteArrayView name);
    // Makes the children findable once they are all added.
    void sort();

    // `name` as the file system has it.
    Child* find(bool folder, QByteArrayView name);
    Child* find(bool folder, QStringView name);
    std::vector<Child>& children() { return _children; }

private:
    QByteArrayView nameOf(const Child& child) const
    {
        return QByteArrayView(_names).sliced(child.nameAt, child.nameLength);
    }

    std::vector<Child> _children;
    QByteArray _names;
    QByteArray _sought;
};
