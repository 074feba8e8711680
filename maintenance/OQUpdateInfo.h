#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

// What the update service says about the published version: its number ("x.y.z"), a description, the
// address of the upgrade and its language. Read from the service's XML answer or from the cache, a
// property list; either needs all four fields.
class OQUpdateInfo final {
public:
    // A larger answer is not an update document.
    static constexpr qsizetype maximumDocumentBytes = 1 << 20;

    // The answer: under the root element, the first "versioncurrent" element and in it the first "number",
    // "description", "url" and "lang" elements. Malformed markup is repaired; nothing outside the data is
    // ever read.
    static std::optional<OQUpdateInfo> updateInfoWithData(const QByteArray& data);
    static std::optional<OQUpdateInfo> updateInfoWithDictionary(const QVariantMap& dictionary);
    static std::optional<OQUpdateInfo> updateInfoWithPlistFile(const QString& path);

    // Replaces the file atomically; false when it could not be written.
    bool writeToPlistFile(const QString& path) const;
    QVariantMap toDictionary() const;

    const QString& updateNumber() const { return _number; }
    const QString& updateDescription() const { return _description; }
    const QString& updateURL() const { return _url; }
    const QString& updateLang() const { return _lang; }

private:
    QString _number;
    QString _description;
    QString _url;
    QString _lang;
};
