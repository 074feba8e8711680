/*
 * Runs Qt's event delivery inside a try block: an OQException is logged with its own log text, a
 * std::exception with its what() message; exceptions of other types pass on uncaught.
 */
#include "app/OQApplication.h"

#include "kit/core/OQLogger.h"
#include "platform/OQException.h"

OQApplication::OQApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool OQApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const OQException& exception) {
        OQLogError(exception.logText(QStringLiteral("Exception caught.")));
    } catch (const std::exception& exception) {
        OQLogError(QStringLiteral("Exception caught. %1").arg(QString::fromUtf8(exception.what())));
    }
    return false;
}
