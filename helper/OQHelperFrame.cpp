/*
 * Moves dictionaries between processes in length-prefixed frames. read takes a 4-byte length
 * through a Source, checks it against the limit, then takes exactly that many bytes and parses
 * them. write serializes to XML and sends the length and then the bytes through writeAll.
 * parseDictionary refuses empty, oversized or too deeply built payloads before libplist sees them,
 * and also refuses any top node that is not a dictionary.
 */
#include "helper/OQHelperFrame.h"

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Counts every opening tag, nested or not; "<dict><array/></dict>" counts 2, and closing tags do
// not match.
int countContainers(std::string_view payload)
{
    int count = 0;
    for (const std::string_view opening : { std::string_view("<dict"), std::string_view("<array") }) {
        for (std::size_t at = payload.find(opening); at != std::string_view::npos;
             at = payload.find(opening, at + opening.size()))
            ++count;
    }
    return count;
}

}

OQHelperFrame::Error OQHelperFrame::read(const Source& source, OQPlist& dictionary)
{
    std::uint32_t length = 0;
    if (!source(&length, sizeof length))
        return Error::unreadable;
    // The length is checked before the buffer is allocated, so an announced size above the limit
    // never reaches the allocation.
    if (length > maximumPayloadSize)
        return Error::tooLarge;
    if (length == 0)
        return Error::malformed;
    std::string payload(length, '\0');
    if (!source(payload.data(), payload.size()))
        return Error::unreadable;
    dictionary = parseDictionary(payload);
    return dictionary ? Error::none : Error::malformed;
}

bool OQHelperFrame::skipAuthorizationForm(const Source& source)
{
    unsigned char form[authorizationFormSize];
    return source(form, sizeof form);
}

OQHelperFrame::Source OQHelperFrame::descriptorSource(int fd)
{
    return [fd](void* buffer, std::size_t count) {
        auto* into = static_cast<unsigned char*>(buffer);
        // Loops until count bytes have arrived; an end of stream (0) or any error other than EINTR
        // gives false.
        while (count > 0) {
            const ssize_t got = ::read(fd, into, count);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            into += got;
            count -= std::size_t(got);
        }
        return true;
    };
}

bool OQHelperFrame::write(int fd, plist_t dictionary)
{
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(dictionary, &xml, &length);
    // A failed conversion leaves xml null or length 0, and then nothing is sent.
    const bool written = xml && length > 0 && length <= maximumPayloadSize && writeAll(fd, &length, sizeof length)
        && writeAll(fd, xml, length);
    plist_to_xml_free(xml);
    return written;
}

bool OQHelperFrame::writeAll(int fd, const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        // A peer that went away is an error to report, not a SIGPIPE; a pipe (the helper's output when a
        // test runs it) is written plainly.
        ssize_t put = ::send(fd, from, count, MSG_NOSIGNAL);
        // send fails with ENOTSOCK on a pipe or file, and write is then tried.
        if (put < 0 && errno == ENOTSOCK)
            put = ::write(fd, from, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        from += put;
        count -= std::size_t(put);
    }
    return true;
}

OQPlist OQHelperFrame::parseDictionary(std::string_view payload)
{
    if (payload.empty() || payload.size() > maximumPayloadSize || countContainers(payload) > maximumContainers)
        return nullptr;
    plist_t node = nullptr;
    plist_from_xml(payload.data(), std::uint32_t(payload.size()), &node);
    OQPlist parsed(node);
    if (!parsed || plist_get_node_type(parsed.get()) != PLIST_DICT)
        return nullptr;
    return parsed;
}
