#pragma once

#include "kit/core/OQFilter.h"

#include <QString>

// What a restore can be narrowed to: the whole plan, one of its filters or one of its folders.
// The key tells scopes apart (the plan id, the filter's instance id, the folder's full path); the
// filter is what the service is asked with (none for the whole plan).
class OQRestoreScope {
public:
    virtual ~OQRestoreScope() = default;
    virtual QString scopeKey() const = 0;
    virtual OQFilterPtr scopeFilter() const = 0;
};
