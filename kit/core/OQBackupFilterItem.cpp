#include "kit/core/OQBackupFilterItem.h"

QString OQBackupFilterItem::path() const
{
    if (_parent.isEmpty())
        return _name;
    if (_parent.endsWith(QLatin1Char('/')))
        return _parent + _name;
    return _parent + QLatin1Char('/') + _name;
}
