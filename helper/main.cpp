// OstreldHelperTool: started as root by pkexec once polkit has authorized the user, it starts or stops
// the system-wide background service for the client, which talks to it over its standard input and output.

#include "helper/OQHelperTool.h"
#include "helper/OQServiceManager.h"

#include <csignal>

int main()
{
    // A client that goes away before the answer must not kill the helper half way.
    std::signal(SIGPIPE, SIG_IGN);
    const OQServiceManager serviceManager(OQ_SERVICE_MANAGER_PATH, OQ_SERVICE_UNIT);
    return OQHelperTool(serviceManager, OQ_SERVICE_UNIT).run(0, 1);
}
