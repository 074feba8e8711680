#pragma once

#include "app/OQMainController.h"
#include "e2e/OQTestBus.h"
#include "service/OQDaemonProxy.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The client's main controller with a real ostreld on a private bus, as the tests of the client's
// windows start them. Fixtures derive from it beside their gtest base and keep its members' names.
class OQClientOfRealService {
protected:
    explicit OQClientOfRealService(const QString& serviceProgram = QStringLiteral(OQ_OSTRELD_PATH));

    // Starts the service, then a main controller on it, and waits until the controller has the
    // service. `beforeTheController` runs in between, for observers that must hear the service first.
    ::testing::AssertionResult startClient(const std::function<void()>& beforeTheController = {});
    // The controller goes before the service, so that it never sees its service die.
    void stopClient();

    QTemporaryDir _state;
    OQTestBus _bus;
    OQServiceProcess _service;
    std::unique_ptr<OQDaemonProxy> _proxy;
    std::unique_ptr<OQMainController> _controller;
};
