/*
 * Turns a photo service's XML body into an OQPhotoAnswer, and in checked maps the transport
 * outcome and the answer's status to either the answer or an OQException. parse keeps at most
 * maximumElements direct children of the root, with their text and attributes, each value cut to
 * maximumValueLength, and reads stat afterwards. checked calls parse only once the HTTP exchange
 * completed with status 200.
 */
#include "ostreld/photos/OQPhotoAnswer.h"

#include "ostreld/photos/OQPhotoErrors.h"
#include "platform/OQException.h"
#include "platform/OQXmlDocument.h"

#include <libxml/tree.h>

namespace {

// A null libxml value, such as an absent name or attribute, becomes an empty QString.
QString bounded(const xmlChar* value)
{
    return value ? QString::fromUtf8(reinterpret_cast<const char*>(value)).left(OQPhotoAnswer::maximumValueLength)
                 : QString();
}

QString textOf(const xmlNode* node)
{
    QByteArray text;
    // Joins only text and CDATA children, skipping nested elements, and stops once more than the
    // cap has been gathered so a huge text is not copied whole; the trimmed result is then cut to
    // the cap in characters.
    for (const xmlNode* child = node->children; child; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            text.append(reinterpret_cast<const char*>(child->content));
        if (text.size() > OQPhotoAnswer::maximumValueLength)
            break;
    }
    return QString::fromUtf8(text).trimmed().left(OQPhotoAnswer::maximumValueLength);
}

// The codes of a call the account's token does not allow: invalid token, insufficient permissions.
constexpr int invalidAuthToken = 98;
constexpr int insufficientPermissions = 99;
// Codes from 95 up are classed as faults of the call as a whole (key, signature, service); codes
// below are a refusal of this one request.
constexpr int firstCallError = 95;

} // namespace

OQPhotoAnswer OQPhotoAnswer::parse(const QByteArray& body)
{
    OQPhotoAnswer answer;
    // The size test comes before parsing, so a body over 64 KiB is never handed to libxml2.
    if (body.isEmpty() || body.size() > maximumBytes) {
        answer._errorMessage = QStringLiteral("The answer is empty or larger than %1 bytes").arg(maximumBytes);
        return answer;
    }
    // A broken answer is no answer: never repaired.
    const OQXmlDocument document = OQXmlDocument::parse(body, maximumBytes);
    const xmlNode* root = document.rootElement();
    if (!root || !xmlStrEqual(root->name, BAD_CAST "rsp")) {
        answer._errorMessage = QStringLiteral("The answer is not a photo service's answer");
        return answer;
    }
    for (const xmlNode* child = root->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        // Elements past the 64th are silently ignored rather than making the answer unreadable.
        if (answer._elements.size() >= maximumElements)
            break;
        Element element;
        element.name = bounded(child->name);
        element.text = textOf(child);
        for (const xmlAttr* attribute = child->properties; attribute; attribute = attribute->next) {
            // xmlNodeGetContent returns an allocated copy of the attribute's value, which is freed
            // right after being bounded.
            xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute));
            element.attributes.insert(bounded(attribute->name), bounded(value));
            xmlFree(value);
        }
        answer._elements.append(element);
    }
    // stat is read after the elements are kept, because a fail answer takes its code and message
    // from the err element among them.
    xmlChar* stat = xmlGetProp(root, BAD_CAST "stat");
    const QString status = bounded(stat);
    xmlFree(stat);
    if (status == QLatin1String("ok")) {
        answer._status = Status::Ok;
    } else if (status == QLatin1String("fail")) {
        answer._status = Status::Failed;
        const Element* error = answer.element(QStringLiteral("err"));
        // A fail with no err element, or with a code that is not a number, gets code 0, which
        // checked classes as Refused unless 0 is accepted.
        answer._errorCode = error ? error->attributes.value(QStringLiteral("code")).toInt() : 0;
        answer._errorMessage = error ? error->attributes.value(QStringLiteral("msg")) : QString();
    } else {
        answer._errorMessage = QStringLiteral("The answer has no status");
    }
    return answer;
}

const OQPhotoAnswer::Element* OQPhotoAnswer::element(const QString& name) const
{
    for (const Element& element : _elements) {
        if (element.name == name)
            return &element;
    }
    return nullptr;
}

OQPhotoAnswer OQPhotoAnswer::checked(
    const QString& what, const OQPhotoHttp::Response& response, const QList<int>& acceptedCodes)
{
    const auto failed = [&](const QString& name, const QString& why) {
        return OQException(name, QStringLiteral("%1: %2").arg(what, why));
    };
    if (!response.completed)
        throw failed(OQPhotoErrors::ServerFailed, response.error);
    if (response.status == 401)
        throw failed(OQPhotoErrors::NotAuthorized, QStringLiteral("HTTP 401"));
    if (response.status != 200)
        throw failed(OQPhotoErrors::ServerFailed, QStringLiteral("HTTP %1").arg(response.status));
    OQPhotoAnswer answer = parse(response.body);
    // Accepted codes return before any classification, so even 98, if listed, comes back as an
    // answer. For example, with acceptedCodes {1}, a fail of code 1 is returned; unaccepted codes
    // go on: 99 throws NotAuthorized, 96 ServerFailed, 2 Refused.
    if (answer.status() == Status::Ok
        || (answer.status() == Status::Failed && acceptedCodes.contains(answer.errorCode())))
        return answer;
    if (answer.status() == Status::Unreadable)
        throw failed(OQPhotoErrors::ServerFailed, answer.errorMessage());
    const QString reason = QStringLiteral("error %1 (%2)").arg(answer.errorCode()).arg(answer.errorMessage());
    if (answer.errorCode() == invalidAuthToken || answer.errorCode() == insufficientPermissions)
        throw failed(OQPhotoErrors::NotAuthorized, reason);
    throw failed(answer.errorCode() >= firstCallError ? OQPhotoErrors::ServerFailed : OQPhotoErrors::Refused, reason);
}
