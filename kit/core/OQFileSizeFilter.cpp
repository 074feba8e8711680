/*
 * Builds a size filter from its dictionary and checks the text and unit once, in the constructor.
 * It keeps the resulting byte limit, so matchesItem only compares numbers. The text and the unit
 * are stored as given, for the dictionary form.
 */
#include "kit/core/OQFileSizeFilter.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "platform/OQException.h"

#include <QLocale>
#include <cmath>

OQFileSizeFilter::OQFileSizeFilter(const QVariantMap& dictionary)
    : OQFilter(dictionary)
    , _fileSize(dictionary.contains(OQBackupFilter_FileSize)
              ? OQDictionaryValues::stringValue(dictionary, OQBackupFilter_FileSize).trimmed()
              : QStringLiteral("0"))
    , _sizeIsLess(OQDictionaryValues::boolValue(dictionary, OQBackupFilter_SizeIsLess))
    , _sizeUnit(OQDictionaryValues::stringValue(dictionary, OQBackupFilter_SizeUnit))
{
    const std::optional<double> limit = bytesForSize(_fileSize, _sizeUnit);
    // An invalid pair throws here, so no filter exists whose limit could not be worked out.
    if (!limit) {
        throw OQException(OQException::NSInvalidArgumentException,
            QStringLiteral("Invalid size filter \"%1\" with unit \"%2\"").arg(_fileSize, _sizeUnit));
    }
    _limitInBytes = *limit;
}

std::optional<double> OQFileSizeFilter::bytesForSize(const QString& sizeText, const QString& unit)
{
    static const std::pair<const char*, double> units[] = {
        { "", 1 },
        { "B", 1 },
        { "byte", 1 },
        { "bytes", 1 },
        { "K", 1024.0 },
        { "KB", 1024.0 },
        { "KiB", 1024.0 },
        { "M", 1048576.0 },
        { "MB", 1048576.0 },
        { "MiB", 1048576.0 },
        { "G", 1073741824.0 },
        { "GB", 1073741824.0 },
        { "GiB", 1073741824.0 },
        { "T", 1099511627776.0 },
        { "TB", 1099511627776.0 },
        { "TiB", 1099511627776.0 },
    };
    QLocale locale = QLocale::c();
    // The C locale fixes '.' as the decimal point whatever the user's locale. Rejecting group
    // separators makes "1,000" fail instead of reading as 1000.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double number = locale.toDouble(sizeText.trimmed(), &ok);
    if (!ok || !std::isfinite(number) || number < 0)
        return std::nullopt;
    const QString trimmedUnit = unit.trimmed();
    // Example: "1.5" with "mb" matches "MB" without regard to case and gives 1.5 × 1048576 =
    // 1572864. An empty or blank unit matches the first entry and means bytes.
    for (const auto& [name, multiplier] : units) {
        if (trimmedUnit.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return number * multiplier;
    }
    return std::nullopt;
}

bool OQFileSizeFilter::matchesItem(const OQBackupFilterItem& item) const
{
    if (!itemIsInScope(item))
        return false;
    const double size = static_cast<double>(item.fileSize());
    // Both comparisons are strict: with a limit of 1024, a file of 1024 bytes fails both "less"
    // and "more".
    return _sizeIsLess ? size < _limitInBytes : size > _limitInBytes;
}

OQFilterPtr OQFileSizeFilter::copyWithoutChildren() const
{
    return std::make_shared<OQFileSizeFilter>(*this);
}

void OQFileSizeFilter::addDefinitionToDictionary(QVariantMap& dictionary) const
{
    dictionary.insert(OQBackupFilter_FileSize, _fileSize);
    dictionary.insert(OQBackupFilter_SizeIsLess, _sizeIsLess);
    dictionary.insert(OQBackupFilter_SizeUnit, _sizeUnit);
}
