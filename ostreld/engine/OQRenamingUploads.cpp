/*
 * Funnels both kinds of upload into one path: the content becomes a read-only device, is sent
 * under a temporary name beside its final one, and is renamed into place.
 */
#include "ostreld/engine/OQRenamingUploads.h"

#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreNames.h"

#include <QBuffer>
#include <QFile>

void OQRenamingUploads::putFile(const QString& name, const QString& localPath)
{
    QFile file(localPath);
    // A local file that cannot be opened fails before anything reaches the server.
    if (!file.open(QIODevice::ReadOnly))
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("%1: %2").arg(localPath, file.errorString()));
    upload(name, file);
}

void OQRenamingUploads::put(const QString& name, const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    upload(name, buffer);
}

void OQRenamingUploads::upload(const QString& name, QIODevice& content)
{
    // The name is checked before a temporary name is derived from it and anything is sent.
    OQStoreNames::check(name);
    const QString temporary = OQStoreNames::temporaryFor(name);
    try {
        send(temporary, content);
        // The rename follows only a completed send(), so the final name never holds partial bytes.
        rename(temporary, name);
    } catch (const OQException&) {
        try {
            remove(temporary);
        } catch (const OQException&) {
            // The upload's own failure is the one to report; a leftover is hidden from listings.
        }
        throw;
    }
}
