/*
 * Implements a two-pane splitter whose panes collapse and reopen through a queue of toggle
 * requests. Each toggle call appends to the queue, and only the first request starts work.
 * performFirstRequest remembers the sizes while both panes are open, computes the target sizes,
 * then sets them at once or animates toward them. endToggle drops the finished request and starts
 * the next one. The custom handle asks the split view for hidesDivider and hasCollapsedPane on
 * every paint, press, move and enter, so a collapsed pane freezes the divider.
 */
#include "restore/OQTogglableSplitView.h"

#include "platform/OQException.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QStyle>
#include <QVariantAnimation>

namespace {

// The divider: drawn by the platform unless hidden, still while a pane is collapsed, and a double
// click on it is the split view's to report.
class OQTogglableSplitViewHandle final : public QSplitterHandle {
public:
    OQTogglableSplitViewHandle(Qt::Orientation orientation, OQTogglableSplitView* splitView)
        : QSplitterHandle(orientation, splitView)
        , _splitView(splitView)
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!_splitView->hidesDivider())
            QSplitterHandle::paintEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (!_splitView->hasCollapsedPane())
            QSplitterHandle::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!_splitView->hasCollapsedPane())
            QSplitterHandle::mouseMoveEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Accepting the event and not calling the base handler leaves the signal as the double
        // click's only effect.
        event->accept();
        emit _splitView->splitViewWasDoubleClicked(_splitView);
    }
    void enterEvent(QEnterEvent* event) override
    {
        // No resize cursor over a divider that cannot move.
        if (_splitView->hasCollapsedPane())
            setCursor(Qt::ArrowCursor);
        else
            setCursor(orientation() == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
        QSplitterHandle::enterEvent(event);
    }

private:
    OQTogglableSplitView* _splitView;
};

} // namespace

OQTogglableSplitView::OQTogglableSplitView(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
    // Collapsing relies on the splitter letting a pane reach size 0 through setSizes.
    setChildrenCollapsible(true);
}

OQTogglableSplitView::~OQTogglableSplitView()
{
    if (_animation)
        _animation->stop();
}

QSplitterHandle* OQTogglableSplitView::createHandle()
{
    return new OQTogglableSplitViewHandle(orientation(), this);
}

void OQTogglableSplitView::setHidesDivider(bool hidesDivider)
{
    _hidesDivider = hidesDivider;
    // Showing the divider again restores the style's own splitter width.
    setHandleWidth(hidesDivider ? 1 : style()->pixelMetric(QStyle::PM_SplitterWidth, nullptr, this));
    update();
}

bool OQTogglableSplitView::hasCollapsedPane() const
{
    const QList<int> current = sizes();
    // With fewer than two panes nothing counts as collapsed.
    return current.size() >= 2 && (current.at(0) == 0 || current.at(1) == 0);
}

void OQTogglableSplitView::toggleFirstViewAnimating(bool animate)
{
    queueToggle(0, animate);
}

void OQTogglableSplitView::toggleSecondViewAnimating(bool animate)
{
    queueToggle(1, animate);
}

void OQTogglableSplitView::toggleView(QWidget* view, bool animate)
{
    const int index = view ? indexOf(view) : -1;
    if (index < 0 || index > 1)
        throw OQException(
            OQException::NSInternalInconsistencyException, QStringLiteral("aView is not a child of split view"));
    queueToggle(index, animate);
}

void OQTogglableSplitView::queueToggle(int index, bool animate)
{
    _queuedToggleRequests.append({ index, animate });
    // Only the request that made the queue non-empty starts at once; later ones wait for
    // endToggle, so each starts from the sizes the previous one left.
    if (_queuedToggleRequests.size() == 1)
        performFirstRequest();
}

QList<int> OQTogglableSplitView::targetSizes(int index) const
{
    const QList<int> current = sizes();
    const int total = current.at(0) + current.at(1);
    if (current.at(index) == 0) {
        // The split from the last time both panes were open, e.g. {300, 500}, is brought back
        // exactly.
        if (!_rememberedSizes.isEmpty())
            return _rememberedSizes;
        // Collapsed from the start: the pane comes back at the size it asks for.
        const QSize hint = widget(index)->sizeHint();
        // Example: total 800 and a hint width of 500 is bounded to 400, giving {400, 400}; a hint
        // of 200 gives {200, 600}.
        const int wanted = qBound(0, orientation() == Qt::Horizontal ? hint.width() : hint.height(), total / 2);
        return index == 0 ? QList<int> { wanted, total - wanted } : QList<int> { total - wanted, wanted };
    }
    // Collapsing hands the whole length to the other pane: {300, 500} toggling index 0 becomes {0,
    // 800}.
    return index == 0 ? QList<int> { 0, total } : QList<int> { total, 0 };
}

void OQTogglableSplitView::performFirstRequest()
{
    if (_queuedToggleRequests.isEmpty())
        return;
    const ToggleRequest request = _queuedToggleRequests.constFirst();
    // The request is still removed through endToggle, so the rest of the queue runs.
    if (count() < 2) {
        endToggle();
        return;
    }
    const QList<int> current = sizes();
    // Only a fully open split is remembered, so a toggle starting from a collapsed pane keeps the
    // sizes to return to.
    if (current.at(0) > 0 && current.at(1) > 0)
        _rememberedSizes = current.first(2);
    const QList<int> target = targetSizes(request.index);
    widget(0)->show();
    widget(1)->show();
    if (!request.animate || _togglingDuration <= 0) {
        setSizes(target);
        endToggle();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    _animation = animation;
    // The duration is kept in seconds; the default 0.25 gives 250 ms.
    animation->setDuration(int(_togglingDuration * 1000));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    const QList<int> start = current.first(2);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, start, target](const QVariant& value) {
        const double progress = value.toDouble();
        // Only the first pane is interpolated and the second takes the rest, keeping the total
        // fixed; start {300, 500}, target {0, 800}, progress 0.5 gives {150, 650}.
        const int first = start.at(0) + qRound((target.at(0) - start.at(0)) * progress);
        setSizes({ first, start.at(0) + start.at(1) - first });
    });
    connect(animation, &QVariantAnimation::finished, this, [this, target] {
        // Setting the exact target removes any rounding left by the last frame.
        setSizes(target);
        endToggle();
    });
    // The animation deletes itself when it stops, which also nulls the QPointer _animation.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void OQTogglableSplitView::endToggle()
{
    update();
    OQAssert(!_queuedToggleRequests.isEmpty());
    _queuedToggleRequests.removeFirst();
    // Starts the next queued request right away; the chain ends when the queue is empty.
    performFirstRequest();
}
