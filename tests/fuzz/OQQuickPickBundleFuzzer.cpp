#include "kit/core/OQFiltersFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQQuickPickFilter.h"
#include "plans/OQQuickPickBundleReader.h"
#include "plans/OQQuickPicksProvider.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(contents);
}

// A bundle on disk whose two files take each input in turn.
struct Bundle {
    QTemporaryDir root;
    QString path = root.filePath(QStringLiteral("Fuzz.quickpick"));
    QString resources = path + QStringLiteral("/Contents/Versions/1/Resources");

    Bundle() { QDir().mkpath(resources + QStringLiteral("/English.lproj")); }
    void write(const QByteArray& definition, const QByteArray& display)
    {
        writeFile(resources + QStringLiteral("/DefinitionPlist.strings"), definition);
        writeFile(resources + QStringLiteral("/English.lproj/InfoPlist.strings"), display);
    }
};

}

// The input is the definition and the display texts of a bundle, split where its first two bytes say. Whatever
// they hold, reading must not crash and must answer the same from the files as from the bytes; what it accepts
// must have the documented shape, make a filter that survives its dictionary form, and have an id of the
// filters' shape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Bundle bundle;
    static const QRegularExpression idShape(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    if (size < 2)
        return 0;
    const std::size_t body = size - 2;
    const std::size_t split = body == 0 ? 0 : ((std::size_t(data[0]) << 8) | data[1]) % (body + 1);
    const auto* bytes = reinterpret_cast<const char*>(data + 2);
    const QByteArray definition(bytes, qsizetype(split));
    const QByteArray display(bytes + split, qsizetype(body - split));

    QString reason;
    const std::optional<QVariantMap> info = OQQuickPickBundleReader::quickPickInfo(definition, display, &reason);
    bundle.write(definition, display);
    QString fileReason;
    const std::optional<QVariantMap> fromFiles
        = OQQuickPickBundleReader::dictionaryFromQuickPickAtPath(bundle.path, &fileReason);
    const bool fits = std::max(definition.size(), display.size()) <= OQQuickPickBundleReader::MaxFileBytes;
    if (fits && fromFiles != info)
        std::abort();
    if (!info) {
        if (reason.isEmpty())
            std::abort();
        return 0;
    }
    const QString name = info->value(OQQuickPickNameKey).toString();
    const QStringList paths = info->value(OQQuickPickPathsKey).toStringList();
    if (name.isEmpty() || name.size() > 200 || paths.isEmpty() || paths.size() > 64)
        std::abort();
    for (const QString& path : paths) {
        if (!path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1Char('~')))
            std::abort();
    }
    auto filter = std::make_shared<OQQuickPickFilter>();
    filter->setQuickPickInfo(*info);
    filter->setInstanceId(OQQuickPicksProvider::instanceIdFromName(name));
    if (!idShape.match(filter->instanceId()).hasMatch())
        std::abort();
    const OQFilterPtr again = OQFiltersFactory::instanceFromDictionary(filter->dictionary());
    if (!again->isEqual(*filter) || again->name() != name)
        std::abort();
    filter->rootDirectories();
    return 0;
}
