/*
 * Keeps a folder's known children in one list and packs all their names into one shared byte
 * array; each child holds an offset and length into that array. Callers add children, call sort
 * once, and then look them up by folder flag and name with a binary search in the same order.
 */
#include "ostreld/engine/OQKnownChildren.h"

#include "kit/core/OQFileNameCodec.h"

#include <algorithm>

void OQKnownChildren::clear()
{
    _children.clear();
    // resize(0) keeps the names' allocation for the next folder.
    _names.resize(0);
}

void OQKnownChildren::add(const Child& child, QByteArrayView name)
{
    Child& added = _children.emplace_back(child);
    added.nameAt = _names.size();
    added.nameLength = name.size();
    _names.append(name);
}

void OQKnownChildren::sort()
{
    std::sort(_children.begin(), _children.end(), [this](const Child& a, const Child& b) {
        // Files sort before folders, because a < b exactly when b is the folder; within each
        // group, names are compared bytewise.
        if (a.folder != b.folder)
            return b.folder;
        return nameOf(a) < nameOf(b);
    });
}

OQKnownChildren::Child* OQKnownChildren::find(bool folder, QByteArrayView name)
{
    const auto at
        = std::lower_bound(_children.begin(), _children.end(), folder, [this, name](const Child& child, bool sought) {
              // This comparator must agree with sort: when a folder is sought, any file child is
              // below it.
              if (child.folder != sought)
                  return !child.folder;
              return nameOf(child) < name;
          });
    if (at == _children.end() || at->folder != folder || nameOf(*at) != name)
        return nullptr;
    return &*at;
}

OQKnownChildren::Child* OQKnownChildren::find(bool folder, QStringView name)
{
    // Nearly every name is ASCII: its bytes are written into a buffer kept between calls.
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        _sought.resize(name.size());
        std::transform(name.begin(), name.end(), _sought.begin(), [](QChar c) { return char(c.unicode()); });
    } else {
        _sought = OQFileNameCodec::encodeName(name);
    }
    // The returned pointer points into _children, so adding more children can invalidate it.
    return find(folder, QByteArrayView(_sought));
}
