#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

struct _xmlDoc;
struct _xmlNode;

// An XML document from outside (a server's answer), read with libxml2 so that it cannot reach beyond
// itself: nothing is loaded from the network or from files, entities are never expanded (a reference to
// one reads as nothing), no DTD is loaded, libxml2's own size limits hold, and input past the caller's cap
// is refused unread. The document is freed with its owner. Any thread.
class OQXmlDocument final {
public:
    enum class Markup {
        // Anything short of well-formed XML with well-formed namespaces is refused.
        WellFormed,
        // Malformed markup is repaired as far as possible instead of failing.
        Repaired,
    };

    static OQXmlDocument parse(const QByteArray& data, qsizetype maximumBytes, Markup markup = Markup::WellFormed);

    bool isValid() const { return _document != nullptr; }
    // libxml2's reason when the document is not valid.
    const QString& error() const { return _error; }
    // Whether the document carries a document type (and with it perhaps entity declarations).
    bool declaresDocumentType() const;

    _xmlNode* rootElement() const;
    static QString name(const _xmlNode* node);
    // The first child element of that name, or null.
    static _xmlNode* firstChildElement(const _xmlNode* node, const char* name);
    // The element's own text and CDATA, without following entity references.
    static QString text(const _xmlNode* node);

private:
    struct Deleter {
        void operator()(_xmlDoc* document) const;
    };

    std::unique_ptr<_xmlDoc, Deleter> _document;
    QString _error;
};
