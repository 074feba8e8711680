/*
 * Wraps libxml2 parsing of untrusted bytes behind a size cap and fixed parser options. parse
 * builds a private parser context, reads the bytes, and turns every failure into a null document
 * with a message in _error. Once parsed, the document is walked through raw libxml2 nodes with
 * static helpers that accept null and answer empty results. Ownership of the tree sits in a
 * unique_ptr with a custom deleter.
 */
#include "platform/OQXmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

void OQXmlDocument::Deleter::operator()(_xmlDoc* document) const
{
    xmlFreeDoc(document);
}

namespace {

struct ContextDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

} // namespace

OQXmlDocument OQXmlDocument::parse(const QByteArray& data, qsizetype maximumBytes, Markup markup)
{
    OQXmlDocument document;
    // The cap is checked before libxml2 sees any byte, so oversized input is never parsed.
    if (data.size() > maximumBytes) {
        document._error = QStringLiteral("The document is larger than %1 bytes").arg(maximumBytes);
        return document;
    }
    if (data.isEmpty()) {
        document._error = QStringLiteral("The document is empty");
        return document;
    }
    // Never XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: entities stay references, no DTD is
    // fetched and libxml2's own size limits hold.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    if (markup == Markup::Repaired)
        options |= XML_PARSE_RECOVER;
    // A context of its own keeps the error and the well-formedness flags tied to this parse. A
    // null context is reported as an allocation failure.
    const std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context)
        throw std::bad_alloc();
    document._document.reset(
        xmlCtxtReadMemory(context.get(), data.constData(), int(data.size()), nullptr, nullptr, options));
    // With recovery on, libxml2 can return a tree despite errors, so WellFormed mode drops any
    // tree whose flags show a flaw. Repaired mode keeps it.
    const bool wellFormed = context->wellFormed && context->nsWellFormed;
    if (!document._document || (markup == Markup::WellFormed && !wellFormed)) {
        document._document.reset();
        const xmlError* error = xmlCtxtGetLastError(context.get());
        // libxml2's message, trimmed of surrounding whitespace, or a fixed text when it gave none.
        document._error = error && error->message ? QString::fromUtf8(error->message).trimmed()
                                                  : QStringLiteral("The document could not be read");
    } else if (!xmlDocGetRootElement(document._document.get())) {
        document._document.reset();
        document._error = QStringLiteral("The document has no root element");
    }
    return document;
}

bool OQXmlDocument::declaresDocumentType() const
{
    // Either an internal subset or an external one counts.
    return _document && (_document->intSubset || _document->extSubset);
}

_xmlNode* OQXmlDocument::rootElement() const
{
    return _document ? xmlDocGetRootElement(_document.get()) : nullptr;
}

QString OQXmlDocument::name(const _xmlNode* node)
{
    return node ? QString::fromUtf8(reinterpret_cast<const char*>(node->name)) : QString();
}

_xmlNode* OQXmlDocument::firstChildElement(const _xmlNode* node, const char* name)
{
    // Looks only at direct children, skips non-element nodes and compares names byte for byte,
    // ignoring namespaces.
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(name)))
            return child;
    }
    return nullptr;
}

QString OQXmlDocument::text(const _xmlNode* node)
{
    QByteArray text;
    // Only direct text and CDATA children are joined. Text inside child elements and entity
    // references is left out.
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            text.append(reinterpret_cast<const char*>(child->content));
    }
    return QString::fromUtf8(text);
}
