#include "service/OQServiceAuthorization.h"

#include "kit/core/OQLogger.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>

namespace {

// polkit's subject: (sa{sv}), here the calling process by its id and start time.
struct Subject {
    QString kind;
    QVariantMap details;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Subject& subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Subject& subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

// The process start time polkit identifies a process by: field 22 of /proc/self/stat, after the command
// name in parentheses, which may itself hold spaces.
quint64 processStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Fields after the name start with the third, the state; the start time is the 22nd.
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

}

Q_DECLARE_METATYPE(Subject)

OQServiceAuthorization::OQServiceAuthorization(QObject* parent)
    : QObject(parent)
{
    qDBusRegisterMetaType<Subject>();
}

void OQServiceAuthorization::authorize()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
        QStringLiteral("/org/freedesktop/PolicyKit1/Authority"), QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
        QStringLiteral("CheckAuthorization"));
    const Subject subject { QStringLiteral("unix-process"),
        { { QStringLiteral("pid"), QVariant::fromValue(quint32(QCoreApplication::applicationPid())) },
            { QStringLiteral("start-time"), QVariant::fromValue(processStartTime()) } } };
    constexpr quint32 allowUserInteraction = 1;
    call << QVariant::fromValue(subject) << actionId << QVariant::fromValue(QMap<QString, QString>())
         << allowUserInteraction << QString();
    // The agent waits for the user as long as it takes: no time-out.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call, -1), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            OQLogWarning(QStringLiteral("polkit could not authorize: %1").arg(reply.errorMessage()));
            setAuthorized(false);
            return;
        }
        // The result (bba{ss}): is authorized, is challenge, details.
        const QDBusArgument result = reply.arguments().constFirst().value<QDBusArgument>();
        bool isAuthorized = false;
        bool isChallenge = false;
        QMap<QString, QString> details;
        result.beginStructure();
        result >> isAuthorized >> isChallenge >> details;
        result.endStructure();
        setAuthorized(isAuthorized);
    });
}

void OQServiceAuthorization::deauthorize()
{
    setAuthorized(false);
}

void OQServiceAuthorization::setAuthorized(bool authorized)
{
    if (_authorized == authorized)
        return;
    _authorized = authorized;
    emit authorizedChanged(authorized);
}
