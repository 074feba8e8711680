/*
 * Checks that a failing OQAssert throws an OQException named NSInternalInconsistencyException
 * whose reason quotes the condition's source text, that a true condition throws nothing, and how
 * logText lays out context, name and reason.
 */
#include "platform/OQException.h"

#include <gtest/gtest.h>

TEST(OQAssert, FailedConditionThrowsInternalInconsistencyWithItsText)
{
    const void* target = nullptr;
    try {
        OQAssert(target != nullptr);
        // Reached only if OQAssert did not throw.
        FAIL() << "no exception";
    } catch (const OQException& e) {
        EXPECT_EQ(e.name(), OQException::NSInternalInconsistencyException);
        EXPECT_EQ(e.reason(), QStringLiteral("Invalid parameter not satisfying: target != nullptr"));
    }
    EXPECT_NO_THROW(OQAssert(1 + 1 == 2));
}

TEST(OQException, LogTextHasContextNameAndReason)
{
    const OQException e(QStringLiteral("NSPortTimeoutException"), QStringLiteral("timed out"));
    // Layout: the context, a space, then "Exception name:" with the name and " reason:" with the
    // reason.
    EXPECT_EQ(e.logText(QStringLiteral("Exception caught.")),
        QStringLiteral("Exception caught. Exception name:NSPortTimeoutException reason:timed out"));
}
