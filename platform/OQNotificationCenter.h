#pragma once

#include "platform/OQObserverTable.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

struct OQNotification {
    QString name;
    const QObject* object = nullptr;
    QVariantMap userInfo;
};

// The process-local notification centre. Observers register a callback for a name (empty = any name) and
// a posting object (null = any object); a post runs the matching callbacks at once, in the order they were
// added, on the posting thread. Callbacks may add or remove observers, themselves included.
//
// Threads: observe and post on the main thread. A post from another thread is not delivered there but queued
// to the main thread and delivered from its event loop; the object pointer is then only compared, never used.
// An observer's entries go when the observer QObject is destroyed; one that posts while its own
// destructor runs should remove itself first.
class OQNotificationCenter final : public QObject {
    Q_OBJECT

public:
    // Created on first use, never destroyed.
    static OQNotificationCenter* defaultCenter();

    void addObserver(QObject* observer, const QString& name, const QObject* object,
        std::function<void(const OQNotification&)> callback);
    void removeObserver(QObject* observer);
    // Removes the observer's entries for `name` (empty = all names) and `object` (null = all objects).
    void removeObserver(QObject* observer, const QString& name, const QObject* object = nullptr);
    void postNotificationName(const QString& name, const QObject* object = nullptr, const QVariantMap& userInfo = {});

private:
    OQNotificationCenter();

    OQObserverTable<std::function<void(const OQNotification&)>> _observers { this };
};
