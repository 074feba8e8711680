/*
 * Checks and reads a WebDAV PROPFIND answer into one Response per DAV "response" element. parse
 * refuses through refuse(), which throws DestinationError, in this order: a body over the cap, XML
 * that is not well-formed, a declared document type, and a root that is not a DAV multistatus. For
 * each response, its href gives the decoded path. Only properties inside a propstat whose status
 * line reads 200 are handed to readProperties. Responses that end up without a path are dropped.
 */
#include "ostreld/engine/OQDavMultistatus.h"

#include "ostreld/engine/OQStoreErrors.h"
#include "platform/OQXmlDocument.h"

#include <QUrl>
#include <libxml/tree.h>

namespace {

[[noreturn]] void refuse(const QString& why)
{
    throw OQException(OQStoreErrors::DestinationError, QStringLiteral("The server's listing is refused: %1").arg(why));
}

// Elements are matched by the "DAV:" namespace URI, not by prefix, so "D:href" and "d:href" both
// count; an element without a namespace never matches.
bool isDav(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && node->ns && xmlStrEqual(node->ns->href, BAD_CAST "DAV:")
        && xmlStrEqual(node->name, BAD_CAST name);
}

template <typename Visit> void forEachDavChild(const xmlNode* node, const char* name, Visit visit)
{
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (isDav(child, name))
            visit(child);
    }
}

// The element's own text, entity references left out.
QByteArray textOf(const xmlNode* node)
{
    // Only direct text children are joined, so CDATA sections and nested elements are not read
    // either; trimming turns " 42\n" into "42".
    QByteArray text;
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE && child->content)
            text.append(reinterpret_cast<const char*>(child->content));
    }
    return text.trimmed();
}

std::optional<qint64> countOf(const xmlNode* node)
{
    const QByteArray text = textOf(node);
    bool isNumber = false;
    const qint64 value = text.toLongLong(&isNumber);
    // toLongLong accepts "+5", so a leading '+' is refused here along with negatives; empty text
    // or "12abc" fails isNumber and gives nothing rather than 0.
    if (!isNumber || value < 0 || text.startsWith('+'))
        return std::nullopt;
    return value;
}

void readProperties(const xmlNode* prop, OQDavMultistatus::Response& response)
{
    for (const xmlNode* property = prop->children; property; property = property->next) {
        if (isDav(property, "resourcetype"))
            forEachDavChild(property, "collection", [&](const xmlNode*) { response.isCollection = true; });
        else if (isDav(property, "getcontentlength"))
            response.contentLength = countOf(property);
        else if (isDav(property, "quota-available-bytes"))
            response.quotaAvailableBytes = countOf(property);
    }
}

bool isSuccess(const xmlNode* propstat)
{
    bool success = false;
    forEachDavChild(propstat, "status", [&](const xmlNode* status) {
        const QList<QByteArray> words = textOf(status).simplified().split(' ');
        // "HTTP/1.1 200 OK" splits into "HTTP/1.1" and "200" and succeeds, while "HTTP/1.1 404 Not
        // Found" fails; when several status elements appear, the last one decides.
        success = words.size() >= 2 && words[0].startsWith("HTTP/") && words[1] == "200";
    });
    return success;
}

} // namespace

QList<OQDavMultistatus::Response> OQDavMultistatus::parse(const QByteArray& body)
{
    // The size is checked before parsing, so an oversized body never reaches libxml2, and the same
    // cap is passed to the parser.
    if (body.size() > maximumBytes)
        refuse(QStringLiteral("larger than %1 bytes").arg(maximumBytes));
    const OQXmlDocument document = OQXmlDocument::parse(body, maximumBytes);
    if (!document.isValid())
        refuse(QStringLiteral("not well-formed XML"));
    if (document.declaresDocumentType())
        refuse(QStringLiteral("it declares a document type"));
    const xmlNode* root = document.rootElement();
    if (!root || !isDav(root, "multistatus"))
        refuse(QStringLiteral("not a multistatus"));

    QList<Response> responses;
    forEachDavChild(root, "response", [&](const xmlNode* node) {
        Response response;
        forEachDavChild(node, "href", [&](const xmlNode* href) {
            // With several hrefs, the last one wins; percent-encoded bytes are decoded, so "%20"
            // becomes a space.
            response.path = QUrl(QString::fromUtf8(textOf(href))).path(QUrl::FullyDecoded);
        });
        forEachDavChild(node, "propstat", [&](const xmlNode* propstat) {
            if (isSuccess(propstat))
                forEachDavChild(propstat, "prop", [&](const xmlNode* prop) { readProperties(prop, response); });
        });
        // A response with no href, or an empty one, is dropped even when its properties were read.
        if (!response.path.isEmpty())
            responses.append(response);
    });
    return responses;
}
