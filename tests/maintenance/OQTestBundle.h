#pragma once

#include "platform/OQBundle.h"
#include "platform/OQPropertyList.h"

#include <QTemporaryDir>
#include <QVariantMap>

// A resources folder whose information dictionary is the program's with some keys changed (an invalid
// value removes the key; no file at all when `withInfo` is false), in place while the object lives.
class OQTestBundle final {
public:
    explicit OQTestBundle(const QVariantMap& changes = {}, bool withInfo = true)
    {
        OQBundle::setResourcesPathForTesting({});
        QVariantMap info = OQBundle::mainBundle()->infoDictionary();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value().isValid())
                info.insert(it.key(), it.value());
            else
                info.remove(it.key());
        }
        if (withInfo)
            OQPropertyList::writeFile(info, _folder.filePath(QStringLiteral("Info.plist")));
        OQBundle::setResourcesPathForTesting(_folder.path());
    }
    ~OQTestBundle() { OQBundle::setResourcesPathForTesting({}); }
    OQTestBundle(const OQTestBundle&) = delete;
    OQTestBundle& operator=(const OQTestBundle&) = delete;

private:
    QTemporaryDir _folder;
};
