/*
 * Finds a caller's home folder from its uid and uses it to rewrite leading tildes in plan values
 * and filters. expanded walks a value recursively, and the filter overload reuses it on the
 * filter's dictionary.
 */
#include "ostreld/OQUserHome.h"

#include "kit/core/OQAccountEntry.h"
#include "kit/core/OQFiltersFactory.h"

#include <QDir>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>
#include <unistd.h>

namespace {

QString expandedPath(const QString& path, const QString& home)
{
    // Only a bare "~" or a "~/" prefix is replaced, so "~other/x" and "a/~/b" stay as written.
    // With home "/home/u", "~/Docs" becomes "/home/u/Docs", because mid(1) keeps the slash.
    if (path == QLatin1String("~"))
        return home;
    if (path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);
    return path;
}

} // namespace

QString OQUserHome::ofUid(uid_t uid)
{
    // The process's own effective user gets the home from its environment, with no account lookup.
    if (uid == ::geteuid())
        return QDir::homePath();
    const OQAccountEntry account(uid);
    const passwd* found = account.entry();
    // A missing entry, or a home that is not an absolute path, yields an empty string.
    if (!found || !found->pw_dir || found->pw_dir[0] != '/')
        return QString();
    return QDir::cleanPath(QFile::decodeName(found->pw_dir));
}

QVariant OQUserHome::expanded(const QVariant& value, const QString& home)
{
    // Strings and string lists are rewritten, lists and maps are walked to any depth, and every
    // other type, numbers included, comes back unchanged.
    switch (value.typeId()) {
    case QMetaType::QString:
        return expandedPath(value.toString(), home);
    case QMetaType::QStringList: {
        QStringList paths;
        for (const QString& path : value.toStringList())
            paths.append(expandedPath(path, home));
        return paths;
    }
    case QMetaType::QVariantList: {
        QVariantList values;
        for (const QVariant& item : value.toList())
            values.append(expanded(item, home));
        return values;
    }
    case QMetaType::QVariantMap: {
        QVariantMap values = value.toMap();
        for (auto it = values.begin(); it != values.end(); ++it)
            it.value() = expanded(it.value(), home);
        return values;
    }
    default:
        return value;
    }
}

OQFilterPtr OQUserHome::expanded(const OQFilterPtr& filter, const QString& home)
{
    // A new filter is built from the rewritten dictionary, so the children held in it are expanded
    // by the same recursion.
    return OQFiltersFactory::instanceFromDictionary(expanded(filter->dictionary(), home).toMap());
}
