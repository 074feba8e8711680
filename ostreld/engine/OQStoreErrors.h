#pragma once

#include "platform/OQException.h"

#include <QString>

// The failures of the destination that stop a run, as exception names.
class OQStoreErrors final {
public:
    static inline const QString DestinationFull = QStringLiteral("OQDestinationFull");
    static inline const QString DestinationGone = QStringLiteral("OQDestinationGone");
    static inline const QString DestinationError = QStringLiteral("OQDestinationError");

    // The exception for a failed system call on the destination, named after what errno says.
    [[noreturn]] static void raise(int error, const QString& what);
    // Whether an error of the catalog's database means the disk is full.
    static bool isFull(const OQException& exception);
};
