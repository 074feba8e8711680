/*
 * Checks and builds the '/'-separated names a store uses. A name passes only when every component
 * between its slashes passes isComponent, and a name a server lists must be a single such
 * component. A temporary name is the name followed by a marker and a random hex number, so
 * isTemporary recognises one by the marker alone. folderOf and join split and rebuild names around
 * the last slash, with the empty string standing for the root.
 */
#include "ostreld/engine/OQStoreNames.h"

#include "ostreld/engine/OQStoreErrors.h"

#include <QList>
#include <QRandomGenerator>
#include <algorithm>

namespace {

// Any listed name that holds this marker anywhere counts as temporary, and that includes a store
// name that happens to contain it.
const QString temporaryMarker = QStringLiteral(".oqpart-");

bool isComponent(QStringView component)
{
    // Split keeps empty parts, so a leading, trailing or doubled slash fails here: "a//b" yields
    // "a", "", "b".
    if (component.isEmpty() || component == u"." || component == u"..")
        return false;
    for (const QChar c : component) {
        // Codes below 0x20, and 0x7f, are the ASCII control characters. After a split a '/' cannot
        // occur, but a listed name is checked whole.
        if (c == u'/' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace

bool OQStoreNames::isStoreName(const QString& name)
{
    // An empty name splits into one empty component and is refused; checkFolder lets the empty
    // root through itself.
    const auto components = QStringView(name).split(u'/');
    return std::all_of(components.begin(), components.end(), isComponent);
}

void OQStoreNames::check(const QString& name)
{
    if (!isStoreName(name))
        throw OQException(
            OQStoreErrors::DestinationError, QStringLiteral("Not a name in the store: %1").arg(name.left(200)));
}

void OQStoreNames::checkFolder(const QString& folder)
{
    if (!folder.isEmpty())
        check(folder);
}

bool OQStoreNames::isListedName(const QString& name)
{
    return isComponent(name);
}

QString OQStoreNames::temporaryFor(const QString& name)
{
    // For example, "data" becomes "data.oqpart-" followed by up to 16 random hex digits.
    return name + temporaryMarker + QString::number(QRandomGenerator::global()->generate64(), 16);
}

bool OQStoreNames::isTemporary(const QString& listedName)
{
    return listedName.contains(temporaryMarker);
}

QString OQStoreNames::folderOf(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(u'/');
    return slash < 0 ? QString() : name.left(slash);
}

QString OQStoreNames::join(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + u'/' + name;
}
