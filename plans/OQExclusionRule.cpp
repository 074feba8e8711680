/*
 * Turns typed text into exclusion filters by filling a dictionary of filter keys and handing it to
 * the filters factory. exclusionDictionary supplies the keys every exclusion shares: the class id,
 * a fresh GUID as instance id, and flags that make it active, editable, visible and not an
 * inclusion. sizeRule and extensionRule check the text first and add their own keys. made turns a
 * factory OQException into a result with a null filter and the exception's reason as the problem.
 */
#include "plans/OQExclusionRule.h"

#include "kit/core/OQFileCategoryFilter.h"
#include "kit/core/OQFileSizeFilter.h"
#include "kit/core/OQFiltersFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "platform/OQException.h"

#include <QRegularExpression>
#include <cmath>

namespace {

QVariantMap exclusionDictionary(const QString& classId, const QString& name)
{
    return { { OQBackupFilter_ClassId, classId }, { OQBackupFilter_InstanceId, OQKitStrings::generateGUID() },
        { OQBackupFilter_IsActive, true }, { OQBackupFilter_IsEditable, true }, { OQBackupFilter_IsInclusion, false },
        { OQBackupFilter_IsVisible, true }, { OQBackupFilter_Name, name } };
}

OQExclusionRule::Result made(const QVariantMap& dictionary)
{
    try {
        // Only OQException is caught; any other exception leaves this function.
        return { OQFiltersFactory::instanceFromDictionary(dictionary), {} };
    } catch (const OQException& exception) {
        return { nullptr, exception.reason() };
    }
}

// How an extension shows in a rule's name: "jpg", "*.jpg" and ".jpg" all read "*.jpg".
QString nameOfExtension(QString extension)
{
    // Only one prefix is stripped: "*.jpg" and ".jpg" become "jpg", and "..jpg" becomes ".jpg",
    // which is named "*..jpg".
    if (extension.startsWith(QLatin1String("*.")))
        extension.remove(0, 2);
    else if (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    return QStringLiteral("*.") + extension;
}

} // namespace

OQExclusionRule::Result OQExclusionRule::sizeRule(const QString& sizeText, bool sizeIsLess, const QString& unit)
{
    // The pattern demands a plain decimal form, and the later checks still refuse text the pattern
    // passes but that does not read as a finite number, such as "1e999". "-0" passes all of them,
    // since it is not less than zero.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString trimmed = sizeText.trimmed();
    bool read = false;
    const double value = trimmed.toDouble(&read);
    if (!number.match(trimmed).hasMatch() || !read || !std::isfinite(value) || value < 0) {
        return { nullptr,
            tr("“%1” is not a size. Type a number of zero or more, such as 10 or 2.5, with a dot before the "
               "decimals.")
                .arg(trimmed) };
    }
    // With " 10 ", less and "MB" the name is "Size less than 10MB", with no space between the
    // number and the unit.
    const QString name = QStringLiteral("%1 %2 %3%4")
                             .arg(tr("Size"), sizeIsLess ? tr("less than") : tr("greater than"), trimmed, unit);
    QVariantMap dictionary = exclusionDictionary(OQFileSizeFilter::FilterClassId, name);
    // The trimmed text is stored rather than the parsed value, so "2.50" stays "2.50".
    dictionary.insert(OQBackupFilter_FileSize, trimmed);
    dictionary.insert(OQBackupFilter_SizeIsLess, sizeIsLess);
    dictionary.insert(OQBackupFilter_SizeUnit, unit);
    return made(dictionary);
}

OQExclusionRule::Result OQExclusionRule::extensionRule(const QString& extensionsText)
{
    QStringList extensions;
    // Empty text, a doubled comma ("jpg,,png") or a trailing comma ("jpg,") each give an empty
    // part, which refuses the whole rule.
    for (const QString& part : extensionsText.split(QLatin1Char(','))) {
        const QString extension = part.trimmed();
        if (extension.isEmpty()) {
            return { nullptr,
                tr("Type the extensions separated by commas, such as jpg, png; there is an empty one in “%1”.")
                    .arg(extensionsText.trimmed()) };
        }
        extensions.append(extension);
    }
    QStringList names;
    for (const QString& extension : std::as_const(extensions))
        names.append(nameOfExtension(extension));
    QVariantMap dictionary = exclusionDictionary(OQFileCategoryFilter::FilterClassId, names.join(QStringLiteral(", ")));
    // The stored extensions keep any "*." or "." the user typed; only the name is normalised.
    dictionary.insert(OQBackupFilter_Extensions, extensions);
    return made(dictionary);
}
