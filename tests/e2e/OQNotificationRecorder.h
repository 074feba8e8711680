/*
 * Records each service notification it receives as one line of text, so that tests can wait for a
 * specific line or look for a fragment of one. Each override formats its arguments into a fixed
 * pattern: a keyword, then the ids, then counts or flags. Booleans appear as 1 or 0, which is what
 * the tests' expected lines such as "add <id> 1" rely on. Lines are appended in the order the
 * notifications arrive, and the tests compare that order. waitFor polls with event processing, so
 * it must run on the thread that delivers the notifications.
 */
#pragma once

#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQErrorInfo.h"
#include "kit/link/OQDaemonNotificationsTarget.h"

#include <QStringList>
#include <QTest>
#include <algorithm>

// Keeps every notification as a line of text, to be waited for and compared.
class OQNotificationRecorder final : public OQDaemonNotificationsTarget {
public:
    QStringList lines;

    // Matches a whole line exactly; it returns false if no such line appears within the timeout,
    // 10 seconds by default.
    bool waitFor(const QString& line, int milliseconds = 10000)
    {
        return QTest::qWaitFor([&] { return lines.contains(line); }, milliseconds);
    }
    // Matches any line containing the text, checking only what has already arrived without
    // waiting.
    bool heardOf(const QString& text) const
    {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.contains(text); });
    }

    void initializingNotification() override { lines.append(QStringLiteral("initializing")); }
    void initializationDoneNotification() override { lines.append(QStringLiteral("initializationDone")); }
    void pausedNotification() override { lines.append(QStringLiteral("paused")); }
    void resumedNotification() override { lines.append(QStringLiteral("resumed")); }
    void addBackupPlanNotification(const QString& id, bool succeeded) override
    {
        lines.append(QStringLiteral("add %1 %2").arg(id).arg(succeeded));
    }
    void removeBackupPlanNotification(const QString& id, bool succeeded) override
    {
        lines.append(QStringLiteral("remove %1 %2").arg(id).arg(succeeded));
    }
    void backupPlanPropertiesChangedNotification(const QString& id, const QVariantMap& properties) override
    {
        // Keeps only the pause state, so property changes that differ in other fields produce
        // identical lines.
        lines.append(QStringLiteral("properties %1 %2").arg(id).arg(OQBackupPlanProperties(properties).pauseState()));
    }
    void directoryContentsNotification(const QString& requestId, const QList<QVariantMap>& files,
        const QList<QVariantMap>& directories, bool isLastBatch) override
    {
        // Records the number of file and directory entries and the last-batch flag, not the
        // entries themselves.
        lines.append(QStringLiteral("contents %1 %2 %3 %4")
                         .arg(requestId)
                         .arg(files.size())
                         .arg(directories.size())
                         .arg(isLastBatch));
    }
    void searchResultsNotification(const QString& requestId, const QList<QVariantMap>& files, bool isLastBatch) override
    {
        lines.append(QStringLiteral("search %1 %2 %3").arg(requestId).arg(files.size()).arg(isLastBatch));
    }
    void fetchSnapshotsResultsNotification(
        const QString& requestId, const QList<QDateTime>& snapshots, bool isLastBatch) override
    {
        lines.append(QStringLiteral("snapshots %1 %2 %3").arg(requestId).arg(snapshots.size()).arg(isLastBatch));
    }
    void versionsNotification(const QString& requestId, const QList<QVariantMap>& versions) override
    {
        lines.append(QStringLiteral("versions %1 %2").arg(requestId).arg(versions.size()));
    }
    // The third string is ignored. Failed files are reduced to their paths joined by commas, so an
    // empty list leaves nothing after "failed ".
    void restoreCompletedNotification(const QString& requestId, const QString& backupPlanId, const QString&,
        const QList<QVariantMap>& failedFiles) override
    {
        QStringList paths;
        for (const QVariantMap& failed : failedFiles)
            paths.append(OQErrorInfo(failed).filePath());
        lines.append(
            QStringLiteral("restored %1 %2 failed %3").arg(requestId, backupPlanId, paths.join(QLatin1Char(','))));
    }
};
