/*
 * Switches a filter on or off inside its tree and reports each filter it sets through the
 * callback. Switching on sets the sub-tree and then every ancestor up to the root. Switching off
 * first checks the siblings and only then touches the sub-tree.
 */
#include "plans/OQFilterActiveStates.h"

#include "platform/OQAlert.h"
#include "platform/OQException.h"

#include <algorithm>

namespace {
// Pre-order: the filter is set and reported before its children.
void setActiveDown(const OQFilterPtr& filter, bool active, const std::function<void(const OQFilter*)>& changed)
{
    filter->setIsActive(active);
    changed(filter.get());
    for (const OQFilterPtr& child : filter->children())
        setActiveDown(child, active, changed);
}
}

OQFilterActiveStates::Result OQFilterActiveStates::setActive(
    const OQFilterPtr& filter, bool active, const std::function<void(const OQFilter*)>& changed)
{
    const OQFilterPtr parent = filter->parent();
    OQAssert(parent != nullptr);
    // No state is set and the callback is not called.
    if (active == filter->isActive())
        return Result::Unchanged;
    if (active) {
        setActiveDown(filter, true, changed);
        for (OQFilterPtr ancestor = parent; ancestor; ancestor = ancestor->parent()) {
            ancestor->setIsActive(true);
            changed(ancestor.get());
        }
        return Result::Changed;
    }
    const OQFilterList& siblings = parent->children();
    // The count includes this filter, which is active at this point. With siblings A (on) and B
    // (off), switching A off counts 1 and is refused with nothing changed.
    if (std::count_if(
            siblings.cbegin(), siblings.cend(), [](const OQFilterPtr& sibling) { return sibling->isActive(); })
        == 1)
        return Result::RefusedLastActive;
    setActiveDown(filter, false, changed);
    return Result::Changed;
}

void OQFilterActiveStates::showLastActiveRefusal(QWidget* window)
{
    // Which button was pressed does not matter.
    OQAlert(tr("You must have at least one file type selected!"),
        tr("If you want to completely disable this filter you better click Remove."), { tr("OK") })
        .beginSheetModalForWindow(window, [](int) {});
}
