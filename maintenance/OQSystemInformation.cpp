/*
 * Gathers each computer fact from Linux sources: os-release files, uname, the firmware's DMI
 * product name, /proc/cpuinfo, sysconf, sysinfo and Qt's list of mounted volumes. Each reader
 * stands alone and falls back to "Unknown" on its own failure. Files are read through one bounded
 * helper.
 */
#include "maintenance/OQSystemInformation.h"

#include <QFile>
#include <QLocale>
#include <QMap>
#include <QStorageInfo>
#include <QStringList>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

QString unknown()
{
    return QStringLiteral("Unknown");
}

// Small system files only: a bounded read, so that an odd file cannot cost much.
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    // At most 64 KiB is read; a file that cannot be opened gives an empty array, which the callers
    // treat as no value.
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024) : QByteArray();
}

QString osReleaseValue(const QByteArray& line)
{
    QByteArray value = line.mid(line.indexOf('=') + 1).trimmed();
    // Strips one pair of matching quotes: NAME="Example OS" gives Example OS, while a value opened
    // with " and closed with ' keeps both marks.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return QString::fromUtf8(value);
}

} // namespace

QString OQSystemInformation::osReleaseName(const QByteArray& osRelease)
{
    QMap<QByteArray, QString> values;
    for (const QByteArray& line : osRelease.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Comment lines and lines without a key before '=' are ignored; a repeated key keeps its
        // last value.
        if (equals > 0 && !line.startsWith('#'))
            values.insert(line.left(equals).trimmed(), osReleaseValue(line));
    }
    if (!values.value("PRETTY_NAME").isEmpty())
        return values.value("PRETTY_NAME");
    // Falls back to NAME and VERSION_ID: "Example OS" and "1.2" give "Example OS 1.2". With either
    // one missing, the trim drops the extra space, and with both missing the result is empty.
    return QStringList { values.value("NAME"), values.value("VERSION_ID") }.join(QLatin1Char(' ')).trimmed();
}

QString OQSystemInformation::OSVersion()
{
    // /etc/os-release is tried first; a missing or nameless file moves on to /usr/lib/os-release.
    for (const QString& path : { QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release") }) {
        const QString name = osReleaseName(readSmallFile(path));
        if (!name.isEmpty())
            return name;
    }
    return unknown();
}

QString OQSystemInformation::kernelVersion()
{
    utsname names {};
    if (uname(&names) != 0)
        return unknown();
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromUtf8(names.sysname), QString::fromUtf8(names.release), QString::fromUtf8(names.version));
}

QString OQSystemInformation::machineType()
{
    utsname names {};
    if (uname(&names) != 0)
        return unknown();
    const QString model = QString::fromUtf8(readSmallFile(QStringLiteral("/sys/class/dmi/id/product_name"))).trimmed();
    // When the DMI file is unreadable only the architecture remains, since the trailing space is
    // trimmed away.
    return QStringList { QString::fromUtf8(names.machine), model }.join(QLatin1Char(' ')).trimmed();
}

QString OQSystemInformation::processorType()
{
    for (const QByteArray& line : readSmallFile(QStringLiteral("/proc/cpuinfo")).split('\n')) {
        // The first processor's model name stands for all of them; without one, the architecture
        // from uname is used.
        if (line.startsWith("model name"))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
    }
    utsname names {};
    return uname(&names) == 0 ? QString::fromUtf8(names.machine) : QStringLiteral("?");
}

QString OQSystemInformation::nrOfProcessors()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? QString::number(count) : unknown();
}

QString OQSystemInformation::physicalMemory()
{
    struct sysinfo info { };
    if (sysinfo(&info) != 0)
        return unknown();
    // Widened before multiplying so the product cannot wrap in the narrower type; the C locale
    // gives a fixed format, such as "8.00 GiB" for 8589934592 bytes.
    return QLocale::c().formattedDataSize(qint64(info.totalram) * info.mem_unit);
}

QString OQSystemInformation::locale()
{
    return QLocale::system().name();
}

QString OQSystemInformation::mountedVolumes()
{
    QStringList volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // Only volumes backed by a /dev device are listed, which leaves out pseudo file systems
        // whose device is not a /dev path.
        if (volume.isValid() && volume.device().startsWith("/dev/"))
            volumes.append(volume.rootPath());
    }
    return volumes.join(QStringLiteral(", "));
}
