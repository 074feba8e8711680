#pragma once

#include <QMainWindow>

class OQBackupsTableView;
class OQOstreldStateController;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The main window's frame: the service pane while the service is not ready ("noOstreld") and the
// plan list once it is ("main"). The plan list is a header, the plans ("backupPlans") or a hint that
// there are none ("noBackupPlans"), and the button bar. The main controller wires the controls.
class OQMainWindow final : public QMainWindow {
    Q_OBJECT

public:
    // The pages of the two tab views, in the order they are added; their object names are in brackets.
    enum class MainTab { NoOstreld, Main }; // "noOstreld", "main"
    enum class SecondaryTab { BackupPlans, NoBackupPlans }; // "backupPlans", "noBackupPlans"

    explicit OQMainWindow(QWidget* parent = nullptr);

    OQOstreldStateController* ostreldStateController() const { return _ostreldStateController; }
    OQBackupsTableView* backupsTableView() const { return _backupsTableView; }
    QToolButton* addbackupPlanButton() const { return _addbackupPlanButton; }
    QToolButton* settingsButton() const { return _settingsButton; }
    QToolButton* pauseButton() const { return _pauseButton; }
    QPushButton* restoreButton() const { return _restoreButton; }
    // The button of the "noBackupPlans" page that creates the first plan.
    QPushButton* createFirstPlanButton() const { return _createFirstPlanButton; }

    void selectMainTab(MainTab tab);
    MainTab selectedMainTab() const;
    void selectSecondaryTab(SecondaryTab tab);
    SecondaryTab selectedSecondaryTab() const;

    // The pause button shows "Pause.png" while the service runs and "Resume.png" while it is paused.
    void setPauseButtonImage(const QString& imageName);
    QString pauseButtonImage() const { return _pauseButtonImage; }

signals:
    void focusChanged(bool focused);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makePlansPage();
    QWidget* makeHeader();
    QWidget* makeNoBackupPlansPage();
    QWidget* makeButtonBar();

    OQOstreldStateController* _ostreldStateController;
    QStackedWidget* _mainTabView;
    QStackedWidget* _secondaryTabView;
    OQBackupsTableView* _backupsTableView;
    QLabel* _headerSubtitle = nullptr;
    QToolButton* _addbackupPlanButton = nullptr;
    QToolButton* _settingsButton = nullptr;
    QToolButton* _pauseButton = nullptr;
    QPushButton* _restoreButton = nullptr;
    QPushButton* _createFirstPlanButton = nullptr;
    QString _pauseButtonImage;
};
