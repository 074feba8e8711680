#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

class QTranslator;

// The program's resources folder ("bundle"): the information dictionary (Info.plist), resource files, the
// English texts of the symbolic localisation keys, and the translations for the user's language.
//
// The resources folder is the first of: $OQ_RESOURCES_DIR; <program folder>/../share/ostrelquorvane (an
// installation, or a build tree, which copies resources/ there); <program folder>/resources.
// Translations are <resources>/translations/ostrelquorvane_<language>.qm, made by lrelease from .ts files
// whose sources are the English texts, plus, for symbolic keys, the keys themselves in the context
// "Localizable". The English texts of the symbolic keys are <resources>/translations/Localizable.plist.
class OQBundle final {
public:
    // Created on first use, never destroyed.
    static OQBundle* mainBundle();
    // For tests: makes mainBundle() use `path` (empty = look it up again as at start) and forget what it read.
    static void setResourcesPathForTesting(const QString& path);

    QString resourcePath() const;
    // <resources>/<name>.<type>, else <resources>/images/<name>.<type> (no dot when `type` is empty);
    // a null string when neither exists.
    QString pathForResource(const QString& name, const QString& type) const;

    // Empty when the bundle has no readable Info.plist.
    QVariantMap infoDictionary() const;
    QVariant objectForInfoDictionaryKey(const QString& key) const;

    // The text for a key in the user's language: its translation when one is installed, else its English
    // text when the key is symbolic, else the key itself (which then is the English text).
    QString localizedString(const QString& key) const;

    // Installs the translations for the current locale (QLocale()): this program's, when the resources hold
    // them, and Qt's own for its standard dialogs. Replaces the ones installed before. True when this
    // program's translation was found.
    bool installTranslators();

private:
    OQBundle();
    ~OQBundle();

    static QString defaultResourcePath();

    mutable QMutex _mutex;
    QString _resourcePath;
    mutable std::optional<QVariantMap> _infoDictionary;
    mutable std::optional<QVariantMap> _symbolicStrings;
    std::vector<std::unique_ptr<QTranslator>> _translators;
};
