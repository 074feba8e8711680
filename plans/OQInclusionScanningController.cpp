/*
 * Shows one of three pages, nothing to count, counting or done, in a stacked widget. Each page's
 * index in the stack is the State value it stands for, so setting a state is just switching to
 * that index. The busy bar animates only while the counting page is shown, and each state change
 * first starts or stops it. setScanningStateOf picks the state from the inclusions and whether the
 * file tally is still scanning.
 */
#include "plans/OQInclusionScanningController.h"

#include "plans/OQFileTally.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>

OQInclusionScanningController::OQInclusionScanningController()
{
    _statesTabView = new QStackedWidget;
    _statesTabView->setObjectName(QStringLiteral("statesTabView"));

    auto* notStarted = new QLabel(tr("Add the items you want to back up."), _statesTabView);
    notStarted->setObjectName(ScanningNotStarted);
    // Disabled so that the style draws the hint dimmed.
    notStarted->setEnabled(false);

    auto* scanning = new QWidget(_statesTabView);
    scanning->setObjectName(ScanningPage);
    _scanningProgressBar = new QProgressBar(scanning);
    _scanningProgressBar->setObjectName(QStringLiteral("scanningProgressBar"));
    _scanningProgressBar->setTextVisible(false);
    _scanningProgressBar->setMaximumWidth(120);
    _scanningProgressBar->setMaximumHeight(12);
    _scanningText = new QLabel(tr("Scanning…"), scanning);
    _scanningText->setObjectName(QStringLiteral("scanningText"));
    auto* scanningLayout = new QHBoxLayout(scanning);
    scanningLayout->setContentsMargins(0, 0, 0, 0);
    scanningLayout->addWidget(_scanningProgressBar);
    // The stretch of 1 gives the text all the width the bar, capped at 120 points, leaves.
    scanningLayout->addWidget(_scanningText, 1);

    _totalSizeText = new QLabel(_statesTabView);
    _totalSizeText->setObjectName(ScanningDone);

    // The order of these pages makes their indices 0, 1 and 2, equal to NotStarted, Scanning and
    // Done; setScanningState relies on that when it switches pages.
    _statesTabView->addWidget(notStarted);
    _statesTabView->addWidget(scanning);
    _statesTabView->addWidget(_totalSizeText);
    _statesTabView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setView(_statesTabView);
    // The state starts at -1, so this first call is never skipped as a repeat and does show the
    // first page.
    setScanningState(NotStarted);
}

void OQInclusionScanningController::setScanningState(int state)
{
    if (state == _inclusionScanningState)
        return;
    _inclusionScanningState = state;
    switch (state) {
    case Scanning:
        startScanAnimation();
        _statesTabView->setCurrentIndex(Scanning);
        break;
    case Done:
        stopScanAnimation();
        _statesTabView->setCurrentIndex(Done);
        _totalSizeText->setText(tr("Scanning done."));
        break;
    // Any value other than Scanning or Done shows the first page, but the value itself is stored
    // as given.
    default:
        stopScanAnimation();
        _statesTabView->setCurrentIndex(NotStarted);
        break;
    }
    _statesTabView->update();
}

void OQInclusionScanningController::startScanAnimation()
{
    // The flag keeps a second start from resetting the range again; stopScanAnimation clears it.
    if (_isScanAnimationRunning)
        return;
    _isScanAnimationRunning = true;
    // A range of nothing makes the bar a busy indicator, animated by the style.
    _scanningProgressBar->setRange(0, 0);
}

void OQInclusionScanningController::stopScanAnimation()
{
    if (!_isScanAnimationRunning)
        return;
    _isScanAnimationRunning = false;
    // A range of 0 to 1 at value 0 ends the busy animation and leaves the bar empty.
    _scanningProgressBar->setRange(0, 1);
    _scanningProgressBar->setValue(0);
}

void OQInclusionScanningController::setScanningStateOf(const OQFilterList& inclusions, const OQFileTally& fileTally)
{
    // The order matters: with no inclusions the state is NotStarted even while the tally is still
    // scanning.
    if (inclusions.isEmpty())
        setScanningState(NotStarted);
    else if (fileTally.isScanning())
        setScanningState(Scanning);
    else
        setScanningState(Done);
}
