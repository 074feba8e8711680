#pragma once

#include <memory>
#include <plist/plist.h>

// Owns a libplist node tree and frees it when the scope ends.
struct OQPlistFree final {
    void operator()(plist_t node) const { plist_free(node); }
};
using OQPlist = std::unique_ptr<void, OQPlistFree>;
