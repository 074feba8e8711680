#pragma once

#include "kit/core/OQFilter.h"
#include "platform/OQViewController.h"

class OQFileTally;
class QLabel;
class QProgressBar;
class QStackedWidget;

// The line under the inclusions that says whether their files are being counted: nothing to count yet,
// counting (with a busy bar), or done. Main thread only.
class OQInclusionScanningController final : public OQViewController {
    Q_OBJECT

public:
    enum State { NotStarted = 0, Scanning = 1, Done = 2 };
    // The pages, by object name.
    static inline const QString ScanningNotStarted = QStringLiteral("scanningNotStarted");
    static inline const QString ScanningPage = QStringLiteral("scanning");
    static inline const QString ScanningDone = QStringLiteral("scanningDone");

    OQInclusionScanningController();

    // Setting the state it has changes nothing.
    void setScanningState(int state);
    int scanningState() const { return _inclusionScanningState; }
    // Nothing to count without inclusions, else counting while the tally scans, else done.
    void setScanningStateOf(const OQFilterList& inclusions, const OQFileTally& fileTally);
    QStackedWidget* statesTabView() const { return _statesTabView; }

    void startScanAnimation();
    void stopScanAnimation();

private:
    QProgressBar* _scanningProgressBar;
    QLabel* _scanningText;
    QStackedWidget* _statesTabView;
    QLabel* _totalSizeText;
    int _inclusionScanningState = -1;
    bool _isScanAnimationRunning = false;
};
