/*
 * Keeps one process-wide bundle whose resources folder is chosen once at construction and can be
 * switched for tests. The information dictionary and the English texts of symbolic keys are read
 * on first request and cached in optionals; setResourcesPathForTesting clears both, so the next
 * request rereads them from the new folder. One member mutex guards the path, both caches and the
 * installed translators. localizedString asks the installed Qt translators first and falls back to
 * the cached English texts only on a miss.
 */
#include "platform/OQBundle.h"

#include "platform/OQPlatformLog.h"
#include "platform/OQPropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Created under instanceMutex and never freed, so the pointer handed out stays valid for the life
// of the process.
OQBundle* instance = nullptr;
QMutex instanceMutex;

// Every key is looked up in this context, so translations of symbolic keys are found only when
// they were made in it.
constexpr const char* symbolicContext = "Localizable";

// A dictionary property list, or an empty one when the file is missing or unreadable (the latter logged).
QVariantMap readDictionary(const QString& path)
{
    // A missing file is an expected case and gives an empty map with no warning; only a file that
    // exists but cannot be used is logged.
    if (!QFileInfo::exists(path))
        return {};
    QString error;
    const auto value = OQPropertyList::readFile(path, &error);
    // The warning names the path when the file parsed but its root is not a dictionary, and
    // otherwise gives the reader's own error text.
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        qCWarning(oqPlatformLog) << "Bundle file ignored:"
                                 << (value ? path + QStringLiteral(" is not a dictionary") : error);
        return {};
    }
    return value->toMap();
}

}

OQBundle::OQBundle()
    : _resourcePath(defaultResourcePath())
{
}

OQBundle::~OQBundle() = default;

OQBundle* OQBundle::mainBundle()
{
    // This lock covers only creation; the bundle's own state is guarded by its member mutex.
    QMutexLocker lock(&instanceMutex);
    if (!instance)
        instance = new OQBundle;
    return instance;
}

void OQBundle::setResourcesPathForTesting(const QString& path)
{
    OQBundle* bundle = mainBundle();
    QMutexLocker lock(&bundle->_mutex);
    // An empty path repeats the lookup done at start. Both caches are reset under the same lock,
    // so no reader sees the new path with the old contents.
    bundle->_resourcePath = path.isEmpty() ? defaultResourcePath() : path;
    bundle->_infoDictionary.reset();
    bundle->_symbolicStrings.reset();
}

QString OQBundle::defaultResourcePath()
{
    // Precedence is the environment variable, then an existing share folder beside the program's
    // folder, then a resources folder inside it. For example, a program in /opt/x/bin gets
    // /opt/x/share/<name> when that folder exists.
    const QString fromEnvironment = qEnvironmentVariable("OQ_RESOURCES_DIR");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(fromEnvironment);
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString installed = QDir::cleanPath(programFolder + QStringLiteral("/../share/ostrelquorvane"));
    if (QFileInfo(installed).isDir())
        return installed;
    // This last choice is not checked, so it is returned even when nothing is there.
    return programFolder + QStringLiteral("/resources");
}

QString OQBundle::resourcePath() const
{
    QMutexLocker lock(&_mutex);
    return _resourcePath;
}

QString OQBundle::pathForResource(const QString& name, const QString& type) const
{
    // For example, name "logo" with type "png" gives "logo.png"; an empty type leaves the name
    // unchanged.
    const QString fileName = type.isEmpty() ? name : name + u'.' + type;
    // The root is read once through the locked accessor, so both candidates use the same folder.
    const QString root = resourcePath();
    for (const QString& candidate : { root + u'/' + fileName, root + QStringLiteral("/images/") + fileName }) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QVariantMap OQBundle::infoDictionary() const
{
    QMutexLocker lock(&_mutex);
    if (!_infoDictionary)
        _infoDictionary = readDictionary(_resourcePath + QStringLiteral("/Info.plist"));
    // A copy is returned, so callers never hold a reference into the cache after the lock is
    // released.
    return *_infoDictionary;
}

QVariant OQBundle::objectForInfoDictionaryKey(const QString& key) const
{
    return infoDictionary().value(key);
}

QString OQBundle::localizedString(const QString& key) const
{
    // translate gives back the key itself when no installed translator has it, and that is how a
    // miss is detected.
    const QString translated = QCoreApplication::translate(symbolicContext, key.toUtf8().constData());
    if (translated != key)
        return translated;
    QMutexLocker lock(&_mutex);
    if (!_symbolicStrings)
        _symbolicStrings = readDictionary(_resourcePath + QStringLiteral("/translations/Localizable.plist"));
    const QVariant english = _symbolicStrings->value(key);
    // A key that is missing from the plist, or whose value is not a string, comes back unchanged,
    // because the key is then its own English text.
    return english.typeId() == QMetaType::QString ? english.toString() : key;
}

bool OQBundle::installTranslators()
{
    // Installing sends LanguageChange at once, and the windows retranslating then call back into the bundle:
    // the lock is held only around the bundle's own members.
    std::vector<std::unique_ptr<QTranslator>> previous;
    QString ownFolder;
    {
        QMutexLocker lock(&_mutex);
        // Swapping empties the member under the lock, so the old translators are removed outside
        // it. They are destroyed when `previous` leaves scope, after their removal.
        previous.swap(_translators);
        ownFolder = _resourcePath + QStringLiteral("/translations");
    }
    for (const auto& translator : previous)
        QCoreApplication::removeTranslator(translator.get());

    const QLocale locale;
    bool ownFound = false;
    std::vector<std::unique_ptr<QTranslator>> installed;
    for (const auto& [name, folder] : { std::pair { QStringLiteral("ostrelquorvane"), ownFolder },
             std::pair { QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath) } }) {
        auto translator = std::make_unique<QTranslator>();
        // A failed load skips that catalogue without installing anything, so a locale with no
        // translation keeps the untranslated texts.
        if (!translator->load(locale, name, QStringLiteral("_"), folder))
            continue;
        ownFound = ownFound || name == QLatin1String("ostrelquorvane");
        QCoreApplication::installTranslator(translator.get());
        installed.push_back(std::move(translator));
    }
    // The new list replaces the member only after every translator found has been installed.
    QMutexLocker lock(&_mutex);
    _translators = std::move(installed);
    return ownFound;
}
