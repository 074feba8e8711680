#pragma once

#include <QCoreApplication>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The main window's service pane: whether the background service is not running, initializing or
// initialized, with an activity indicator and a button that starts the service.
class OQOstreldStateController final : public QWidget {
    Q_OBJECT

public:
    explicit OQOstreldStateController(QWidget* parent = nullptr);

    void ostreldNotRunning();
    void ostreldInitializing();
    void ostreldInitialized();

    QString message() const;
    bool isIndicatorAnimating() const;
    bool isStartButtonVisible() const;

private:
    void startOstreld();
    void show(const QString& message, bool animating, bool startButtonShown);

    QLabel* _ostreldStateMessage;
    QProgressBar* _progressIndicator;
    QPushButton* _startOstrelButton;
};
