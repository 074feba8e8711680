/*
 * Keeps the target told exactly once: finish marks the answer given before calling back, so a
 * later windowShouldClose reports nothing more.
 */
#include "plans/OQFilterPanelAnswer.h"

#include "platform/OQWindowController.h"

OQFilterPanelAnswer::OQFilterPanelAnswer(Tell tell)
    : _tell(std::move(tell))
{
}

void OQFilterPanelAnswer::finish(OQWindowController* panel, const OQFilterList& filters)
{
    _told = true;
    _tell(true, filters);
    panel->closeWindow();
}

bool OQFilterPanelAnswer::windowShouldClose()
{
    if (!_told) {
        _told = true;
        _tell(false, {});
    }
    return true;
}
