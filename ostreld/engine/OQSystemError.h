#pragma once

#include <QString>
#include <cstring>

class OQSystemError final {
public:
    // The system's own words for an errno value.
    static QString text(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
};
