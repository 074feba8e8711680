/*
 * Delivers named notifications to registered QObject observers through an OQObserverTable. One
 * shared centre lives on the application's main thread. Posting on that thread runs matching
 * callbacks at once, and posting from elsewhere re-posts through the event loop.
 */
#include "platform/OQNotificationCenter.h"

#include "platform/OQException.h"

#include <QCoreApplication>
#include <QThread>

OQNotificationCenter::OQNotificationCenter() = default;

OQNotificationCenter* OQNotificationCenter::defaultCenter()
{
    // Built once, with thread-safe static initialisation. When no application exists yet, the
    // centre stays on the creating thread.
    static OQNotificationCenter* const center = [] {
        auto* created = new OQNotificationCenter;
        if (QCoreApplication::instance())
            created->moveToThread(QCoreApplication::instance()->thread());
        return created;
    }();
    return center;
}

void OQNotificationCenter::addObserver(
    QObject* observer, const QString& name, const QObject* object, std::function<void(const OQNotification&)> callback)
{
    OQAssert(observer != nullptr);
    OQAssert(callback != nullptr);
    _observers.add(observer, name, object, std::move(callback));
}

void OQNotificationCenter::removeObserver(QObject* observer)
{
    // An empty name and a null object match every entry of the observer.
    _observers.remove(observer, {}, nullptr);
}

void OQNotificationCenter::removeObserver(QObject* observer, const QString& name, const QObject* object)
{
    _observers.remove(observer, name, object);
}

void OQNotificationCenter::postNotificationName(const QString& name, const QObject* object, const QVariantMap& userInfo)
{
    if (QThread::currentThread() != thread()) {
        // The queued call re-enters this method on the centre's thread, where the check passes and
        // delivery happens.
        QMetaObject::invokeMethod(
            this, [this, name, object, userInfo] { postNotificationName(name, object, userInfo); },
            Qt::QueuedConnection);
        return;
    }
    _observers.deliver(name, object, OQNotification { name, object, userInfo });
}
