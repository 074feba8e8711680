#pragma once

#include "ostreld/photos/OQPhotoHttp.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// What a photo service answered to a call: `<rsp stat="ok">` with its elements, or `<rsp stat="fail">` with
// `<err code=".." msg=".."/>`. Read with libxml2 so that the answer cannot reach beyond itself: nothing
// is loaded from the network or from files, entities are never expanded and no DTD is read. Anything else
// (HTML, an empty or truncated body, a body over the cap) is Unreadable. Values are short texts, never
// used as names of anything on disk. Any thread.
class OQPhotoAnswer final {
public:
    enum class Status { Ok, Failed, Unreadable };

    struct Element {
        QString name;
        QString text;
        QMap<QString, QString> attributes;
    };

    static OQPhotoAnswer parse(const QByteArray& body);
    // The answer to a call (`what`, for the reason), or the OQPhotoErrors exception it means: no answer, an
    // HTTP error or an unreadable body is ServerFailed, HTTP 401 and the codes of a refused token (98, 99)
    // NotAuthorized, other codes of 95 and above (key, signature, service down) ServerFailed, and any
    // code below that Refused (this call only), unless it is one of `acceptedCodes`.
    static OQPhotoAnswer checked(
        const QString& what, const OQPhotoHttp::Response& response, const QList<int>& acceptedCodes = {});

    Status status() const { return _status; }
    // For Failed: the service's error code and message; for Unreadable, why.
    int errorCode() const { return _errorCode; }
    const QString& errorMessage() const { return _errorMessage; }
    // The first element of that name directly in the answer, or nothing.
    const Element* element(const QString& name) const;

    static constexpr qsizetype maximumBytes = 64 * 1024;
    static constexpr qsizetype maximumElements = 64;
    static constexpr qsizetype maximumValueLength = 1024;

private:
    Status _status = Status::Unreadable;
    int _errorCode = 0;
    QString _errorMessage;
    QList<Element> _elements;
};
