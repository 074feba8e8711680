#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQUserCredentials.h"
#include "ostreld/engine/OQBackupRun.h"
#include "ostreld/engine/OQSourceScanner.h"
#include "ostreld/photos/OQPhotoServices.h"

#include <QList>
#include <QString>
#include <functional>

class OQPhotoRecord;

// One run of a photo plan, in place of a backup run: walks the plan's inclusions with its exclusions as a
// backup run does (OQSourceScanner), sends each photo not sent yet to the plan's photo service and puts it in
// the plan's album there (Flickr: the photoset named by OQDeviceFlickrPhotosetName, made with the first
// photo). A photo changed since it was sent (size and time first, then the content's hash) replaces the one
// online. Photos deleted here stay online.
// It reports as a backup run does: scan and transfer progress and failed transfers through the run's
// observer, the plan's state through `changeProperties`. A refused token ends the run NotAuthorized (the
// account is marked revoked); a service that fails or answers nonsense ends it ServerFailed (the plan is
// tried again later); a photo the service refuses is a failed transfer. On the plan runner's thread.
class OQPhotoUploader final : private OQSourceScanner::Visitor {
public:
    using PropertiesChange = std::function<void(const std::function<void(OQBackupPlanProperties&)>&)>;

    static bool handles(const OQBackupPlanInfo& plan);

    OQPhotoUploader(const OQBackupPlanInfo& plan, uint uid, OQUserCredentials credentials, bool actAsOwner,
        OQBackupRun::Observer& observer, PropertiesChange changeProperties);
    ~OQPhotoUploader() override;

    OQPhotoServices::Outcome run();

private:
    struct Photo {
        QString path;
        qint64 size = 0;
        qint64 mtimeNs = 0;
    };
    class Destination;
    class FlickrDestination;
    class ShutterflyDestination;

    std::unique_ptr<Destination> destination(OQPhotoServices& services) const;
    // Sends the photo unless it is as recorded, and records it. A photo the service refuses is a failed
    // transfer; any other failure raises, and ends the run.
    void send(const Photo& photo, Destination& destination, OQPhotoRecord& record, const QString& recordPath);
    void finish(OQPhotoServices::Outcome outcome, const OQPhotoRecord& record);

    bool stopRequested() override;
    void folderListed(const QString& path, const OQSourceScanner::Entry& self, bool folderTaken,
        const OQSourceScanner::TakenEntries& taken, const QStringList& subFolders, bool complete) override;
    void folderLeft(const QString&) override { }
    void refused(const QString& path, const QString& reason) override;
    void rootMissing(const QString&) override { }
    void progress(quint64 scannedFiles) override;

    const OQBackupPlanInfo& _plan;
    const uint _uid;
    const OQUserCredentials _credentials;
    const bool _actAsOwner;
    OQBackupRun::Observer& _observer;
    const PropertiesChange _changeProperties;
    QList<Photo> _photos;
    quint64 _sentFiles = 0;
};
