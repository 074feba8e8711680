#pragma once

#include <QString>
#include <QStringList>

// A bench's command line: "--name value" options and "--name" switches in any order, after the
// positional arguments.
class OQBenchArguments final {
public:
    // The arguments of the running program (a Qt application must exist).
    OQBenchArguments();

    // The argument at the position, without the program's name; empty when missing.
    QString positional(qsizetype index) const { return _arguments.value(index + 1); }
    qsizetype size() const { return _arguments.size() - 1; }
    bool has(const char* option) const;
    QString value(const char* option, const QString& fallback = QString()) const;
    // The option's value, at least 1; the fallback when it is missing or not a positive number.
    int count(const char* option, int fallback) const;

private:
    QStringList _arguments;
};
