#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

// The observers of a notification centre: who wants which notification name (empty = any) from which object
// (null = any), and the callback to run. An observer's entries go when the observer QObject is destroyed.
// Delivery works on a snapshot and skips entries removed meanwhile, so a callback may remove any observer,
// itself included, or add new ones (which first hear the next notification).
template <typename Callback> class OQObserverTable final {
public:
    // `owner` is the centre; destruction watches are connected in its name.
    explicit OQObserverTable(QObject* owner)
        : _owner(owner)
    {
    }

    OQObserverTable(const OQObserverTable&) = delete;
    OQObserverTable& operator=(const OQObserverTable&) = delete;

    void add(QObject* observer, const QString& name, const QObject* object, Callback callback)
    {
        QMutexLocker lock(&_mutex);
        if (!_destructionWatches.contains(observer)) {
            // Direct, so that the entries go at once, whatever thread the observer dies in.
            _destructionWatches.insert(observer,
                QObject::connect(
                    observer, &QObject::destroyed, _owner, [this, observer] { remove(observer, {}, nullptr); },
                    Qt::DirectConnection));
        }
        _entries.push_back(std::make_shared<Entry>(observer, name, object, std::move(callback)));
    }

    // Removes the observer's entries for `name` (empty = every name) and `object` (null = every object).
    void remove(const QObject* observer, const QString& name, const QObject* object)
    {
        QMutexLocker lock(&_mutex);
        bool observerRemains = false;
        std::erase_if(_entries, [&](const std::shared_ptr<Entry>& entry) {
            if (entry->observer != observer)
                return false;
            if ((name.isEmpty() || entry->name == name) && (!object || entry->object == object)) {
                entry->removed = true;
                return true;
            }
            observerRemains = true;
            return false;
        });
        if (!observerRemains) {
            const auto watch = _destructionWatches.constFind(observer);
            if (watch != _destructionWatches.cend()) {
                QObject::disconnect(*watch);
                _destructionWatches.erase(watch);
            }
        }
    }

    // Runs the callbacks of every entry matching `name` and `object`, in the order they were added.
    template <typename... Args> void deliver(const QString& name, const QObject* object, const Args&... args)
    {
        std::vector<std::shared_ptr<Entry>> matching;
        {
            QMutexLocker lock(&_mutex);
            for (const auto& entry : _entries) {
                if ((entry->name.isEmpty() || entry->name == name) && (!entry->object || entry->object == object))
                    matching.push_back(entry);
            }
        }
        for (const auto& entry : matching) {
            if (!entry->removed)
                entry->callback(args...);
        }
    }

private:
    struct Entry {
        Entry(const QObject* observer, QString name, const QObject* object, Callback callback)
            : observer(observer)
            , name(std::move(name))
            , object(object)
            , callback(std::move(callback))
        {
        }

        const QObject* observer;
        QString name;
        const QObject* object;
        Callback callback;
        std::atomic<bool> removed = false;
    };

    QObject* _owner;
    QMutex _mutex;
    std::vector<std::shared_ptr<Entry>> _entries;
    QHash<const QObject*, QMetaObject::Connection> _destructionWatches;
};
