/*
 * Carries out one helper exchange. run() reads a request from the input descriptor through read()
 * and turns a framing failure into an exit status. Otherwise it runs or refuses the checked
 * command and writes the error number to the output. read() is static and takes the definition as
 * an argument, so it works on any Source without a service manager.
 */
#include "helper/OQHelperTool.h"

#include "helper/OQHelperStatus.h"
#include "helper/OQServiceManager.h"

#include <cerrno>
#include <utility>

// Only a reference is kept, so the service manager must outlive the tool.
OQHelperTool::OQHelperTool(const OQServiceManager& serviceManager, std::string installedDefinition)
    : _serviceManager(serviceManager)
    , _installedDefinition(std::move(installedDefinition))
{
}

OQHelperTool::Reading OQHelperTool::read(const OQHelperFrame::Source& source, std::string_view installedDefinition)
{
    Reading reading;
    // The authorization form comes first on the stream and must be consumed before the length and
    // dictionary can be read.
    if (!OQHelperFrame::skipAuthorizationForm(source)) {
        reading.error = OQHelperFrame::Error::unreadable;
        return reading;
    }
    OQPlist request;
    reading.error = OQHelperFrame::read(source, request);
    // On a framing error the verdict keeps its defaults, and run() returns before looking at it.
    if (reading.error == OQHelperFrame::Error::none)
        reading.verdict = OQHelperMessages::check(request.get(), installedDefinition);
    return reading;
}

int OQHelperTool::run(int input, int output) const
{
    const Reading reading = read(OQHelperFrame::descriptorSource(input), _installedDefinition);
    switch (reading.error) {
    case OQHelperFrame::Error::none:
        break;
    case OQHelperFrame::Error::unreadable:
        return OQHelperStatus::requestUnreadable;
    case OQHelperFrame::Error::tooLarge:
        return OQHelperStatus::requestTooLarge;
    case OQHelperFrame::Error::malformed:
        return OQHelperStatus::requestMalformed;
    }

    // A refused request is still answered, with EINVAL or EACCES, and the helper exits 0; only
    // framing and write failures end in a non-zero status.
    int errorNumber = 0;
    switch (reading.verdict.refusal) {
    case OQHelperMessages::Refusal::none:
        errorNumber = _serviceManager.run(reading.verdict.command);
        break;
    case OQHelperMessages::Refusal::unknownCommand:
        errorNumber = EINVAL;
        break;
    case OQHelperMessages::Refusal::otherDefinition:
        errorNumber = EACCES;
        break;
    }
    const OQPlist response = OQHelperMessages::response(errorNumber);
    return OQHelperFrame::write(output, response.get()) ? OQHelperStatus::success : OQHelperStatus::responseUnwritable;
}
