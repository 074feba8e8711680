/*
 * Shows how much of the destination's free space the required size takes, as a stack of two pages:
 * a gauge with size labels at zero, half and full, or a sentence saying the free space is unknown.
 * setDiskFreeSize picks the page and rescales the gauge and labels, setRequiredSize moves the
 * gauge's value, and updateRequiredSize sums the active inclusions and passes the total to
 * setRequiredSize. The constructor builds every widget before calling setDiskFreeSize and
 * setRequiredSize, because both write to the gauge and labels.
 */
#include "plans/OQDiskFreeSpaceController.h"

#include "kit/core/OQConversionUtilities.h"
#include "plans/OQLevelIndicator.h"

#include <QGridLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <limits>

namespace {
// The font is 85 % of the label's own size, so a 10 pt default becomes 8.5 pt.
QLabel* sizeLabel(const QString& objectName, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(alignment);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    return label;
}
}

OQDiskFreeSpaceController::OQDiskFreeSpaceController()
{
    _tabView = new QStackedWidget;
    _tabView->setObjectName(QStringLiteral("diskFreeSpaceView"));

    auto* gaugePage = new QWidget(_tabView);
    gaugePage->setObjectName(DiskFreeSpacePage);
    auto* title = new QLabel(tr("Space used on the destination:"), gaugePage);
    _levelIndicator = new OQLevelIndicator(gaugePage);
    _levelIndicator->setObjectName(QStringLiteral("levelIndicator"));
    _levelIndicator->setEnabled(false);
    auto* zero = sizeLabel(QStringLiteral("zeroSizeLabel"), Qt::AlignLeft, gaugePage);
    zero->setText(OQConversionUtilities::dataSizeToString(0));
    _halfSizeLabel = sizeLabel(QStringLiteral("halfSizeLabel"), Qt::AlignHCenter, gaugePage);
    _fullSizeLabel = sizeLabel(QStringLiteral("fullSizeLabel"), Qt::AlignRight, gaugePage);
    auto* gaugeLayout = new QGridLayout(gaugePage);
    gaugeLayout->setContentsMargins(0, 0, 0, 0);
    gaugeLayout->setVerticalSpacing(2);
    // The title and the gauge span all three columns; the zero, half and full labels sit under
    // them, one per column.
    gaugeLayout->addWidget(title, 0, 0, 1, 3);
    gaugeLayout->addWidget(_levelIndicator, 1, 0, 1, 3);
    gaugeLayout->addWidget(zero, 2, 0);
    gaugeLayout->addWidget(_halfSizeLabel, 2, 1);
    gaugeLayout->addWidget(_fullSizeLabel, 2, 2);
    // Equal stretches give each column a third of the width, so the centred half label stands
    // under the middle of the gauge.
    for (int column = 0; column < 3; ++column)
        gaugeLayout->setColumnStretch(column, 1);
    // Page order matters: setDiskFreeSize shows index 0 for a known size and index 1 for an
    // unknown one.
    _tabView->addWidget(gaugePage);

    auto* noInformationPage = new QWidget(_tabView);
    noInformationPage->setObjectName(NoDiskFreeSpacePage);
    auto* noInformation
        = new QLabel(tr("The destination does not tell how much free space it has."), noInformationPage);
    noInformation->setWordWrap(true);
    auto* noInformationLayout = new QVBoxLayout(noInformationPage);
    noInformationLayout->setContentsMargins(0, 0, 0, 0);
    noInformationLayout->addWidget(noInformation);
    _tabView->addWidget(noInformationPage);

    setView(_tabView);
    // With the initial 250 MB, the half label reads 125 MB and the gauge starts empty.
    setDiskFreeSize(InitialDiskFreeSize);
    setRequiredSize(0);
}

void OQDiskFreeSpaceController::setDiskFreeSize(qint64 diskFreeSize)
{
    _diskFreeSize = diskFreeSize;
    // Any negative size switches to the second page and returns early, so the labels and the gauge
    // range keep their last values while _diskFreeSize still records the negative number.
    if (diskFreeSize < 0) {
        _tabView->setCurrentIndex(1);
        return;
    }
    _tabView->setCurrentIndex(0);
    // For a free size of 1000 MB the labels read 500 MB and 1000 MB, the warning starts at 900 MB
    // and the critical level at 990 MB.
    const double free = double(diskFreeSize);
    _halfSizeLabel->setText(OQConversionUtilities::dataSizeToString(free * 0.5));
    _fullSizeLabel->setText(OQConversionUtilities::dataSizeToString(free));
    _levelIndicator->setMinValue(0);
    _levelIndicator->setMaxValue(free);
    _levelIndicator->setWarningValue(free * 0.9);
    _levelIndicator->setCriticalValue(free * 0.99);
    // The value is set again because the range has just changed.
    _levelIndicator->setDoubleValue(double(_requiredSize));
}

void OQDiskFreeSpaceController::setRequiredSize(qint64 requiredSize)
{
    _requiredSize = requiredSize;
    // The page is left as it is, so a required size given while the free size is unknown is kept
    // and shows once a size is known.
    _levelIndicator->setDoubleValue(double(requiredSize));
}

void OQDiskFreeSpaceController::updateRequiredSize(const OQFilterList& inclusions)
{
    // Null and inactive inclusions add nothing, and an empty list gives a required size of 0.
    quint64 bytes = 0;
    quint64 files = 0;
    for (const OQFilterPtr& inclusion : inclusions) {
        if (inclusion && inclusion->isActive()) {
            bytes += inclusion->fileTallyTotalSize();
            files += inclusion->fileTallyNoOfFiles();
        }
    }
    // A sum above the largest qint64 is clamped before the conversion so that it cannot turn
    // negative; the tool tip still shows the unclamped sum.
    setRequiredSize(qint64(std::min<quint64>(bytes, quint64(std::numeric_limits<qint64>::max()))));
    _levelIndicator->setToolTip(
        tr("Total size: %1 (%2 files)").arg(OQConversionUtilities::dataSizeToString(double(bytes))).arg(files));
}

QString OQDiskFreeSpaceController::currentPage() const
{
    // This relies on each page's object name being set to DiskFreeSpacePage or
    // NoDiskFreeSpacePage.
    return _tabView->currentWidget()->objectName();
}
