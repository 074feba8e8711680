/*
 * Checks that the shared icon provider is a single instance, that its file type and folder images
 * are 16 by 16 device-independent pixels, and that asking again returns the very same image (equal
 * cacheKey). A different file type gives a different image.
 */
#include "restore/OQFileIconProvider.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

TEST(OQFileIconProviderTest, makesEachIconOnceAt16Points)
{
    OQFileIconProvider* provider = OQFileIconProvider::sharedInstance();
    ASSERT_EQ(provider, OQFileIconProvider::sharedInstance());

    const QImage pdf = provider->image16ForFileType(QStringLiteral("pdf"));
    ASSERT_FALSE(pdf.isNull());
    EXPECT_EQ(pdf.deviceIndependentSize(), QSizeF(16, 16));
    EXPECT_EQ(provider->image16ForFileType(QStringLiteral("pdf")).cacheKey(), pdf.cacheKey());
    EXPECT_NE(provider->image16ForFileType(QStringLiteral("txt")).cacheKey(), pdf.cacheKey());

    const QImage folder = provider->image16ForFolder();
    ASSERT_FALSE(folder.isNull());
    EXPECT_EQ(folder.deviceIndependentSize(), QSizeF(16, 16));
    EXPECT_EQ(provider->image16ForFolder().cacheKey(), folder.cacheKey());
}
