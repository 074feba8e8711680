#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

struct _xmlDoc;
struct _xmlNode;

// An XML document from outside (a server's answer), read with libxml2 so that it cannot reach beyond
// itself: nothing is loaded from the network or from files, entities are never expanded (a reference to
// one reads as nothing), no DTD is loaded, and input past maximumBytes is refused unread. Any thread.
class OQXmlDocument final {
public:
    static constexpr qsizetype maximumBytes = 1 << 20;

    // recover: repair malformed markup as far as possible instead of failing.
    static OQXmlDocument parse(const QByteArray& data, bool recover);

    bool isValid() const { return _document != nullptr; }
    // libxml2's reason when the document is not valid.
    const QString& error() const { return _error; }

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
