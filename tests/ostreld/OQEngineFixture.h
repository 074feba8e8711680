#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "ostreld/engine/OQBackupRun.h"
#include "ostreld/engine/OQRestorer.h"
#include "support/OQTestTree.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <string>

// A source folder, a destination folder and a plan between them, with the engine driven in
// process: runs and restores as the service makes them, without a bus.
class OQEngineFixture : public ::testing::Test {
protected:
    // What a run reported.
    struct RunReport {
        OQBackupRun::Outcome outcome = OQBackupRun::Stopped;
        QStringList failed;
    };

    OQEngineFixture();
    // Removes the folder byte by byte: QTemporaryDir cannot remove names that are not UTF-8.
    ~OQEngineFixture() override;

    QString source() const { return _folder.filePath(QStringLiteral("src")); }
    QString destination() const { return _folder.filePath(QStringLiteral("dst")); }
    QString scratch(const QString& name) const { return _folder.filePath(name); }

    // A plan of the source folder; a secure one with the password hashed once, as a client sends it.
    OQBackupPlanInfo plan(bool secure = false, const QString& password = QStringLiteral("correct horse")) const;
    // One run; `stopAfterFiles` stops it after that many stored files (a run cut short).
    RunReport backup(const OQBackupPlanInfo& plan, int stopAfterFiles = -1, bool verifyStore = false,
        const OQUserCredentials& credentials = OQUserCredentials::ofProcess());
    // The failed entries (every path when the catalog cannot be opened); `announced` collects the
    // progress paths.
    QList<OQErrorInfo> restore(
        const OQBackupPlanInfo& plan, const OQRestorer::Order& order, QStringList* announced = nullptr);
    QList<double> snapshotDates(const OQBackupPlanInfo& plan);

    QTemporaryDir _folder;
};
