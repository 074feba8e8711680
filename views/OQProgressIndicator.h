#pragma once

#include <QBasicTimer>
#include <QWidget>

// A small spinning activity indicator: spokes that turn while it is animating and nothing drawn
// while it is stopped.
class OQProgressIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit OQProgressIndicator(QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return _animating; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    QBasicTimer _timer;
    int _step = 0;
    bool _animating = false;
};
