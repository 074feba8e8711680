#pragma once

// Told by a device controller whose account is authorised in the browser when the user asks for it.
class OQAuthorizationStepsDelegate {
public:
    virtual ~OQAuthorizationStepsDelegate() = default;
    virtual void authorizeClicked() { }
    virtual void newAccountClicked() { }
};

// The steps of a device controller whose account must be authorised in the browser before a plan can use
// it (Flickr): an introduction, the wait for the user's authorisation, its completion, the choice among the
// accounts authorised before, and the properties of the upload. A wizard or a settings panel finds them on
// a device controller with dynamic_cast and drives them; a controller without them has no such steps.
// Main thread only.
class OQAuthorizationSteps {
public:
    virtual ~OQAuthorizationSteps() = default;

    virtual void setDelegate(OQAuthorizationStepsDelegate* delegate) = 0;

    virtual bool firstTabSelected() const = 0;
    virtual void selectFirstTab() = 0;
    // While the user authorises in the browser: the step cannot be left forward.
    virtual bool authorizationTabSelected() const = 0;
    virtual bool completeAuthorizationTabSelected() const = 0;
    virtual void leaveCompleteAuthorizationTab() = 0;
    virtual bool usersTabSelected() const = 0;
    virtual void leaveUsersTab() = 0;
    virtual bool propertiesTabSelected() const = 0;

    // Polled while the authorisation is waited for: whether the user has authorised, so that the token
    // can be requested.
    virtual bool canRequestToken() = 0;
    virtual void disableWaitingProgress() = 0;
    // Remembers the accounts authorised so far, once a plan uses one of them.
    virtual void saveExistingUsersList() = 0;
};
