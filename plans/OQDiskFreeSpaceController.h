#pragma once

#include "kit/core/OQFilter.h"
#include "platform/OQViewController.h"

class OQLevelIndicator;
class QLabel;
class QStackedWidget;

// The free-space gauge under the item selection: how much of the destination's free space the selected
// items would take. The gauge runs from nothing to the free space, turns yellow at 90 % and red at 99 %,
// and says the free space and its half below it. A free size of -1 (the destination could not tell)
// shows a page that says so instead. Main thread only.
class OQDiskFreeSpaceController final : public OQViewController {
    Q_OBJECT

public:
    // The free size shown until one is given: 250 MB.
    static constexpr qint64 InitialDiskFreeSize = 250LL * 1048576;
    // The pages, by object name.
    static inline const QString DiskFreeSpacePage = QStringLiteral("diskFreeSpace");
    static inline const QString NoDiskFreeSpacePage = QStringLiteral("noDiskFreeSpace");

    OQDiskFreeSpaceController();

    qint64 diskFreeSize() const { return _diskFreeSize; }
    qint64 requiredSize() const { return _requiredSize; }
    // Bytes; -1, or any other negative number, when the destination does not know.
    void setDiskFreeSize(qint64 diskFreeSize);
    void setRequiredSize(qint64 requiredSize);
    // The required size is the sum of the counted sizes of the active inclusions; the gauge's tool tip
    // gives it with their file count.
    void updateRequiredSize(const OQFilterList& inclusions);

    // The page shown: DiskFreeSpacePage or NoDiskFreeSpacePage.
    QString currentPage() const;
    OQLevelIndicator* levelIndicator() const { return _levelIndicator; }

private:
    qint64 _diskFreeSize = InitialDiskFreeSize;
    qint64 _requiredSize = 0;
    QLabel* _fullSizeLabel;
    QLabel* _halfSizeLabel;
    OQLevelIndicator* _levelIndicator;
    QStackedWidget* _tabView;
};
