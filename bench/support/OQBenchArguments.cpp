/*
 * Reads the program's arguments once, then looks up switches and the value that follows an option.
 */
#include "bench/support/OQBenchArguments.h"

#include <QCoreApplication>

OQBenchArguments::OQBenchArguments()
    : _arguments(QCoreApplication::arguments())
{
}

bool OQBenchArguments::has(const char* option) const
{
    return _arguments.contains(QLatin1String(option));
}

QString OQBenchArguments::value(const char* option, const QString& fallback) const
{
    const qsizetype at = _arguments.indexOf(QLatin1String(option));
    // at > 0 skips the program name, and the value must follow the option; a trailing "--runs"
    // therefore gives the fallback.
    return at > 0 && at + 1 < _arguments.size() ? _arguments[at + 1] : fallback;
}

int OQBenchArguments::count(const char* option, int fallback) const
{
    const int number = value(option).toInt();
    return number > 0 ? number : fallback;
}
