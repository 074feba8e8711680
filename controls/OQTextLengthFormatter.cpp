/*
 * Validates text by its length alone: every text up to _maxLength characters is Acceptable, and
 * every longer one is Invalid, which a line edit answers by keeping its previous text. A refusal
 * also beeps and emits partialStringRefused. The object-value pair maps a text to a QVariant
 * holding it and back.
 */
#include "controls/OQTextLengthFormatter.h"

#include <QApplication>

OQTextLengthFormatter::OQTextLengthFormatter(QObject* parent)
    : QValidator(parent)
{
}

OQTextLengthFormatter* OQTextLengthFormatter::textLengthFormatter(QObject* parent)
{
    return new OQTextLengthFormatter(parent);
}

bool OQTextLengthFormatter::getObjectValue(QVariant* object, const QString& string, QString*) const
{
    if (object)
        *object = string;
    return true;
}

std::optional<QString> OQTextLengthFormatter::stringForObjectValue(const QVariant& object) const
{
    if (object.typeId() != QMetaType::QString)
        return std::nullopt;
    return object.toString();
}

bool OQTextLengthFormatter::isPartialStringValid(const QString& partialString, QString* error) const
{
    // The limit is inclusive: with a maximum of 10, a 10-character text passes and an 11-character
    // one is refused.
    if (partialString.length() <= _maxLength)
        return true;
    const QString text = tr("String too long.");
    if (error)
        *error = text;
    QApplication::beep();
    emit partialStringRefused(text);
    return false;
}

QValidator::State OQTextLengthFormatter::validate(QString& input, int&) const
{
    return isPartialStringValid(input, nullptr) ? Acceptable : Invalid;
}
