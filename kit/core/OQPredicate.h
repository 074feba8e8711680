#pragma once

#include "kit/core/OQBackupFilterItem.h"

#include <QString>
#include <memory>

// A predicate text over one file item, as qualifier filters hold it:
//   (node.name.pathExtension.lowercaseString = 'jpg') or (node.size > 1048576)
// Operands: key paths from "node" (name, path, parent, size, fileSize, isFile, isDirectory,
// fileType, creatorCode, followed by string keys pathExtension, lastPathComponent,
// lowercaseString, uppercaseString, length), string literals in single or double quotes, numbers,
// TRUE/YES/FALSE/NO. Comparisons: = == != <> < <= > >= BEGINSWITH ENDSWITH CONTAINS, and
// IN { literal, ... }. Combined with and/AND/&&, or/OR/||, not/NOT/!, parentheses,
// TRUEPREDICATE and FALSEPREDICATE. Keywords are case-insensitive; string comparisons are exact.
// Immutable once parsed, so one predicate serves every copy of a filter and every thread.
class OQPredicate final {
public:
    class Node;

    // Throws OQException (name "OQInvalidPredicateException") with the position of the fault.
    static std::shared_ptr<const OQPredicate> parse(const QString& text);

    bool evaluate(const OQBackupFilterItem& item) const;
    const QString& text() const { return _text; }

    ~OQPredicate();

private:
    OQPredicate(QString text, std::unique_ptr<Node> root);

    QString _text;
    std::unique_ptr<Node> _root;
};

// The extension of a file name: the text after its last dot, empty when there is none or when the
// only dot starts the name (".profile").
QString OQPathExtension(const QString& name);
// The same as a view into the name, for callers that only compare it.
QStringView OQPathExtensionView(QStringView name);
