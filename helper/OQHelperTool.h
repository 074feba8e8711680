#pragma once

#include "helper/OQHelperFrame.h"
#include "helper/OQHelperMessages.h"

#include <string>

class OQServiceManager;

// The privileged helper's one exchange: read a request (authorization form, length, dictionary), check it
// against the two commands and the one definition it serves, run the service manager, answer the error
// number. Whoever reached it has already been authorized by polkit through pkexec, so the authorization
// form is read to keep the framing and carries nothing.
class OQHelperTool final {
public:
    OQHelperTool(const OQServiceManager& serviceManager, std::string installedDefinition);

    // The process's exit status: 0 once an answer was written, otherwise one of OQHelperStatus's.
    int run(int input, int output) const;

    // A request read from `source`, and what it asks: the helper's whole reading of untrusted bytes.
    struct Reading {
        OQHelperFrame::Error error = OQHelperFrame::Error::none;
        OQHelperMessages::Verdict verdict;
    };
    static Reading read(const OQHelperFrame::Source& source, std::string_view installedDefinition);

private:
    const OQServiceManager& _serviceManager;
    std::string _installedDefinition;
};
