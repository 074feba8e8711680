#pragma once

#include <QString>
#include <exception>

// The error every service and kit call raises: a name that says what kind of failure it was and a
// reason for the log. Callers catch it and log "%@ Exception name:%@ reason:%@".
class OQException : public std::exception {
public:
    OQException(QString name, QString reason);

    const QString& name() const noexcept { return _name; }
    const QString& reason() const noexcept { return _reason; }
    const char* what() const noexcept override { return _what.constData(); }

    // The log text of a caught exception, "<context> Exception name:<name> reason:<reason>".
    QString logText(const QString& context) const;

    static inline const QString NSInternalInconsistencyException = QStringLiteral("NSInternalInconsistencyException");
    static inline const QString NSInvalidArgumentException = QStringLiteral("NSInvalidArgumentException");

private:
    QString _name;
    QString _reason;
    QByteArray _what;
};

// Argument checks that stay on in every build: a failed condition raises an internal-inconsistency
// exception with "Invalid parameter not satisfying: <condition>".
[[noreturn]] void oqAssertionFailed(const char* conditionText);

#define OQAssert(condition)                                                                                            \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::oqAssertionFailed(#condition);                                                                           \
    } while (false)

// For checks whose text is fixed by callers (for example "target != nil"), not derived from the C++ expression.
#define OQAssertWithText(condition, text)                                                                              \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::oqAssertionFailed(text);                                                                                 \
    } while (false)
