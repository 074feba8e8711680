/*
 * Checks OQTogglableSplitView, a splitter whose panes can be collapsed and restored, either at
 * once or animated. Toggle requests queue up and run one after the other. The fixture shows a view
 * 600 wide with two Pane widgets at 200 and 400 and a short togglingDuration. Tests make a toggle
 * call, wait until queuedToggleRequests drops to zero, then compare sizes().
 */
#include "restore/OQTogglableSplitView.h"

#include "platform/OQException.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A pane that asks for a width of its own.
class Pane final : public QLabel {
public:
    explicit Pane(int wantedWidth)
        : _wantedWidth(wantedWidth)
    {
    }
    // Only the width matters: it is the size a pane that was collapsed from the start comes back
    // at.
    QSize sizeHint() const override { return { _wantedWidth, 100 }; }

private:
    int _wantedWidth;
};

// A shown split view of 600 points with two panes side by side, the first one 200 wide.
class OQTogglableSplitViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        _splitView.addWidget(_first);
        _splitView.addWidget(_second);
        // Adding handleWidth leaves exactly 600 for the two panes together.
        _splitView.resize(600 + _splitView.handleWidth(), 300);
        _splitView.show();
        // Waits until the view is on screen before setting sizes, so they apply to the laid-out
        // view.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&_splitView));
        _splitView.setSizes({ 200, 400 });
        _splitView.setTogglingDuration(0.05);
    }

    // Returns false if the queue does not empty within qWaitFor's default timeout.
    bool waitUntilIdle()
    {
        return QTest::qWaitFor([&] { return _splitView.queuedToggleRequests() == 0; });
    }
    QList<int> sizes() const { return _splitView.sizes(); }

    OQTogglableSplitView _splitView;
    // Handed to the splitter by addWidget, which takes ownership as their parent.
    Pane* _first = new Pane(150);
    Pane* _second = new Pane(150);
};

} // namespace

TEST_F(OQTogglableSplitViewTest, collapsesAndExpandsEitherPaneToTheSizeItHad)
{
    struct Case {
        const char* name;
        int pane;
        bool animate;
        QList<int> collapsed;
    };
    // The collapsed pane gets 0 and the other takes all 600.
    const Case cases[] = {
        { "first pane at once", 0, false, { 0, 600 } },
        { "first pane animated", 0, true, { 0, 600 } },
        { "second pane at once", 1, false, { 600, 0 } },
        { "second pane animated", 1, true, { 600, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from 200 and 400.
        _splitView.setSizes({ 200, 400 });
        if (c.pane == 0)
            _splitView.toggleFirstViewAnimating(c.animate);
        else
            _splitView.toggleSecondViewAnimating(c.animate);
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(sizes(), c.collapsed);
        EXPECT_TRUE(_splitView.hasCollapsedPane());
        // toggleView given the pane widget acts like the first/second shortcut. It restores the
        // 200/400 the pane had before collapsing.
        _splitView.toggleView(c.pane == 0 ? static_cast<QWidget*>(_first) : _second, c.animate);
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(sizes(), QList<int>({ 200, 400 }));
        EXPECT_FALSE(_splitView.hasCollapsedPane());
        EXPECT_TRUE(_first->isVisible() && _second->isVisible());
    }
}

TEST_F(OQTogglableSplitViewTest, queuedTogglesRunOneAfterTheOther)
{
    // A longer animation keeps the second request queued while the counts are checked.
    _splitView.setTogglingDuration(0.2);
    _splitView.toggleFirstViewAnimating(true);
    _splitView.toggleFirstViewAnimating(true);
    EXPECT_EQ(_splitView.queuedToggleRequests(), 2);
    // The second waits until the first has collapsed the pane.
    ASSERT_TRUE(QTest::qWaitFor([&] { return _splitView.queuedToggleRequests() == 1; }));
    EXPECT_EQ(sizes(), QList<int>({ 0, 600 }));
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(sizes(), QList<int>({ 200, 400 }));
}

TEST_F(OQTogglableSplitViewTest, aPaneCollapsedFromTheStartComesBackAtTheSizeItAsksFor)
{
    // A separate view whose sizes are set before it is shown, so its first pane never had a width
    // to return to.
    OQTogglableSplitView splitView;
    auto* first = new Pane(150);
    splitView.addWidget(first);
    splitView.addWidget(new Pane(100));
    splitView.resize(600 + splitView.handleWidth(), 300);
    splitView.setSizes({ 0, 600 });
    splitView.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitView));
    ASSERT_EQ(splitView.sizes(), QList<int>({ 0, 600 }));

    splitView.toggleFirstViewAnimating(false);
    // With no earlier width, the pane comes back at its sizeHint width of 150, and the other pane
    // keeps the remaining 450. Without animation this happens before the call returns.
    EXPECT_EQ(splitView.sizes(), QList<int>({ 150, 450 }));
}

TEST_F(OQTogglableSplitViewTest, aHiddenDividerIsOnePointWideAndACollapsedPaneCannotBeDraggedOut)
{
    _splitView.setHidesDivider(true);
    EXPECT_EQ(_splitView.handleWidth(), 1);
    _splitView.toggleFirstViewAnimating(false);
    QSplitterHandle* divider = _splitView.handle(1);
    // Drags the divider 150 to the right, yet the collapsed pane stays at 0.
    QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(0, 10));
    QTest::mouseMove(divider, QPoint(150, 10));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(sizes().at(0), 0);

    QSignalSpy doubleClicked(&_splitView, &OQTogglableSplitView::splitViewWasDoubleClicked);
    // A double-click only emits the signal; it does not expand the pane.
    QTest::mouseDClick(divider, Qt::LeftButton, {}, QPoint(0, 10));
    EXPECT_EQ(doubleClicked.size(), 1);
    EXPECT_EQ(sizes().at(0), 0);
}

TEST_F(OQTogglableSplitViewTest, togglingAViewThatIsNoPaneFails)
{
    // Never added to the split view.
    QLabel stranger;
    try {
        _splitView.toggleView(&stranger, false);
        FAIL() << "no exception";
    } catch (const OQException& exception) {
        EXPECT_EQ(exception.reason(), QStringLiteral("aView is not a child of split view"));
    }
    // A refused request leaves nothing queued.
    EXPECT_EQ(_splitView.queuedToggleRequests(), 0);
}
