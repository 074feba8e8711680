#pragma once

#include "helper/OQPlist.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The request and response dictionaries of the privileged helper, with the keys client and helper share.
// A request names a command and the service definition it applies to; the helper knows two commands and
// one definition, the one the installation put in place, and refuses anything else.
class OQHelperMessages final {
public:
    static constexpr const char* commandNameKey = "CommandName";
    static constexpr const char* daemonPListKey = "DaemonPList";
    static constexpr const char* errorNumberKey = "ErrorNumber";
    static constexpr std::string_view loadCommand = "load";
    static constexpr std::string_view unloadCommand = "unload";

    enum class Command { load, unload };
    enum class Refusal { none, unknownCommand, otherDefinition };
    struct Verdict {
        Refusal refusal = Refusal::none;
        Command command = Command::load;
    };

    static OQPlist request(Command command, std::string_view definition);
    // What a request asks, checked against the one definition the helper serves.
    static Verdict check(plist_t request, std::string_view installedDefinition);

    static OQPlist response(int errorNumber);
    // The error number a response carries; none when the entry is missing or not a number.
    static std::optional<int> errorNumber(plist_t response);
};
