#pragma once

#include "kit/core/OQFilter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

// A backup plan's definition: what it takes (inclusion filters), what it leaves out (exclusion
// filters), where it goes (device info) and the hashed password of a secure destination.
// A value type: copying it copies its filters too, so that a copy can be edited alone.
class OQBackupPlanInfo final {
public:
    OQBackupPlanInfo() = default;
    // Missing or wrongly typed keys give empty values; filter dictionaries the factory refuses are
    // left out (and logged).
    explicit OQBackupPlanInfo(const QVariantMap& dictionary);
    OQBackupPlanInfo(const OQBackupPlanInfo& other);
    OQBackupPlanInfo& operator=(const OQBackupPlanInfo& other);
    OQBackupPlanInfo(OQBackupPlanInfo&&) noexcept = default;
    OQBackupPlanInfo& operator=(OQBackupPlanInfo&&) noexcept = default;

    QVariantMap dictionary() const;

    const QString& id() const { return _id; }
    void setId(const QString& id) { _id = id; }
    // Gives the plan a new GUID as its id and returns it.
    QString generateId();
    const QString& name() const { return _name; }
    void setName(const QString& name) { _name = name; }
    const QVariantMap& deviceInfo() const { return _deviceInfo; }
    void setDeviceInfo(const QVariantMap& deviceInfo) { _deviceInfo = deviceInfo; }
    const OQFilterList& inclusionFilters() const { return _inclusionFilters; }
    void setInclusionFilters(const OQFilterList& filters) { _inclusionFilters = filters; }
    const OQFilterList& exclusionFilters() const { return _exclusionFilters; }
    void setExclusionFilters(const OQFilterList& filters) { _exclusionFilters = filters; }
    const QByteArray& password() const { return _password; }
    void setPassword(const QByteArray& password) { _password = password; }
    const QDateTime& creationDate() const { return _creationDate; }
    void setCreationDate(const QDateTime& date) { _creationDate = date; }
    uint uid() const { return _uid; }
    void setUid(uint uid) { _uid = uid; }
    uint gid() const { return _gid; }
    void setGid(uint gid) { _gid = gid; }
    bool needsReattach() const { return _needsReattach; }
    void setNeedsReattach(bool needsReattach) { _needsReattach = needsReattach; }

    // For logs and feedback reports; tells whether there is a password, never the password.
    QString description() const;
    // The description of a list of plans, one after the other.
    static QString descriptionOfPlans(const QList<OQBackupPlanInfo>& plans);
    // A device info for logs: every key that names a secret (a password, a token) shows "<hidden>".
    static QString deviceInfoDescription(const QVariantMap& deviceInfo);

private:
    QString _id;
    QString _name;
    QVariantMap _deviceInfo;
    OQFilterList _inclusionFilters;
    OQFilterList _exclusionFilters;
    QByteArray _password;
    QDateTime _creationDate;
    uint _uid = 0;
    uint _gid = 0;
    bool _needsReattach = false;
};
