/*
 * Checks the length validator. With the default maximum of zero, only the empty string passes, and
 * each refusal reports the error both through the out parameter and the partialStringRefused
 * signal. Object conversion ignores length, and only string values convert back. As a QLineEdit
 * validator, it lets text grow to the maximum and refuses any edit that would go past it.
 */
#include "controls/OQTextLengthFormatter.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(OQTextLengthFormatter, WithoutAMaximumEveryNonEmptyTextIsRefused)
{
    OQTextLengthFormatter formatter;
    QSignalSpy refused(&formatter, &OQTextLengthFormatter::partialStringRefused);
    EXPECT_EQ(formatter.maxLength(), 0);
    QString error;
    EXPECT_TRUE(formatter.isPartialStringValid(QString(), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(refused.count(), 0);
    EXPECT_FALSE(formatter.isPartialStringValid(QStringLiteral("a"), &error));
    EXPECT_EQ(error, QStringLiteral("String too long."));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.at(0).at(0).toString(), QStringLiteral("String too long."));
}

TEST(OQTextLengthFormatter, ObjectAndStringConversions)
{
    std::unique_ptr<OQTextLengthFormatter> formatter(OQTextLengthFormatter::textLengthFormatter());
    QVariant object;
    EXPECT_TRUE(formatter->getObjectValue(&object, QStringLiteral("a much longer text than allowed"), nullptr));
    EXPECT_EQ(object, QVariant(QStringLiteral("a much longer text than allowed")));
    EXPECT_EQ(formatter->stringForObjectValue(QStringLiteral("plan")), std::optional<QString>(QStringLiteral("plan")));
    EXPECT_EQ(formatter->stringForObjectValue(42), std::nullopt);
    EXPECT_EQ(formatter->stringForObjectValue(QVariant()), std::nullopt);
}

TEST(OQTextLengthFormatter, TypingStopsAtTheMaximumWithABeep)
{
    QLineEdit edit;
    auto* formatter = OQTextLengthFormatter::textLengthFormatter(&edit);
    formatter->setMaxLength(50);
    edit.setValidator(formatter);
    QSignalSpy refused(formatter, &OQTextLengthFormatter::partialStringRefused);

    // 49 a's plus the b make exactly 50 characters, which is accepted without a signal.
    QTest::keyClicks(&edit, QString(49, QLatin1Char('a')));
    QTest::keyClick(&edit, Qt::Key_B);
    EXPECT_EQ(edit.text().size(), 50);
    EXPECT_EQ(refused.count(), 0);

    // A 51st character is refused: the text is unchanged and one signal is emitted.
    QTest::keyClick(&edit, Qt::Key_C);
    EXPECT_EQ(edit.text(), QString(49, QLatin1Char('a')) + QLatin1Char('b'));
    EXPECT_EQ(refused.count(), 1);

    // A paste that would overflow is refused whole; shortening is accepted.
    edit.setCursorPosition(10);
    // "xyz" inserted at 10 would make 53 characters, so the text stays at 50 and the second signal
    // fires.
    edit.insert(QStringLiteral("xyz"));
    EXPECT_EQ(edit.text().size(), 50);
    EXPECT_EQ(refused.count(), 2);
    // Shortening the text to 49 characters is accepted.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text().size(), 49);
}

} // namespace
