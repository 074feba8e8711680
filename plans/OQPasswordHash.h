#pragma once

#include <QByteArray>
#include <optional>

// One more round of the password hash, for the panels that take a typed password: the password panel
// (hashed once, the form a plan carries) and the reattach list (hashed once more, the form stored on the
// destination). Hashing needs much memory and may fail; the failure is logged without the password and
// answers nothing, and the caller tells the user in its own words.
class OQPasswordHash final {
public:
    OQPasswordHash() = delete;

    static std::optional<QByteArray> hashedOnceMore(QByteArray password);
};
