/*
 * Reads the uid and autodelete flag from a dictionary and writes them back under the same two
 * keys, so dictionary() round-trips with the constructor.
 */
#include "kit/core/OQGlobalSettingsInfo.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

using namespace OQDictionaryValues;

OQGlobalSettingsInfo::OQGlobalSettingsInfo(const QVariantMap& dictionary)
    : _uid(uintValue(dictionary, OQGlobalSettingsUidKey))
    , _autodelete(boolValue(dictionary, OQGlobalSettingsAutodeleteKey))
{
}

QVariantMap OQGlobalSettingsInfo::dictionary() const
{
    return { { OQGlobalSettingsUidKey, _uid }, { OQGlobalSettingsAutodeleteKey, _autodelete } };
}
