#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// The user's settings, looked up through three domains, first match wins:
//   application domain  <config>/ostrelquorvane/OstrelQuorvane.plist   this program's own settings
//   global domain       <config>/ostrel/GlobalPreferences.plist         shared by the user's programs of this product
//   registration domain registerDefaults(), in memory only, never written
// where <config> is QStandardPaths::GenericConfigLocation (~/.config), so that every program of the product
// finds the same files whatever its application name.
//
// Both files are XML property lists replaced atomically. A change is written from the event loop right after
// it is made (and by synchronize(), and when the application quits); writing merges the changed keys into
// the file as it is on disk then, so programs sharing a domain keep each other's keys. synchronize() also
// re-reads what other programs wrote. A missing or unreadable file is an empty domain.
//
// Values are property-list values (see OQPropertyList) and read back as it gives them: integers as qint64,
// dates in UTC, stored to the second. Thread-safe; the writes happen on the thread the object lives in.
class OQUserDefaults final : public QObject {
    Q_OBJECT

public:
    // The program's defaults, created on first use.
    static OQUserDefaults* standardUserDefaults();
    // For tests: forgets the current instance (writing what it holds) so that the next standardUserDefaults()
    // reads anew from `configFolder` (empty = the standard config folder) as a restarted program would.
    // Pointers obtained before are then invalid.
    static void resetStandardUserDefaultsForTesting(const QString& configFolder = {});

    // The domain files under a config folder.
    static QString applicationDomainPath(const QString& configFolder);
    static QString globalDomainPath(const QString& configFolder);

    OQUserDefaults(const QString& applicationDomainPath, const QString& globalDomainPath, QObject* parent = nullptr);
    ~OQUserDefaults() override;

    // Adds to the registration domain, replacing keys registered before.
    void registerDefaults(const QVariantMap& defaults);
    // Registers the dictionary in a property-list file; a missing or unreadable file registers nothing.
    bool registerDefaultsFromFile(const QString& path);

    QVariant objectForKey(const QString& key) const;
    // YES, true or a non-zero number (also as text) is true; anything else, or nothing, is false.
    bool boolForKey(const QString& key) const;
    // A number (or its text) truncated to an integer; anything else, or nothing, is 0.
    qint64 integerForKey(const QString& key) const;
    // A string, or a number's text; anything else, or nothing, is a null string.
    QString stringForKey(const QString& key) const;
    // Empty when missing or of another type.
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    // Invalid when missing or of another type.
    QDateTime dateForKey(const QString& key) const;

    // Stores in the application domain; an invalid QVariant removes the key. A value that is not a property
    // list throws OQException (NSInvalidArgumentException) and changes nothing.
    void setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void removeObjectForKey(const QString& key);

    QVariant globalObjectForKey(const QString& key) const;
    // As setObject, in the global domain.
    void setObjectInGlobalDomain(const QVariant& value, const QString& key);

    // Writes pending changes and reads back what other programs changed. False when a write failed; the
    // changes then stay pending for the next attempt.
    bool synchronize();

private:
    // One persistent domain: its file, the values as last read and merged, the changes not yet written
    // (an empty optional stands for a removal).
    struct Domain {
        QString path;
        QVariantMap values;
        QHash<QString, std::optional<QVariant>> pending;
    };

    static QVariantMap readDomainFile(const QString& path);
    static bool writeDomain(Domain& domain);
    static void reloadDomain(Domain& domain);

    void change(Domain& domain, const QVariant& value, const QString& key);
    void scheduleWrite();

    mutable QMutex _mutex;
    Domain _application;
    Domain _global;
    QVariantMap _registration;
    bool _writeScheduled = false;
};
