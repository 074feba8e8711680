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
    const QString path = item.path();
    QStringView below(path);
    if (!scopeDirectory().isEmpty())
        below = below.mid(scopeDirectory().size());
    for (QStringView component : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component.startsWith(QLatin1Char('.')))
            return true;
    }
    return false;
}

OQFilterPtr OQHiddenFilesFilter::copyWithoutChildren() const
{
    return std::make_shared<OQHiddenFilesFilter>(*this);
}
