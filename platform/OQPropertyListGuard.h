#pragma once

#include "platform/OQPropertyList.h"

#include <QByteArray>
#include <QString>

// Checks the structure of serialised property lists against the limits before libplist parses them.
// libplist follows nesting by recursion and expands every reference of a binary list anew, so a small
// hostile file could overflow the stack or make it build billions of values.
class OQPropertyListGuard final {
public:
    // Element nesting, and closing tags matching their opening tags.
    static bool checkXml(const QByteArray& data, const OQPropertyListLimits& limits, QString* error);
    // Trailer and offset table in bounds, object references valid and acyclic, nesting and expanded
    // value count within the limits.
    static bool checkBinary(const QByteArray& data, const OQPropertyListLimits& limits, QString* error);
};
