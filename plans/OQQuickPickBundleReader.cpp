/*
 * Reads and checks a quick pick bundle from a folder that anyone may write in.
 * dictionaryFromQuickPickAtPath walks Contents, Versions, the first version folder, Resources and
 * English.lproj one descriptor at a time with openat and O_NOFOLLOW, so no link inside the bundle
 * is followed and no path is resolved twice. It then reads the two files with readSmallFile and
 * hands their bytes to quickPickInfo. quickPickInfo parses both as dictionaries, merges them and
 * copies only the four checked keys into the result. Every failure returns nothing and, through
 * fail, leaves a reason for the caller.
 */
#include "plans/OQQuickPickBundleReader.h"

#include "kit/core/OQFileDescriptor.h"
#include "kit/core/OQKitKeys.h"
#include "platform/OQPropertyList.h"

#include <QDir>
#include <QFile>
#include <QMetaType>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// These limits are counted in characters (QString size), not bytes.
constexpr int maxNameLength = 200;
constexpr int maxDescriptionLength = 2000;
constexpr int maxPaths = 64;
constexpr int maxPathLength = 4096;
constexpr int maxExtensions = 256;
constexpr int maxExtensionLength = 32;

// Sets *reason only when a place for it was given and returns false, so a caller can fail and
// report in one step; callers that return an optional ignore the false.
bool fail(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

bool hasControlCharacters(const QString& text)
{
    // Other_Control is the Unicode Cc category, so tab, newline and the other C0 and C1 controls
    // count, while format characters do not.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The folder `name` inside the folder `parent`, never through a link.
int openFolder(int parent, const char* name)
{
    // O_NOFOLLOW makes a link named `name` fail instead of being entered, and O_DIRECTORY refuses
    // anything that is not a folder; the result is -1 on any failure.
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The contents of the regular file `name` inside `parent`; never through a link, never a device or a pipe.
std::optional<QByteArray> readSmallFile(int parent, const char* name, QString* reason)
{
    // O_NONBLOCK keeps the open from waiting on a pipe with no writer, so fstat can refuse it as
    // not regular before any read.
    const OQFileDescriptor file(::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status { };
    if (!file.isValid() || ::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode)) {
        fail(reason, QStringLiteral("%1 is missing or not a file").arg(QString::fromLatin1(name)));
        return std::nullopt;
    }
    // The size from fstat is only a first check; the file can still change before or while it is
    // read.
    if (status.st_size > OQQuickPickBundleReader::MaxFileBytes) {
        fail(reason,
            QStringLiteral("%1 is larger than %2 bytes")
                .arg(QString::fromLatin1(name))
                .arg(OQQuickPickBundleReader::MaxFileBytes));
        return std::nullopt;
    }
    // One byte more than allowed: if the loop fills it, the file grew past the limit after fstat.
    // A file of 65536 bytes at fstat that reaches 65537 while being read fills all 65537 bytes and
    // is refused below.
    QByteArray contents(OQQuickPickBundleReader::MaxFileBytes + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    // Reads until end of file or until the buffer is full; a short read continues and an
    // interrupted read is retried.
    while (filled < contents.size()) {
        const ssize_t count = ::read(file.fd(), contents.data() + filled, std::size_t(contents.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            fail(reason, QStringLiteral("%1 cannot be read").arg(QString::fromLatin1(name)));
            return std::nullopt;
        }
        if (count == 0)
            break;
        filled += count;
    }
    if (filled > OQQuickPickBundleReader::MaxFileBytes) {
        fail(reason, QStringLiteral("%1 grew while it was read").arg(QString::fromLatin1(name)));
        return std::nullopt;
    }
    contents.truncate(filled);
    return contents;
}

// The first version folder by name; empty when there is none.
std::optional<QByteArray> firstVersion(int versions, QString* reason)
{
    // closedir closes the descriptor that fdopendir was given, so a duplicate is handed over and
    // `versions` stays open for the caller.
    DIR* listing = ::fdopendir(::dup(versions));
    if (!listing) {
        fail(reason, QStringLiteral("Contents/Versions cannot be listed"));
        return std::nullopt;
    }
    QList<QByteArray> names;
    bool tooMany = false;
    // Names starting with a dot, . and .. included, are not versions. The loop stops at the first
    // name past MaxVersions, so a huge folder is never listed in full.
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        if (names.size() == OQQuickPickBundleReader::MaxVersions) {
            tooMany = true;
            break;
        }
        names.append(name);
    }
    ::closedir(listing);
    if (tooMany) {
        fail(reason,
            QStringLiteral("Contents/Versions holds more than %1 versions").arg(OQQuickPickBundleReader::MaxVersions));
        return std::nullopt;
    }
    if (names.isEmpty()) {
        fail(reason, QStringLiteral("Contents/Versions holds no version"));
        return std::nullopt;
    }
    // readdir gives no order; sorting byte-wise makes the choice stable, so of 1.0 and 2.0, 1.0 is
    // taken.
    std::sort(names.begin(), names.end());
    return names.constFirst();
}

std::optional<QVariantMap> readDictionary(const QByteArray& data, const QString& name, QString* reason)
{
    // Depth and value limits bound the work spent on a small file: at most 4 nested levels and
    // 4096 values.
    OQPropertyListLimits limits;
    limits.maxBytes = OQQuickPickBundleReader::MaxFileBytes;
    limits.maxDepth = 4;
    limits.maxValues = 4096;
    QString error;
    const std::optional<QVariant> value = OQPropertyList::read(data, &error, limits);
    if (!value) {
        fail(reason, QStringLiteral("%1 is not a property list: %2").arg(name, error));
        return std::nullopt;
    }
    // A valid property list of another kind, such as a list or a string, is refused.
    if (value->typeId() != QMetaType::QVariantMap) {
        fail(reason, QStringLiteral("%1 is not a dictionary").arg(name));
        return std::nullopt;
    }
    return value->toMap();
}

bool isString(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// The strings of a list value, or nothing when it is not a list of strings each accepted by `valid`.
std::optional<QStringList> stringList(
    const QVariant& value, int maxCount, const std::function<bool(const QString&)>& valid)
{
    // A value that is not a list, a list longer than maxCount, or any non-string or refused
    // element fails the whole list; an empty list passes here.
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    if (list.size() > maxCount)
        return std::nullopt;
    QStringList strings;
    for (const QVariant& element : list) {
        if (!isString(element) || !valid(element.toString()))
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

bool isQuickPickPath(const QString& path)
{
    // Accepted: /usr/share, ~ and ~/Documents. Refused: relative paths and ~other.
    const bool rooted
        = path.startsWith(QLatin1Char('/')) || path == QLatin1String("~") || path.startsWith(QLatin1String("~/"));
    return rooted && path.size() <= maxPathLength && !hasControlCharacters(path);
}

bool isExtension(const QString& extension)
{
    // An extension with a slash could name a path rather than a suffix; empty ones are refused.
    return !extension.isEmpty() && extension.size() <= maxExtensionLength && !extension.contains(QLatin1Char('/'))
        && !hasControlCharacters(extension);
}

} // namespace

std::optional<QVariantMap> OQQuickPickBundleReader::dictionaryFromQuickPickAtPath(
    const QString& bundlePath, QString* reason)
{
    // O_NOFOLLOW on the last component refuses a bundle path that is itself a link; links higher
    // up in bundlePath are still followed.
    const OQFileDescriptor bundle(
        ::open(QFile::encodeName(bundlePath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!bundle.isValid()) {
        fail(reason, QStringLiteral("the bundle is not a folder"));
        return std::nullopt;
    }
    const OQFileDescriptor contents(openFolder(bundle.fd(), "Contents"));
    // Each open gets -1 when its parent failed, so a missing Contents and a missing Versions end
    // in the same reason.
    const OQFileDescriptor versions(contents.isValid() ? openFolder(contents.fd(), "Versions") : -1);
    if (!versions.isValid()) {
        fail(reason, QStringLiteral("Contents/Versions is missing or not a folder"));
        return std::nullopt;
    }
    const std::optional<QByteArray> version = firstVersion(versions.fd(), reason);
    if (!version)
        return std::nullopt;
    // The version name comes from the listing, so it has no slash; a version entry that is a link
    // or a file fails here.
    const OQFileDescriptor versionFolder(openFolder(versions.fd(), version->constData()));
    const OQFileDescriptor resources(versionFolder.isValid() ? openFolder(versionFolder.fd(), "Resources") : -1);
    const OQFileDescriptor english(resources.isValid() ? openFolder(resources.fd(), "English.lproj") : -1);
    if (!english.isValid()) {
        fail(reason,
            QStringLiteral("Contents/Versions/%1/Resources/English.lproj is missing or not a folder")
                .arg(QFile::decodeName(*version)));
        return std::nullopt;
    }
    // DefinitionPlist.strings is read from Resources and InfoPlist.strings from English.lproj,
    // both through descriptors opened without following links.
    const std::optional<QByteArray> definition = readSmallFile(resources.fd(), "DefinitionPlist.strings", reason);
    if (!definition)
        return std::nullopt;
    const std::optional<QByteArray> display = readSmallFile(english.fd(), "InfoPlist.strings", reason);
    if (!display)
        return std::nullopt;
    return quickPickInfo(*definition, *display, reason);
}

std::optional<QVariantMap> OQQuickPickBundleReader::quickPickInfo(
    const QByteArray& definition, const QByteArray& display, QString* reason)
{
    const std::optional<QVariantMap> definitionEntries
        = readDictionary(definition, QStringLiteral("DefinitionPlist.strings"), reason);
    if (!definitionEntries)
        return std::nullopt;
    const std::optional<QVariantMap> displayEntries
        = readDictionary(display, QStringLiteral("InfoPlist.strings"), reason);
    if (!displayEntries)
        return std::nullopt;
    // Display entries first, then the definition's inserted over them, so on a shared key the
    // definition wins: a Name in both files takes the definition's.
    QVariantMap merged = *displayEntries;
    merged.insert(*definitionEntries);

    QVariantMap info;
    // A missing key gives an invalid QVariant, which fails isString. Trimming refuses a name of
    // only spaces, while the length check uses the untrimmed text.
    const QVariant name = merged.value(OQQuickPickNameKey);
    if (!isString(name) || name.toString().trimmed().isEmpty() || name.toString().size() > maxNameLength
        || hasControlCharacters(name.toString())) {
        fail(reason, QStringLiteral("its name is missing, too long or not plain text"));
        return std::nullopt;
    }
    info.insert(OQQuickPickNameKey, name.toString());
    // Description is optional, but when present it must be text within the limit; it is not
    // checked for control characters.
    if (merged.contains(OQQuickPickDescriptionKey)) {
        const QVariant description = merged.value(OQQuickPickDescriptionKey);
        if (!isString(description) || description.toString().size() > maxDescriptionLength) {
            fail(reason, QStringLiteral("its description is not text or too long"));
            return std::nullopt;
        }
        info.insert(OQQuickPickDescriptionKey, description.toString());
    }
    const std::optional<QStringList> paths = stringList(merged.value(OQQuickPickPathsKey), maxPaths, isQuickPickPath);
    // Paths must be present and non-empty; one bad element refuses the whole bundle.
    if (!paths || paths->isEmpty()) {
        fail(reason, QStringLiteral("its paths are missing or not absolute paths"));
        return std::nullopt;
    }
    info.insert(OQQuickPickPathsKey, *paths);
    // Extensions are optional, and an empty list is accepted and kept. Keys other than these four
    // are dropped.
    if (merged.contains(OQQuickPickExtensionsKey)) {
        const std::optional<QStringList> extensions
            = stringList(merged.value(OQQuickPickExtensionsKey), maxExtensions, isExtension);
        if (!extensions) {
            fail(reason, QStringLiteral("its extensions are not a list of extensions"));
            return std::nullopt;
        }
        info.insert(OQQuickPickExtensionsKey, *extensions);
    }
    return info;
}
