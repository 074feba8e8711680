#pragma once

#include <QVariantMap>

// The settings the service keeps per user.
class OQGlobalSettingsInfo final {
public:
    OQGlobalSettingsInfo() = default;
    explicit OQGlobalSettingsInfo(const QVariantMap& dictionary);
    QVariantMap dictionary() const;

    uint uid() const { return _uid; }
    void setUid(uint uid) { _uid = uid; }
    // Whether the service deletes from the destination the files deleted at their source.
    bool autodelete() const { return _autodelete; }
    void setAutodelete(bool autodelete) { _autodelete = autodelete; }

private:
    uint _uid = 0;
    bool _autodelete = false;
};
