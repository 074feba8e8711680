/*
 * Converts a backup plan to and from its dictionary and writes log descriptions of it. Copying
 * goes through OQFiltersCopy so that a copy's filters are its own. The descriptions replace the
 * password with a marker, and a device-info value whose key names a secret with "<hidden>".
 */
#include "kit/core/OQBackupPlanInfo.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQFiltersFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"

#include <QStringList>

using namespace OQDictionaryValues;

namespace {

// Device info is written by plug-ins; a key that names a secret is never shown in a description.
bool keyNamesSecret(const QString& key)
{
    // The match is a case-insensitive substring, so "apiKey", "Passwords" and even "monkey" all
    // hide their value.
    for (const char* word : { "password", "token", "secret", "key" }) {
        if (key.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString filtersDescription(const OQFilterList& filters)
{
    QStringList descriptions;
    for (const OQFilterPtr& filter : filters)
        descriptions.append(filter->description());
    // An empty list gives "()".
    return QLatin1Char('(') + descriptions.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

QString OQBackupPlanInfo::deviceInfoDescription(const QVariantMap& deviceInfo)
{
    QStringList entries;
    // The map iterates in key order, so the same device info always describes the same way.
    for (auto it = deviceInfo.cbegin(); it != deviceInfo.cend(); ++it) {
        // Values are shown through QVariant::toString.
        const QString value = keyNamesSecret(it.key()) ? QStringLiteral("<hidden>") : it.value().toString();
        entries.append(QStringLiteral("%1 = %2").arg(it.key(), value));
    }
    return QLatin1Char('{') + entries.join(QStringLiteral("; ")) + QLatin1Char('}');
}

OQBackupPlanInfo::OQBackupPlanInfo(const QVariantMap& dictionary)
    : _id(stringValue(dictionary, OQBackupPlanIdKey))
    , _name(stringValue(dictionary, OQBackupPlanNameKey))
    , _deviceInfo(mapValue(dictionary, OQBackupPlanDeviceInfoKey))
    , _inclusionFilters(
          OQFiltersFactory::filtersFromDictionaries(listValue(dictionary, OQBackupPlanInclusionFiltersKey)))
    , _exclusionFilters(
          OQFiltersFactory::filtersFromDictionaries(listValue(dictionary, OQBackupPlanExclusionFiltersKey)))
    , _password(dataValue(dictionary, OQBackupPlanPasswordKey))
    , _creationDate(dateValue(dictionary, OQBackupPlanCreationDateKey))
    , _uid(uintValue(dictionary, OQBackupPlanUidKey))
    , _gid(uintValue(dictionary, OQBackupPlanGidKey))
    , _needsReattach(boolValue(dictionary, OQBackupPlanNeedsReattachKey))
{
}

OQBackupPlanInfo::OQBackupPlanInfo(const OQBackupPlanInfo& other)
    : _id(other._id)
    , _name(other._name)
    , _deviceInfo(other._deviceInfo)
    , _inclusionFilters(OQFiltersCopy(other._inclusionFilters))
    , _exclusionFilters(OQFiltersCopy(other._exclusionFilters))
    , _password(other._password)
    , _creationDate(other._creationDate)
    , _uid(other._uid)
    , _gid(other._gid)
    , _needsReattach(other._needsReattach)
{
}

// The copy is built before *this changes, so if copying the filters throws, the target is left as
// it was; the self check avoids a needless deep copy.
OQBackupPlanInfo& OQBackupPlanInfo::operator=(const OQBackupPlanInfo& other)
{
    if (this != &other) {
        OQBackupPlanInfo copy(other);
        *this = std::move(copy);
    }
    return *this;
}

QVariantMap OQBackupPlanInfo::dictionary() const
{
    QVariantMap dictionary {
        { OQBackupPlanIdKey, _id },
        { OQBackupPlanNameKey, _name },
        { OQBackupPlanDeviceInfoKey, _deviceInfo },
        { OQBackupPlanInclusionFiltersKey, OQFiltersFactory::dictionariesFromFilters(_inclusionFilters) },
        { OQBackupPlanExclusionFiltersKey, OQFiltersFactory::dictionariesFromFilters(_exclusionFilters) },
        { OQBackupPlanPasswordKey, _password },
        { OQBackupPlanUidKey, _uid },
        { OQBackupPlanGidKey, _gid },
        { OQBackupPlanNeedsReattachKey, _needsReattach },
    };
    // An invalid creation date is left out rather than stored.
    if (_creationDate.isValid())
        dictionary.insert(OQBackupPlanCreationDateKey, _creationDate);
    return dictionary;
}

QString OQBackupPlanInfo::generateId()
{
    // Replaces any id the plan already had.
    _id = OQKitStrings::generateGUID();
    return _id;
}

QString OQBackupPlanInfo::description() const
{
    const QString creationDate = _creationDate.isValid() ? _creationDate.toString(Qt::ISODate) : QStringLiteral("none");
    // The multi-argument arg() replaces %1 to %10 in a single pass, so a name or device value that
    // contains "%2" stays literal.
    return QStringLiteral("{id = %1; name = %2; creationDate = %3; uid = %4; gid = %5; needsReattach = %6; "
                          "password = %7; deviceInfo = %8; inclusionFilters = %9; exclusionFilters = %10}")
        .arg(_id, _name, creationDate, QString::number(_uid), QString::number(_gid),
            _needsReattach ? QStringLiteral("YES") : QStringLiteral("NO"),
            _password.isEmpty() ? QStringLiteral("none") : QStringLiteral("<set>"), deviceInfoDescription(_deviceInfo),
            filtersDescription(_inclusionFilters), filtersDescription(_exclusionFilters));
}

QString OQBackupPlanInfo::descriptionOfPlans(const QList<OQBackupPlanInfo>& plans)
{
    QStringList descriptions;
    for (const OQBackupPlanInfo& plan : plans)
        descriptions.append(plan.description());
    // Plans are joined by a comma and a newline; no plans gives "()".
    return QLatin1Char('(') + descriptions.join(QStringLiteral(",\n")) + QLatin1Char(')');
}
