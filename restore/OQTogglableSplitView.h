#pragma once

#include <QList>
#include <QPointer>
#include <QSplitter>

class QVariantAnimation;

// A splitter of two panes in which either pane collapses to nothing and comes back at the size it
// had, with or without an animation. Toggles asked for while one runs wait their turn and start
// from the sizes the previous one left. The divider can be hidden (one pixel, nothing drawn); it
// cannot be dragged while a pane is collapsed. Lives on the main thread.
class OQTogglableSplitView final : public QSplitter {
    Q_OBJECT

public:
    explicit OQTogglableSplitView(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    ~OQTogglableSplitView() override;

    void toggleFirstViewAnimating(bool animate);
    void toggleSecondViewAnimating(bool animate);
    // The view must be one of the two panes.
    void toggleView(QWidget* view, bool animate);

    bool hidesDivider() const { return _hidesDivider; }
    void setHidesDivider(bool hidesDivider);
    // Seconds an animated toggle takes; 0.25 to begin with.
    double togglingDuration() const { return _togglingDuration; }
    void setTogglingDuration(double seconds) { _togglingDuration = seconds; }

    // Whether a pane is collapsed (zero size along the divider's axis).
    bool hasCollapsedPane() const;
    // Toggles still to be carried out, the running one included.
    qsizetype queuedToggleRequests() const { return _queuedToggleRequests.size(); }

signals:
    // A double click on the divider; it does nothing else.
    void splitViewWasDoubleClicked(OQTogglableSplitView* splitView);

protected:
    QSplitterHandle* createHandle() override;

private:
    struct ToggleRequest {
        int index;
        bool animate;
    };

    void queueToggle(int index, bool animate);
    void performFirstRequest();
    void endToggle();
    QList<int> targetSizes(int index) const;

    QList<int> _rememberedSizes;
    QList<ToggleRequest> _queuedToggleRequests;
    bool _hidesDivider = false;
    double _togglingDuration = 0.25;
    QPointer<QVariantAnimation> _animation;
};
