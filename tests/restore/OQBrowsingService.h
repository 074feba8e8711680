#pragma once

#include "kit/link/OQNullDaemonCommands.h"
#include "platform/OQException.h"

#include <QList>
#include <QString>

// An in-process service that records the browse requests and aborts it is sent; the test answers
// them by calling the notifications of the object under test, as the dispatcher would. With
// `failing`, every command raises as a vanished service's would.
class OQBrowsingService final : public OQNullDaemonCommands {
public:
    struct Request {
        QString requestId;
        QString path;
        QString backupPlanId;
        OQFilterPtr filter;
        int options = 0;
        // Of a listing: the snapshot date asked for; invalid for the listing as it stands.
        QDateTime date {};
    };

    bool failing = false;
    QList<Request> snapshotRequests;
    QList<Request> listingRequests;
    QList<Request> versionRequests;
    QStringList abortedSnapshots;
    QStringList abortedListings;
    QStringList abortedVersions;

    void requestSnapshots(const QString& requestId, const QString& backupPlanId, const OQFilterPtr& filter) override
    {
        check();
        snapshotRequests.append({ requestId, QString(), backupPlanId, filter });
    }
    void requestDirectoryContents(const QString& requestId, const QString& path, const QString& backupPlanId,
        const OQFilterPtr& filter, int options) override
    {
        check();
        listingRequests.append({ requestId, path, backupPlanId, filter, options });
    }
    void requestDirectoryContentsAtDate(const QString& requestId, const QString& path, const QString& backupPlanId,
        const OQFilterPtr& filter, const QDateTime& date, int options) override
    {
        check();
        listingRequests.append({ requestId, path, backupPlanId, filter, options, date });
    }
    void requestVersions(const QString& requestId, const QString& path, const QString& backupPlanId) override
    {
        check();
        versionRequests.append({ requestId, path, backupPlanId });
    }
    void abortSnapshotsRequest(const QString& requestId) override { check(), abortedSnapshots.append(requestId); }
    void abortDirectoryContentsRequest(const QString& requestId) override
    {
        check();
        abortedListings.append(requestId);
    }
    void abortVersionsRequest(const QString& requestId) override { check(), abortedVersions.append(requestId); }

    // The latest listing request for a path; an empty id when there is none.
    QString listingOf(const QString& path) const
    {
        for (auto request = listingRequests.crbegin(); request != listingRequests.crend(); ++request)
            if (request->path == path)
                return request->requestId;
        return QString();
    }
    QString versionsOf(const QString& path) const
    {
        for (auto request = versionRequests.crbegin(); request != versionRequests.crend(); ++request)
            if (request->path == path)
                return request->requestId;
        return QString();
    }

private:
    void check() const
    {
        if (failing)
            throw OQException(QStringLiteral("NSPortTimeoutException"), QStringLiteral("the service is gone"));
    }
};
