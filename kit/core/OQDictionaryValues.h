#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// Typed reads from a record dictionary. A missing key, or a value of a type that does not fit,
// gives the default: dictionaries come from other processes and files, and a bad value must
// never take a record down. Numbers are accepted in any numeric type that holds the value
// exactly (a bus or a property list may change the width); negative numbers never become unsigned.
namespace OQDictionaryValues {

bool boolValue(const QVariantMap& dictionary, const QString& key, bool defaultValue = false);
qint64 int64Value(const QVariantMap& dictionary, const QString& key, qint64 defaultValue = 0);
quint64 uint64Value(const QVariantMap& dictionary, const QString& key, quint64 defaultValue = 0);
int intValue(const QVariantMap& dictionary, const QString& key, int defaultValue = 0);
uint uintValue(const QVariantMap& dictionary, const QString& key, uint defaultValue = 0);
double doubleValue(const QVariantMap& dictionary, const QString& key, double defaultValue = 0);
QString stringValue(const QVariantMap& dictionary, const QString& key);
QByteArray dataValue(const QVariantMap& dictionary, const QString& key);
QDateTime dateValue(const QVariantMap& dictionary, const QString& key);
QVariantMap mapValue(const QVariantMap& dictionary, const QString& key);
QVariantList listValue(const QVariantMap& dictionary, const QString& key);
// The strings of a list value; non-string elements are skipped.
QStringList stringListValue(const QVariantMap& dictionary, const QString& key);

} // namespace OQDictionaryValues
