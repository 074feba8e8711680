#pragma once

#include "ostreld/engine/OQStorageBackend.h"

class QIODevice;

// The uploads of a server back-end: the bytes travel under a temporary name and take their own name only
// once complete, so that a cut connection never leaves a half file under a name the store uses. A failed
// upload removes what it left where it can; listings hide what it cannot.
class OQRenamingUploads : public OQStorageBackend {
public:
    void putFile(const QString& name, const QString& localPath) final;
    void put(const QString& name, const QByteArray& bytes) final;

protected:
    // Sends `content` to `temporaryName`, a clean name next to the final one.
    virtual void send(const QString& temporaryName, QIODevice& content) = 0;

private:
    void upload(const QString& name, QIODevice& content);
};
