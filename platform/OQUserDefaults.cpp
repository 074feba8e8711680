/*
 * Keeps layered preferences: an application domain and a global domain, each a QVariantMap loaded
 * from its own property-list file, over defaults registered in memory. Lookups search the layers
 * in order under _mutex. Setters normalise the value to property-list types, change the domain's
 * map, record the key in its pending map and queue one synchronize on the object's thread.
 * synchronize rereads domains with no changes. Domains with changes are merged with their file
 * under a lock file and rewritten. standardUserDefaults makes one shared instance on first use.
 */
#include "platform/OQUserDefaults.h"

#include "platform/OQException.h"
#include "platform/OQPlatformLog.h"
#include "platform/OQPropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace {

// Guards the shared instance, made on first use, and the folder it will use; an empty
// instanceConfigFolder means the standard configuration folder.
QMutex instanceMutex;
OQUserDefaults* instance = nullptr;
QString instanceConfigFolder;

QString standardConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

std::optional<double> numberFrom(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        // Booleans count as 1 or 0. Strings must parse whole after trimming, so " 2.5 " gives 2.5
        // and "2x" gives nothing.
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

}

OQUserDefaults* OQUserDefaults::standardUserDefaults()
{
    QMutexLocker lock(&instanceMutex);
    if (!instance) {
        const QString folder = instanceConfigFolder.isEmpty() ? standardConfigFolder() : instanceConfigFolder;
        instance = new OQUserDefaults(applicationDomainPath(folder), globalDomainPath(folder));
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // The instance may be made on any thread; moving it to the application's thread makes
            // its queued synchronize calls run there.
            instance->moveToThread(app->thread());
            // Pending changes are written before the event loop ends.
            connect(app, &QCoreApplication::aboutToQuit, instance, &OQUserDefaults::synchronize);
        }
    }
    return instance;
}

void OQUserDefaults::resetStandardUserDefaultsForTesting(const QString& configFolder)
{
    QMutexLocker lock(&instanceMutex);
    // Deleting runs the destructor, which writes any pending changes to the old folder's files
    // before the folder changes.
    delete instance;
    instance = nullptr;
    instanceConfigFolder = configFolder;
}

QString OQUserDefaults::applicationDomainPath(const QString& configFolder)
{
    return configFolder + QStringLiteral("/ostrelquorvane/OstrelQuorvane.plist");
}

QString OQUserDefaults::globalDomainPath(const QString& configFolder)
{
    return configFolder + QStringLiteral("/ostrel/GlobalPreferences.plist");
}

OQUserDefaults::OQUserDefaults(const QString& applicationDomainPath, const QString& globalDomainPath, QObject* parent)
    : QObject(parent)
    , _application { applicationDomainPath, readDomainFile(applicationDomainPath), {} }
    , _global { globalDomainPath, readDomainFile(globalDomainPath), {} }
{
}

OQUserDefaults::~OQUserDefaults()
{
    synchronize();
}

void OQUserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QMutexLocker lock(&_mutex);
    // Registering a key again replaces its earlier value.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        _registration.insert(it.key(), it.value());
}

bool OQUserDefaults::registerDefaultsFromFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    QString error;
    const auto defaults = OQPropertyList::readFile(path, &error);
    if (!defaults || defaults->typeId() != QMetaType::QVariantMap) {
        qCWarning(oqPlatformLog) << "Registered defaults not read:"
                                 << (defaults ? path + QStringLiteral(" is not a dictionary") : error);
        return false;
    }
    registerDefaults(defaults->toMap());
    return true;
}

QVariant OQUserDefaults::objectForKey(const QString& key) const
{
    QMutexLocker lock(&_mutex);
    // The search goes from application domain to global domain to registered defaults; a key set
    // in the application domain hides the same key registered as a default.
    for (const QVariantMap* domain : { &_application.values, &_global.values, &_registration }) {
        const auto found = domain->constFind(key);
        if (found != domain->cend())
            return *found;
    }
    return {};
}

bool OQUserDefaults::boolForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    // "YES" and "true" in any case are true. Other strings go through numberFrom, so "NO" is false
    // and "2" is true.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
    }
    const auto number = numberFrom(value);
    return number && *number != 0;
}

qint64 OQUserDefaults::integerForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    // Integers skip the conversion to double, which would round values above 2^53.
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::ULongLong)
        return value.toLongLong();
    const auto number = numberFrom(value);
    if (!number || !std::isfinite(*number))
        return 0;
    // Fractions are cut toward zero and the result is clamped just inside the qint64 range: "3.9"
    // gives 3 and 1e30 gives 9.2e18.
    return qint64(std::clamp(std::trunc(*number), -9.2e18, 9.2e18));
}

QString OQUserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    // Numbers come back as text; booleans, dates and containers give an empty string.
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        return {};
    }
}

QVariantList OQUserDefaults::arrayForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QVariantMap OQUserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QDateTime OQUserDefaults::dateForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

void OQUserDefaults::setObject(const QVariant& value, const QString& key)
{
    change(_application, value, key);
}

void OQUserDefaults::setBool(bool value, const QString& key)
{
    setObject(value, key);
}

void OQUserDefaults::setInteger(qint64 value, const QString& key)
{
    setObject(value, key);
}

void OQUserDefaults::removeObjectForKey(const QString& key)
{
    // An invalid QVariant is the removal marker that change understands.
    setObject(QVariant(), key);
}

QVariant OQUserDefaults::globalObjectForKey(const QString& key) const
{
    QMutexLocker lock(&_mutex);
    return _global.values.value(key);
}

void OQUserDefaults::setObjectInGlobalDomain(const QVariant& value, const QString& key)
{
    change(_global, value, key);
}

void OQUserDefaults::change(Domain& domain, const QVariant& value, const QString& key)
{
    std::optional<QVariant> stored;
    // A value that cannot be a property list throws before anything changes.
    if (value.isValid()) {
        QString error;
        stored = OQPropertyList::normalized(value, &error);
        if (!stored)
            throw OQException(OQException::NSInvalidArgumentException,
                QStringLiteral("Attempt to set a non-property-list value for key %1: %2").arg(key, error));
    }
    {
        QMutexLocker lock(&_mutex);
        if (stored)
            domain.values.insert(key, *stored);
        else
            domain.values.remove(key);
        // An empty optional records a removal, so the later merge deletes the key from the file
        // too; a later change of the same key replaces this entry.
        domain.pending.insert(key, stored);
    }
    scheduleWrite();
}

void OQUserDefaults::scheduleWrite()
{
    {
        QMutexLocker lock(&_mutex);
        // At most one synchronize is queued at a time, so many changes in one pass of the event
        // loop lead to one write.
        if (_writeScheduled)
            return;
        _writeScheduled = true;
    }
    QMetaObject::invokeMethod(this, &OQUserDefaults::synchronize, Qt::QueuedConnection);
}

bool OQUserDefaults::synchronize()
{
    QMutexLocker lock(&_mutex);
    // Cleared first, so a change made after this synchronize queues another.
    _writeScheduled = false;
    bool written = true;
    for (Domain* domain : { &_application, &_global }) {
        // A domain without pending changes is reread to pick up other programs' writes. One with
        // changes is merged and written; writeDomain comes first in the expression, so the second
        // domain is still written when the first fails.
        if (domain->pending.isEmpty())
            reloadDomain(*domain);
        else
            written = writeDomain(*domain) && written;
    }
    return written;
}

QVariantMap OQUserDefaults::readDomainFile(const QString& path)
{
    // A missing file is an empty domain, with no warning.
    if (!QFileInfo::exists(path))
        return {};
    QString error;
    const auto values = OQPropertyList::readFile(path, &error);
    if (!values || values->typeId() != QMetaType::QVariantMap) {
        qCWarning(oqPlatformLog) << "Defaults file ignored:"
                                 << (values ? path + QStringLiteral(" is not a dictionary") : error);
        return {};
    }
    return values->toMap();
}

void OQUserDefaults::reloadDomain(Domain& domain)
{
    // Pending keys are applied over the file's contents, so unsaved changes survive the reread.
    domain.values = readDomainFile(domain.path);
    for (auto it = domain.pending.cbegin(); it != domain.pending.cend(); ++it) {
        if (it.value())
            domain.values.insert(it.key(), *it.value());
        else
            domain.values.remove(it.key());
    }
}

bool OQUserDefaults::writeDomain(Domain& domain)
{
    if (!QDir().mkpath(QFileInfo(domain.path).absolutePath())) {
        qCWarning(oqPlatformLog) << "Cannot create the folder of" << domain.path;
        return false;
    }
    // Other programs of the user write the global domain too: merge under a lock so no one's keys are lost.
    QLockFile lockFile(domain.path + QStringLiteral(".lock"));
    constexpr int lockTimeoutMSecs = 2000;
    // After two seconds the write goes ahead without the lock rather than not at all.
    if (!lockFile.tryLock(lockTimeoutMSecs))
        qCWarning(oqPlatformLog) << "Writing" << domain.path << "without its lock:" << lockFile.error();
    // The merge takes the file as other programs left it and adds this process's pending keys.
    reloadDomain(domain);
    QString error;
    if (!OQPropertyList::writeFile(domain.values, domain.path, OQPropertyList::Format::Xml, &error)) {
        qCWarning(oqPlatformLog) << "Defaults not saved:" << error;
        return false;
    }
    // Pending changes are kept when writing fails, so the next synchronize tries them again.
    domain.pending.clear();
    return true;
}
