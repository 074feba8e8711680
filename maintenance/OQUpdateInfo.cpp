/*
 * Turns an update document or a cached property list into the four strings, and writes the same
 * four keys back as the cache. The XML path copies element texts into a map, and the plist path
 * reads one, so both end in updateInfoWithDictionary and share one validation.
 */
#include "maintenance/OQUpdateInfo.h"

#include "platform/OQPropertyList.h"
#include "platform/OQXmlDocument.h"

#include <QDir>
#include <QFileInfo>

namespace {
const char* const numberKey = "number";
const char* const descriptionKey = "description";
const char* const urlKey = "url";
const char* const langKey = "lang";

// The cache is small: a larger file is not ours.
constexpr qint64 maximumCacheBytes = 1 << 20;
}

std::optional<OQUpdateInfo> OQUpdateInfo::updateInfoWithData(const QByteArray& data)
{
    const OQXmlDocument document = OQXmlDocument::parse(data, maximumDocumentBytes, OQXmlDocument::Markup::Repaired);
    _xmlNode* current = OQXmlDocument::firstChildElement(document.rootElement(), "versioncurrent");
    // Without a versioncurrent element there is no update information; only its first occurrence
    // is read.
    if (!current)
        return std::nullopt;
    QVariantMap fields;
    for (const char* key : { numberKey, descriptionKey, urlKey, langKey }) {
        _xmlNode* element = OQXmlDocument::firstChildElement(current, key);
        // A missing element rejects the whole answer rather than yielding partial information.
        if (!element)
            return std::nullopt;
        // Values are trimmed, so whitespace around the element text does not reach the version
        // comparison.
        fields.insert(QLatin1String(key), OQXmlDocument::text(element).trimmed());
    }
    return updateInfoWithDictionary(fields);
}

std::optional<OQUpdateInfo> OQUpdateInfo::updateInfoWithDictionary(const QVariantMap& dictionary)
{
    OQUpdateInfo info;
    for (auto [key, field] : { std::pair { numberKey, &info._number }, std::pair { descriptionKey, &info._description },
             std::pair { urlKey, &info._url }, std::pair { langKey, &info._lang } }) {
        const QVariant value = dictionary.value(QLatin1String(key));
        // Every key must hold a string: a cache in which the number was stored as an integer is
        // refused rather than converted.
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        *field = value.toString();
    }
    return info;
}

std::optional<OQUpdateInfo> OQUpdateInfo::updateInfoWithPlistFile(const QString& path)
{
    OQPropertyListLimits limits;
    limits.maxBytes = maximumCacheBytes;
    const std::optional<QVariant> contents = OQPropertyList::readFile(path, nullptr, limits);
    if (!contents || contents->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return updateInfoWithDictionary(contents->toMap());
}

bool OQUpdateInfo::writeToPlistFile(const QString& path) const
{
    // The cache folder is created first; mkpath also succeeds when the folder already exists.
    return QDir().mkpath(QFileInfo(path).absolutePath()) && OQPropertyList::writeFile(toDictionary(), path);
}

QVariantMap OQUpdateInfo::toDictionary() const
{
    return {
        { QLatin1String(numberKey), _number },
        { QLatin1String(descriptionKey), _description },
        { QLatin1String(urlKey), _url },
        { QLatin1String(langKey), _lang },
    };
}
