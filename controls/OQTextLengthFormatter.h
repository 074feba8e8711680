#pragma once

#include <QString>
#include <QValidator>
#include <QVariant>
#include <optional>

// Limits the length of what can be typed into a line edit (set it as the edit's validator). An edit
// that would make the text longer than maxLength is refused with a beep and the old text stays.
class OQTextLengthFormatter final : public QValidator {
    Q_OBJECT

public:
    explicit OQTextLengthFormatter(QObject* parent = nullptr);

    static OQTextLengthFormatter* textLengthFormatter(QObject* parent = nullptr);

    // Until set, the maximum is 0: every non-empty text is refused.
    void setMaxLength(int maxLength) { _maxLength = maxLength; }
    int maxLength() const { return _maxLength; }

    // The object for a text is the text itself; this never fails.
    bool getObjectValue(QVariant* object, const QString& string, QString* error) const;
    // The text of an object that is a string; nothing for any other object.
    std::optional<QString> stringForObjectValue(const QVariant& object) const;
    // Refuses (with the error "String too long." and a beep) a candidate longer than maxLength; an accepted
    // candidate is kept unchanged.
    bool isPartialStringValid(const QString& partialString, QString* error) const;

    State validate(QString& input, int& pos) const override;

signals:
    // A candidate text was refused; error says why.
    void partialStringRefused(const QString& error) const;

private:
    int _maxLength = 0;
};
