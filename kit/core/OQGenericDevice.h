#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

// A backup destination of one device type. Its device info (querySettings) goes into a plan:
// the settings its settings view produced (modifySettings), the settings attached by the wizard
// that made the plan (attachSettings, e.g. the Flickr folders) and OQDeviceClassId.
class OQGenericDevice {
public:
    // What the devices factory knows of a device type.
    struct DeviceType {
        QString classId;
        const char* name; // English, translated in context "OQGenericDevice"
        QString imageName;
        const char* description; // English, translated in context "OQGenericDevice"
        int rank;
    };

    explicit OQGenericDevice(DeviceType type);
    virtual ~OQGenericDevice();
    OQGenericDevice(const OQGenericDevice&) = delete;
    OQGenericDevice& operator=(const OQGenericDevice&) = delete;

    const QString& classId() const { return _type.classId; }
    QString name() const;
    const QString& imageName() const { return _type.imageName; }
    QString deviceDescription() const;
    int deviceRank() const { return _type.rank; }

    // Takes a device info dictionary (a plan's) as the device's settings.
    void initWithDictionary(const QVariantMap& deviceInfo);
    QVariantMap querySettings() const;
    // Replaces the settings from the settings view; the attached settings stay.
    virtual void modifySettings(const QVariantMap& settings);
    // Replaces the attached settings.
    void attachSettings(const QVariantMap& settings);
    bool isSecure() const;

    // Whether this destination and the one of deviceInfo could hold the same files: same device
    // type, host and user domain, and one destination folder inside the other (or the same),
    // compared on cleaned absolute paths. Destinations without a folder never overlap.
    virtual bool deviceBackupDestinationsOverlap(const QVariantMap& deviceInfo) const;

protected:
    const QVariantMap& settings() const { return _settings; }

private:
    DeviceType _type;
    QVariantMap _settings;
    QVariantMap _attachedSettings;
};

using OQGenericDevicePtr = std::shared_ptr<OQGenericDevice>;

// A folder on this computer or on a disk attached to it (OQDeviceMountPath); its path is kept
// absolute and clean.
class OQFolderDevice final : public OQGenericDevice {
public:
    using OQGenericDevice::OQGenericDevice;
    void modifySettings(const QVariantMap& settings) override;
};
