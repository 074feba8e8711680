#pragma once

#include <QString>

// Names of the OQException a photo service's call raises: what the upload does next depends on them.
namespace OQPhotoErrors {
// The account's token was refused (revoked, expired): nothing more is sent until it is authorised again.
inline const QString NotAuthorized = QStringLiteral("OQPhotoNotAuthorized");
// The service cannot be reached or answered something unusable: the uploads are tried again later.
inline const QString ServerFailed = QStringLiteral("OQPhotoServerFailed");
// The service refused this photo only: the others go on.
inline const QString Refused = QStringLiteral("OQPhotoRefused");
}
