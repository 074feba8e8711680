#pragma once

#include <QString>
#include <memory>

class OQPlanRegistry;

// The service's life between start and answer: it initializes once (opening its registry and
// restoring the log level), and until then only says that it is not done.
class OQServiceState final {
public:
    OQServiceState(QString registryPath, QString incompatibleFolder);
    ~OQServiceState();
    OQServiceState(const OQServiceState&) = delete;
    OQServiceState& operator=(const OQServiceState&) = delete;

    // Opens the registry. True when an unreadable registry had to be moved aside. Raises OQException
    // when no registry can be opened.
    bool initialize();
    bool isInitializationDone() const { return _registry != nullptr; }
    // Where an unreadable registry is moved.
    const QString& incompatibleFolder() const { return _incompatibleFolder; }
    // Raises the NotInitialized error until initialize has succeeded.
    OQPlanRegistry& registry() const;

    int logLevel() const;
    // Applies and keeps a level of 10, 20, 30, 40 or 50; raises InvalidArgs for any other.
    void setLogLevel(int level);

private:
    QString _registryPath;
    QString _incompatibleFolder;
    std::unique_ptr<OQPlanRegistry> _registry;
};
