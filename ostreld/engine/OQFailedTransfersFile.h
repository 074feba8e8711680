#pragma once

#include "kit/core/OQErrorInfo.h"

#include <QMap>
#include <QString>

// The failed transfers of a plan's latest run, kept in the service's state folder so that a service
// started again still tells what could not be backed up before it stopped. One file per plan and
// owner; the plan id (which a client chooses) only ever reaches the file name hashed.
class OQFailedTransfersFile final {
public:
    OQFailedTransfersFile(const QString& folder, uint uid, const QString& backupPlanId);

    // By path; empty when nothing was kept or the file cannot be read.
    QMap<QString, OQErrorInfo> load() const;
    // Replaces what was kept; a failure to write is logged, the list in memory stays right.
    void save(const QMap<QString, OQErrorInfo>& failed) const;
    void remove() const;

    const QString& path() const { return _path; }

private:
    QString _path;
};
