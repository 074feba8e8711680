#pragma once

#include "kit/ui/OQAuthorizationSteps.h"
#include "kit/ui/OQDeviceController.h"

#include <QUrl>
#include <functional>

class OQDaemonCommands;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;

// The settings of a Flickr photo plan, and the steps that authorise the account it uploads to. The service
// does the authorisation and keeps the account's token; this controller asks it, through the service
// commands, for the page to open in the browser, whether the user has consented there, and the account
// once it has. Its steps: an introduction (authorise, or use an account authorised before), the wait while
// the browser opens, the wait for the user's consent (polled by the wizard or the settings panel), the
// accounts authorised before, and the properties of the uploads (the account, the photoset's name). The
// settings are OQDeviceFlickrUserId, OQDeviceFlickrUserName and OQDeviceFlickrPhotosetName. Main thread.
class OQFlickrDeviceController final : public OQDeviceController, public OQAuthorizationSteps {
    Q_OBJECT

public:
    // The service's commands as they are when asked (nothing while there is no service).
    using CommandsSource = std::function<OQDaemonCommands*()>;
    enum class Step { Introduction, Authorization, CompleteAuthorization, Users, Properties };

    explicit OQFlickrDeviceController(CommandsSource commands);

    std::optional<Problem> settingsProblem() const override;

    void setDelegate(OQAuthorizationStepsDelegate* delegate) override { _delegate = delegate; }
    bool firstTabSelected() const override { return step() == Step::Introduction; }
    void selectFirstTab() override;
    bool authorizationTabSelected() const override;
    bool completeAuthorizationTabSelected() const override { return step() == Step::CompleteAuthorization; }
    void leaveCompleteAuthorizationTab() override;
    bool usersTabSelected() const override { return step() == Step::Users; }
    void leaveUsersTab() override;
    bool propertiesTabSelected() const override { return step() == Step::Properties; }
    bool canRequestToken() override;
    void disableWaitingProgress() override;
    // The service keeps every account it was given: there is no list of the client's own to save.
    void saveExistingUsersList() override { }

    Step step() const;

protected:
    void showSettings(const QVariantMap& settings) override;
    void readSettings(QVariantMap& settings) const override;

private:
    void authorize();
    void showUsers();
    void useAccount(const QString& userId, const QString& userName);
    void select(Step step);
    OQDaemonCommands* commands() const;

    const CommandsSource _commands;
    OQAuthorizationStepsDelegate* _delegate = nullptr;
    QStackedWidget* _steps;
    QPushButton* _usersButton;
    QLabel* _problemLabel;
    QProgressBar* _waitingProgress;
    QListWidget* _usersList;
    QLabel* _accountLabel;
    QLineEdit* _photosetField;
    QString _userId;
    QString _userName;
};
