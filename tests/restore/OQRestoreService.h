#pragma once

#include "kit/link/OQNullDaemonCommands.h"
#include "platform/OQException.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// An in-process service that records the restore commands and aborts it is sent; the test answers
// them by calling the notifications of the object under test, as the dispatcher would. With
// `failing`, every command raises as a vanished service's would.
class OQRestoreService final : public OQNullDaemonCommands {
public:
    // Files, Version and Recursive match the three restore calls. The plain and user forms of each
    // call share one kind and differ only in which Command fields they fill.
    enum Kind { Files, Version, Recursive };
    // Built by positional aggregate initialization in the restore calls, so the field order here
    // decides which argument lands in which field. The plain forms leave both user fields empty.
    // The user forms leave toPath empty.
    struct Command {
        Kind kind;
        QString requestId;
        QStringList paths; // the files, or the one path restored
        QString toPath;
        QString versionId = {};
        QString fromUser = {};
        QString toUser = {};
        QDateTime snapshotDate = {};
        int options = 0;
    };

    struct Search {
        QString requestId;
        QString keyword;
        int options = 0;
    };

    // When set, check() throws on every call that uses it, and nothing is appended.
    bool failing = false;
    // Reported as the plan's connected state by backupPlanPropertiesForId.
    bool connected = true;
    // Returned as-is by directoriesFromDirectory; when unset, the call returns no value.
    std::optional<QStringList> homeFolders;
    QList<Command> commands;
    // Request ids passed to abortRestoreRequest, in call order.
    QStringList aborted;
    QList<Search> searches;
    QStringList abortedSearches;
    QList<std::pair<QString, QString>> versionRequests; // request id, path
    QStringList snapshots; // request ids
    QStringList listings; // paths
    QStringList abortedVersions;

    // Every plan id gets the same properties, which differ only in the `connected` flag.
    std::optional<OQBackupPlanProperties> backupPlanPropertiesForId(const QString&) override
    {
        OQBackupPlanProperties properties;
        properties.setConnected(connected);
        return properties;
    }
    std::optional<QStringList> directoriesFromDirectory(
        const QString&, const QString&, const OQFilterPtr&, int) override
    {
        return homeFolders;
    }
    void requestSnapshots(const QString& requestId, const QString&, const OQFilterPtr&) override
    {
        check();
        snapshots.append(requestId);
    }
    void requestDirectoryContents(const QString&, const QString& path, const QString&, const OQFilterPtr&, int) override
    {
        check();
        listings.append(path);
    }
    void requestDirectoryContentsAtDate(
        const QString&, const QString& path, const QString&, const OQFilterPtr&, const QDateTime&, int) override
    {
        check();
        listings.append(path);
    }
    void search(const QString& requestId, const QString& keyword, const QString&, int options) override
    {
        check();
        searches.append({ requestId, keyword, options });
    }
    // With the comma operator, check() runs first, so when failing is set it throws and the id is
    // not recorded.
    void abortSearchRequest(const QString& requestId) override { check(), abortedSearches.append(requestId); }
    void requestVersions(const QString& requestId, const QString& path, const QString&) override
    {
        check();
        versionRequests.append({ requestId, path });
    }
    void abortVersionsRequest(const QString& requestId) override { check(), abortedVersions.append(requestId); }

    // The plain form sends no date or options, so only kind, request id, paths and toPath are set.
    void restoreLastVersionOfFiles(
        const QString& requestId, const QStringList& paths, const QString& toPath, const QString&) override
    {
        check();
        commands.append({ Files, requestId, paths, toPath });
    }
    void restoreLastVersionOfFiles(const QString& requestId, const QStringList& paths, const QString& srcUser,
        const QString& toUser, int, int, const QString&) override
    {
        check();
        commands.append({ Files, requestId, paths, QString(), QString(), srcUser, toUser });
    }
    // The one source path is stored as a single-element `paths`.
    void restoreVersion(const QString& requestId, const QString& versionId, const QString&, const QString& fromPath,
        const QString& toPath, const QString&) override
    {
        check();
        commands.append({ Version, requestId, { fromPath }, toPath, versionId });
    }
    void restoreVersion(const QString& requestId, const QString& versionId, const QString&, const QString& fromPath,
        const QString& srcUser, const QString& toUser, int, int, const QString&) override
    {
        check();
        commands.append({ Version, requestId, { fromPath }, QString(), versionId, srcUser, toUser });
    }
    // The only forms that record snapshotDate and options, which the progress tests compare.
    void recursiveRestore(const QString& requestId, const QString& fromPath, const QString& toPath, const QString&,
        const OQFilterPtr&, const QDateTime& snapshotDate, int options) override
    {
        check();
        commands.append(
            { Recursive, requestId, { fromPath }, toPath, QString(), QString(), QString(), snapshotDate, options });
    }
    void recursiveRestore(const QString& requestId, const QString& fromPath, const QString& fromUser,
        const QString& toUser, int, int, const QString&, const OQFilterPtr&, const QDateTime& snapshotDate,
        int options) override
    {
        check();
        commands.append(
            { Recursive, requestId, { fromPath }, QString(), QString(), fromUser, toUser, snapshotDate, options });
    }
    void abortRestoreRequest(const QString& requestId) override { check(), aborted.append(requestId); }

private:
    // Throws an OQException, so callers see the same failure a lost daemon connection would cause.
    void check() const
    {
        if (failing)
            throw OQException(QStringLiteral("NSPortTimeoutException"), QStringLiteral("the service is gone"));
    }
};
