/*
 * Stores the name and reason of an exception and builds the UTF-8 "name: reason" text once, so
 * what() can hand out a pointer that stays valid as long as the exception does.
 */
#include "platform/OQException.h"

OQException::OQException(QString name, QString reason)
    : _name(std::move(name))
    , _reason(std::move(reason))
    , _what((_name + QStringLiteral(": ") + _reason).toUtf8())
{
}

QString OQException::logText(const QString& context) const
{
    return QStringLiteral("%1 Exception name:%2 reason:%3").arg(context, _name, _reason);
}

void oqAssertionFailed(const char* conditionText)
{
    throw OQException(OQException::NSInternalInconsistencyException,
        QStringLiteral("Invalid parameter not satisfying: %1").arg(QString::fromUtf8(conditionText)));
}
