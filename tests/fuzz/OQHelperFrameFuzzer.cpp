// The privileged helper's reading of a request: authorization form, length, property list, and the check
// of its command and definition. An input is the bytes on the helper's standard input.

#include "helper/OQHelperTool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t offset = 0;
    const OQHelperFrame::Source source = [&](void* buffer, std::size_t count) {
        if (size - offset < count)
            return false;
        std::memcpy(buffer, data + offset, count);
        offset += count;
        return true;
    };
    const OQHelperTool::Reading reading = OQHelperTool::read(source, "ostreld.service");
    // Only a whole, well-formed request naming the one unit may reach the service manager.
    if (reading.error == OQHelperFrame::Error::none && reading.verdict.refusal == OQHelperMessages::Refusal::none
        && std::string_view(reinterpret_cast<const char*>(data), size).find("ostreld.service")
            == std::string_view::npos)
        __builtin_trap();
    return 0;
}
