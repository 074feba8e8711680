/*
 * Keeps a global pointer to the newest OQAlertResponder: each one remembers the previously
 * installed responder and restores it when destroyed. respond takes a queued answer first, else
 * asks the answerer, else answers with the first button, then records the alert and checks the
 * answer.
 */
#include "platform/OQAlertResponder.h"

#include "platform/OQException.h"

namespace {
OQAlertResponder* installedResponder = nullptr;
}

OQAlertResponder::OQAlertResponder()
    : _previous(installedResponder)
{
    installedResponder = this;
}

OQAlertResponder::~OQAlertResponder()
{
    installedResponder = _previous;
}

OQAlertResponder* OQAlertResponder::installed()
{
    return installedResponder;
}

int OQAlertResponder::respond(OQAlertRecord alert)
{
    int returnCode = OQAlert::NSAlertFirstButtonReturn;
    if (!_answers.empty()) {
        returnCode = _answers.front();
        _answers.pop_front();
    } else if (_answerer) {
        returnCode = _answerer(alert);
    }
    // The button count is read before the record is moved into the list.
    const int buttonCount = int(alert.buttonTitles.size());
    _alerts.append(std::move(alert));
    // Example: two buttons allow 1000 and 1001 only, so an answer of 1002 fails this assertion,
    // after the alert has been recorded.
    OQAssert(returnCode >= OQAlert::NSAlertFirstButtonReturn
        && returnCode < OQAlert::NSAlertFirstButtonReturn + buttonCount);
    return returnCode;
}
