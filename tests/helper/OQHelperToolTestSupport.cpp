#include "OQHelperToolTestSupport.h"

#include "helper/OQHelperFrame.h"

#include <QFile>

namespace OQHelperToolTestSupport {

QByteArray lengthOnly(std::uint32_t length)
{
    // Copies the integer's own four bytes, so the length is written in the host's byte order.
    return QByteArray(reinterpret_cast<const char*>(&length), sizeof length);
}

QByteArray lengthPrefixed(const QByteArray& payload)
{
    // A 300-byte payload gives 304 bytes: the four length bytes, then the payload itself.
    return lengthOnly(std::uint32_t(payload.size())) + payload;
}

QByteArray authorizationForm()
{
    return QByteArray(OQHelperFrame::authorizationFormSize, '\0');
}

QByteArray xml(plist_t node)
{
    char* text = nullptr;
    std::uint32_t length = 0;
    // The library allocates the text. It is copied into the QByteArray first, so it can then be
    // released with the library's own free call.
    plist_to_xml(node, &text, &length);
    QByteArray bytes(text, length);
    plist_to_xml_free(text);
    return bytes;
}

QByteArray requestFrame(plist_t dictionary)
{
    return authorizationForm() + lengthPrefixed(xml(dictionary));
}

OQPlist dictionary(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    OQPlist node(plist_new_dict());
    for (const auto& [key, value] : entries) {
        if (value)
            plist_dict_set_item(node.get(), key, plist_new_string(value));
    }
    return node;
}

namespace {
    QString readRecord(const QTemporaryDir& folder, const QString& name)
    {
        QFile file(folder.filePath(name));
        // A record that is missing or cannot be opened reads as an empty string, the same as an
        // empty record.
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }
}

QString recordedArguments(const QTemporaryDir& folder)
{
    return readRecord(folder, QStringLiteral("arguments"));
}

QString recordedEnvironment(const QTemporaryDir& folder)
{
    return readRecord(folder, QStringLiteral("environment"));
}

bool serviceManagerRan(const QTemporaryDir& folder)
{
    // Only the presence of the arguments file counts as a run, whatever it holds.
    return QFile::exists(folder.filePath(QStringLiteral("arguments")));
}

void makeServiceManagerFail(const QTemporaryDir& folder, int exitStatus)
{
    QFile file(folder.filePath(QStringLiteral("exit-status")));
    // If the file cannot be created, nothing is written and no error is reported. The status is
    // stored as decimal text, so 3 becomes "3".
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray::number(exitStatus));
}

}
