/*
 * Builds and reads the property-list dictionaries that pass between the client and the privileged
 * helper. The client builds a request with request(). The helper checks it with check() and
 * answers with response(), and the client reads the answer with errorNumber(). Strings are read
 * through stringItem, so an entry that is missing, is not a string or holds a NUL counts as
 * absent.
 */
#include "helper/OQHelperMessages.h"

#include <climits>
#include <string>

namespace {

// The string a dictionary holds under `key`; none for another type or an embedded NUL.
std::optional<std::string_view> stringItem(plist_t dictionary, const char* key)
{
    plist_t item = plist_dict_get_item(dictionary, key);
    if (!item || plist_get_node_type(item) != PLIST_STRING)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(item, &length);
    if (!text)
        return std::nullopt;
    const std::string_view value(text, length);
    if (value.find('\0') != std::string_view::npos)
        return std::nullopt;
    return value;
}

}

OQPlist OQHelperMessages::request(Command command, std::string_view definition)
{
    OQPlist dictionary(plist_new_dict());
    const std::string_view name = command == Command::load ? loadCommand : unloadCommand;
    // A string_view need not end in NUL, so a temporary std::string supplies one; it lives until
    // the end of the statement, long enough for plist_new_string to read it.
    plist_dict_set_item(dictionary.get(), commandNameKey, plist_new_string(std::string(name).c_str()));
    plist_dict_set_item(dictionary.get(), daemonPListKey, plist_new_string(std::string(definition).c_str()));
    return dictionary;
}

OQHelperMessages::Verdict OQHelperMessages::check(plist_t request, std::string_view installedDefinition)
{
    const std::optional<std::string_view> name = stringItem(request, commandNameKey);
    Verdict verdict;
    // An absent command name is an empty optional, which equals neither command, so it falls
    // through to unknownCommand.
    if (name == loadCommand)
        verdict.command = Command::load;
    else if (name == unloadCommand)
        verdict.command = Command::unload;
    else
        verdict.refusal = Refusal::unknownCommand;
    // The definition is compared only for a known command; a missing definition is an empty
    // optional and counts as another definition.
    if (verdict.refusal == Refusal::none && stringItem(request, daemonPListKey) != installedDefinition)
        verdict.refusal = Refusal::otherDefinition;
    return verdict;
}

OQPlist OQHelperMessages::response(int errorNumber)
{
    OQPlist dictionary(plist_new_dict());
    plist_dict_set_item(dictionary.get(), errorNumberKey, plist_new_uint(std::uint64_t(std::int64_t(errorNumber))));
    return dictionary;
}

std::optional<int> OQHelperMessages::errorNumber(plist_t response)
{
    plist_t item = plist_dict_get_item(response, errorNumberKey);
    if (!item || plist_get_node_type(item) != PLIST_UINT)
        return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uint_val(item, &value);
    // Integers travel as 64 bits; a negative number comes back as its two's complement.
    const auto number = std::int64_t(value);
    // Example: response(-1) stores 2^64-1, which reads back as -1 and is kept, while a stored 2^32
    // is above INT_MAX and gives none.
    if (number < INT_MIN || number > INT_MAX)
        return std::nullopt;
    return int(number);
}
