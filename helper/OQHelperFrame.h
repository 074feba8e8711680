#pragma once

#include "helper/OQPlist.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

// One message between the client and the privileged helper: a 4-byte length in the machine's byte order,
// then that many bytes of an XML property list with a dictionary on top. A request is preceded by a
// fixed-size authorization form. The reader takes its bytes from any source, so that a socket and a
// fuzzer's buffer go through the same code; it never reads past what the length announced.
class OQHelperFrame final {
public:
    static constexpr std::size_t authorizationFormSize = 32;
    static constexpr std::uint32_t maximumPayloadSize = 1u << 20;
    // A request or response holds one flat dictionary; libplist follows nesting by recursion, so the
    // containers are counted before it parses and a payload with more is refused.
    static constexpr int maximumContainers = 8;

    enum class Error { none, unreadable, tooLarge, malformed };

    // Fills the buffer with exactly `count` bytes; false when the source ends or fails first.
    using Source = std::function<bool(void* buffer, std::size_t count)>;

    // Reads one length and dictionary. An empty payload is malformed.
    static Error read(const Source& source, OQPlist& dictionary);
    // Reads and discards the authorization form that leads a request.
    static bool skipAuthorizationForm(const Source& source);
    // The source of a descriptor, retrying interrupted reads.
    static Source descriptorSource(int fd);

    // Writes one length and dictionary, retrying short writes.
    static bool write(int fd, plist_t dictionary);
    // Writes every byte, retrying short and interrupted writes.
    static bool writeAll(int fd, const void* bytes, std::size_t count);

    // The dictionary an XML payload holds, or null for anything else.
    static OQPlist parseDictionary(std::string_view payload);
};
