/*
 * Holds the service's registry once it is open and passes log levels to the logger. initialize
 * builds the registry and applies the level saved in it. Until the registry is published,
 * registry() and setLogLevel raise NotInitialized and isInitializationDone stays false.
 */
#include "ostreld/OQServiceState.h"

#include "kit/core/OQLogger.h"
#include "ostreld/OQPlanRegistry.h"
#include "ostreld/OQServiceErrors.h"
#include "platform/OQException.h"

OQServiceState::OQServiceState(QString registryPath, QString incompatibleFolder)
    : _registryPath(std::move(registryPath))
    , _incompatibleFolder(std::move(incompatibleFolder))
{
}

OQServiceState::~OQServiceState() = default;

bool OQServiceState::initialize()
{
    auto registry = std::make_unique<OQPlanRegistry>(_registryPath, _incompatibleFolder);
    if (const std::optional<int> level = registry->logLevel())
        OQLoggerCfg::getLogger()->setLevel(*level);
    const bool movedAside = !registry->movedIncompatibleFile().isEmpty();
    // Assigned last, so that when the registry's constructor or logLevel throws, the state stays
    // uninitialized and initialize can be called again.
    _registry = std::move(registry);
    return movedAside;
}

OQPlanRegistry& OQServiceState::registry() const
{
    if (!_registry)
        throw OQException(OQServiceErrors::NotInitialized, QStringLiteral("The service is still initializing"));
    return *_registry;
}

int OQServiceState::logLevel() const
{
    return OQLoggerCfg::getLogger()->getLevel();
}

void OQServiceState::setLogLevel(int level)
{
    // Levels are multiples of ten from Debug to Fatal, so 25 fails the modulo test. registry() is
    // called before the logger is touched, so a call before initialize changes nothing.
    if (level < OQLogger::Debug || level > OQLogger::Fatal || level % 10 != 0)
        throw OQException(OQServiceErrors::InvalidArgs, QStringLiteral("%1 is not a log level").arg(level));
    registry().setLogLevel(level);
    OQLoggerCfg::getLogger()->setLevel(level);
}
