#include "kit/core/OQHiddenFilesFilter.h"

OQHiddenFilesFilter::OQHiddenFilesFilter(const QVariantMap& dictionary)
    : OQFilter(dictionary)
{
}

bool OQHiddenFilesFilter::matchesItem(const OQBackupFilterItem& item) const
{
    if (!itemIsInScope(item))
        return false;
    if (item.macAttributes() & OQBackupFilterItem::MacAttributeInvisible)
        return true;
    QStringView below(item.path());
    if (!scopeDirectory().isEmpty())
        below = below.mid(scopeDirectory().size());
    // A name that starts with a dot begins the text below the scope or follows a slash.
    for (qsizetype dot = below.indexOf(QLatin1Char('.')); dot >= 0; dot = below.indexOf(QLatin1Char('.'), dot + 1)) {
        if (dot == 0 || below.at(dot - 1) == QLatin1Char('/'))
            return true;
    }
    return false;
}

OQFilterPtr OQHiddenFilesFilter::copyWithoutChildren() const
{
    return std::make_shared<OQHiddenFilesFilter>(*this);
}
