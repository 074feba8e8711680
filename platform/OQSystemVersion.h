#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

// The operating system's version, compared component by component. Here it is the kernel's release,
// which every Linux system has and which only grows.
class OQSystemVersion final {
public:
    constexpr OQSystemVersion(int majorVersion, int minorVersion = 0, int patchVersion = 0)
        : _major(majorVersion)
        , _minor(minorVersion)
        , _patch(patchVersion)
    {
    }

    constexpr int majorVersion() const { return _major; }
    constexpr int minorVersion() const { return _minor; }
    constexpr int patchVersion() const { return _patch; }

    // The leading "major[.minor[.patch]]" of a version text ("6.1.0-18-amd64" gives 6.1.0); missing
    // components are 0. Nothing when the text does not start with a number or a number is too large.
    static std::optional<OQSystemVersion> fromString(QStringView text);
    // The running system's version; nothing when it cannot be read.
    static std::optional<OQSystemVersion> current();

    QString toString() const;

    friend constexpr auto operator<=>(const OQSystemVersion&, const OQSystemVersion&) = default;

private:
    int _major;
    int _minor;
    int _patch;
};
