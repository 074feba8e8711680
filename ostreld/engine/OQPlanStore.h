#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "ostreld/engine/OQStoreKeys.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

// One plan's folder on its destination: the plan's definition (with its password hashed twice,
// enough to check a password on reattach and useless to decrypt), the salt of a secure store, the
// catalog and the packs of objects. Everything a plan needs to be reattached from another
// installation is in this folder.
class OQPlanStore final {
public:
    // The plan's folder under the destination folder.
    static QString folderOf(const QString& destination, const QString& backupPlanId);
    static QString destinationOf(const OQBackupPlanInfo& plan);
    static bool isSecure(const OQBackupPlanInfo& plan);

    // The plans stored under the destination whose folders `uid` may read, as their definitions
    // say (passwords hashed twice).
    static QList<OQBackupPlanInfo> plansIn(const QString& destination, uint uid);
    static std::optional<OQBackupPlanInfo> readDefinition(const QString& folder);
    // Whether the password a plan carries (hashed once) is the one stored with the definition.
    static bool passwordMatches(const OQBackupPlanInfo& stored, const QByteArray& hashedPassword);

    // Opens the plan's folder for use, creating what is missing when `create`. The definition is
    // written again. Raises OQException (OQStoreErrors names for the destination's failures).
    OQPlanStore(const OQBackupPlanInfo& plan, bool create);

    const QString& folder() const { return _folder; }
    QString catalogPath() const;
    QString packsFolder() const;
    QString lockPath() const;
    // The keys, derived on first use (slow for a secure store).
    std::shared_ptr<const OQStoreKeys> keys();

private:
    void writeDefinition() const;
    QByteArray salt(bool create) const;

    OQBackupPlanInfo _plan;
    QString _folder;
    bool _create;
    std::shared_ptr<const OQStoreKeys> _keys;
};
