#include "support/OQTemporaryHome.h"

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

// Every test executable runs inside a QApplication on the offscreen platform, with HOME and the
// XDG folders in a temporary folder so that no test reads or writes the real user's files.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests read the resources from the source tree unless told otherwise.
    if (qEnvironmentVariableIsEmpty("OQ_RESOURCES_DIR"))
        qputenv("OQ_RESOURCES_DIR", OQ_TEST_RESOURCES_DIR);
    OQTemporaryHome home;
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The first use of a bus leaves Qt D-Bus a helper that deletes itself from the event loop only:
    // a test that never ran one still lets it go before the application does.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
