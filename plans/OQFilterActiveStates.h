#pragma once

#include "kit/core/OQFilter.h"

#include <QCoreApplication>
#include <functional>

class QWidget;

// Switches a filter inside a selection (a file type of a SmartPick, an album of an albums group) on or
// off the way every item list does: switching on takes its whole sub-tree and its ancestors along;
// switching off takes its sub-tree, and is refused for the last active one among its siblings, since
// a selection that takes nothing is removed rather than switched off.
class OQFilterActiveStates final {
    Q_DECLARE_TR_FUNCTIONS(OQFilterActiveStates)

public:
    enum class Result { Changed, Unchanged, RefusedLastActive };

    OQFilterActiveStates() = delete;

    // `changed` is told of every filter whose state was set. The filter must have a parent.
    static Result setActive(
        const OQFilterPtr& filter, bool active, const std::function<void(const OQFilter* filter)>& changed);
    // The sheet that says why switching off the last active one was refused (an alert of its own
    // without a window).
    static void showLastActiveRefusal(QWidget* window);
};
