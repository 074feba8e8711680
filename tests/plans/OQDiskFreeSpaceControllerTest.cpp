/*
 * Tests OQDiskFreeSpaceController, a gauge that takes its level indicator's range from the disk's
 * free size and its fill from the required size. It also shows the full free size and half of it
 * as labels. Each test builds its own controller, reads the labels back by object name through its
 * view, and reads the indicator through levelIndicator().
 */
#include "plans/OQDiskFreeSpaceController.h"

#include "kit/core/OQFileCategoryFilter.h"
#include "plans/OQLevelIndicator.h"
#include "support/OQTestPrinters.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {
// Finds the label by object name anywhere under the controller's view and returns its current
// text.
QString labelText(const OQDiskFreeSpaceController& gauge, const char* name)
{
    return gauge.view()->findChild<QLabel*>(QString::fromLatin1(name))->text();
}

// Builds a category filter whose tally holds the given file count and byte total, calling the
// increment once per file; the active flag decides whether the gauge counts it.
OQFilterPtr countedInclusion(bool active, quint64 files, quint64 bytes)
{
    auto filter = std::make_shared<OQFileCategoryFilter>();
    filter->setIsActive(active);
    for (quint64 file = 0; file < files; ++file)
        filter->fileTallyIncrementNoOfFiles();
    filter->fileTallyIncreaseTotalSize(bytes);
    return filter;
}
}

TEST(OQDiskFreeSpaceController, StartsWith250MBFreeAndNothingRequired)
{
    OQDiskFreeSpaceController gauge;
    // 262144000 bytes is 250 × 1048576, which the full label shows as 250.0 MB and the half label
    // as 125.0 MB.
    EXPECT_EQ(gauge.diskFreeSize(), 262144000);
    EXPECT_EQ(gauge.requiredSize(), 0);
    EXPECT_EQ(gauge.currentPage(), OQDiskFreeSpaceController::DiskFreeSpacePage);
    EXPECT_EQ(labelText(gauge, "halfSizeLabel"), QStringLiteral("125.0 MB"));
    EXPECT_EQ(labelText(gauge, "fullSizeLabel"), QStringLiteral("250.0 MB"));
    const OQLevelIndicator* indicator = gauge.levelIndicator();
    EXPECT_EQ(indicator->minValue(), 0);
    EXPECT_EQ(indicator->maxValue(), 262144000.0);
    // Warning starts at 90% and critical at 99% of the maximum, so both marks move with the free
    // size.
    EXPECT_EQ(indicator->warningValue(), 262144000.0 * 0.9);
    EXPECT_EQ(indicator->criticalValue(), 262144000.0 * 0.99);
    EXPECT_EQ(indicator->doubleValue(), 0);
    EXPECT_FALSE(indicator->isEnabled()) << "display only";
}

TEST(OQDiskFreeSpaceController, AFreeSizeSetsTheRangeOrTheNoInformationPage)
{
    // A negative free size switches to the no-information page and leaves labels and range at
    // their defaults. Zero or more becomes the maximum, with labels in 1024-based units, as 2048
    // bytes shows full as 2.0 KB and half as 1024.0 bytes.
    const struct {
        qint64 free;
        const char* page;
        const char* half;
        const char* full;
    } cases[] = {
        { -1, "noDiskFreeSpace", nullptr, nullptr },
        { -7, "noDiskFreeSpace", nullptr, nullptr },
        { 0, "diskFreeSpace", "0.0 bytes", "0.0 bytes" },
        { 2048, "diskFreeSpace", "1024.0 bytes", "2.0 KB" },
        { 3LL * 1073741824, "diskFreeSpace", "1.5 GB", "3.0 GB" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.free);
        OQDiskFreeSpaceController gauge;
        // The required size is set before the free size, and the fill still reads 1000 afterwards,
        // so a later free size does not reset it.
        gauge.setRequiredSize(1000);
        gauge.setDiskFreeSize(c.free);
        EXPECT_EQ(gauge.diskFreeSize(), c.free);
        EXPECT_EQ(gauge.currentPage(), QString::fromLatin1(c.page));
        const OQLevelIndicator* indicator = gauge.levelIndicator();
        if (!c.half) {
            EXPECT_EQ(labelText(gauge, "fullSizeLabel"), QStringLiteral("250.0 MB")) << "nothing else changes";
            EXPECT_EQ(indicator->maxValue(), 262144000.0);
            continue;
        }
        EXPECT_EQ(labelText(gauge, "halfSizeLabel"), QString::fromLatin1(c.half));
        EXPECT_EQ(labelText(gauge, "fullSizeLabel"), QString::fromLatin1(c.full));
        EXPECT_EQ(indicator->maxValue(), double(c.free));
        EXPECT_EQ(indicator->warningValue(), double(c.free) * 0.9);
        EXPECT_EQ(indicator->doubleValue(), 1000);
    }
    // An empty range draws empty, whatever is required.
    OQDiskFreeSpaceController empty;
    empty.setDiskFreeSize(0);
    empty.setRequiredSize(5);
    // A zero maximum gives a fraction of 0 even though 5 bytes are required.
    EXPECT_EQ(empty.levelIndicator()->filledFraction(), 0);
}

TEST(OQDiskFreeSpaceController, TheRequiredSizeIsTheCountOfTheActiveInclusions)
{
    OQDiskFreeSpaceController gauge;
    gauge.setDiskFreeSize(1000);
    // Only active filters count and the null entry is skipped: 600 + 350 = 950 bytes and 3 + 2 = 5
    // files, while the inactive 5000 bytes are ignored; 950 of 1000 is 0.95, past the 0.9 warning
    // mark.
    gauge.updateRequiredSize(
        { countedInclusion(true, 3, 600), countedInclusion(false, 50, 5000), countedInclusion(true, 2, 350), nullptr });
    EXPECT_EQ(gauge.requiredSize(), 950);
    EXPECT_EQ(gauge.levelIndicator()->doubleValue(), 950);
    EXPECT_EQ(gauge.levelIndicator()->toolTip(), QStringLiteral("Total size: 950.0 bytes (5 files)"));
    EXPECT_EQ(gauge.levelIndicator()->level(), OQLevelIndicator::Level::Warning);
    EXPECT_DOUBLE_EQ(gauge.levelIndicator()->filledFraction(), 0.95);

    // Against a 1000-byte range, below 900 is normal, 900 up to below 990 is warning, and 990 and
    // above is critical, matching the 0.9 and 0.99 marks.
    const struct {
        qint64 required;
        OQLevelIndicator::Level level;
    } levels[] = {
        { 0, OQLevelIndicator::Level::Normal },
        { 899, OQLevelIndicator::Level::Normal },
        { 900, OQLevelIndicator::Level::Warning },
        { 990, OQLevelIndicator::Level::Critical },
        { 5000, OQLevelIndicator::Level::Critical },
    };
    for (const auto& c : levels) {
        gauge.setRequiredSize(c.required);
        EXPECT_EQ(gauge.levelIndicator()->level(), c.level) << c.required;
    }
    // The last required size, 5000, exceeds the 1000 free, and the fraction is capped at 1.
    EXPECT_EQ(gauge.levelIndicator()->filledFraction(), 1) << "more than the free space fills the gauge";
}
