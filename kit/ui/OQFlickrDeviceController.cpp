/*
 * Builds a five-page stacked view whose page order matches the Step enum, because step() and
 * select() convert between the two by index. The buttons, and the wizard's or settings panel's
 * calls to the OQAuthorizationSteps methods, move the view from page to page. Every question to
 * the service goes through commands() wrapped in oqServiceCall. Any empty or unusable answer sends
 * the user back to the introduction with a message. The chosen account lives in _userId and
 * _userName. It is set by useAccount and cleared by showSettings, and readSettings writes it back
 * together with the photoset field.
 */
#include "kit/ui/OQFlickrDeviceController.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/link/OQDaemonCommands.h"
#include "kit/link/OQServiceCall.h"
#include "platform/OQWorkspace.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace OQDictionaryValues;

namespace {

// Item data role that holds the account's user id; the item's text is the user name.
constexpr int userIdRole = Qt::UserRole;

QLabel* paragraph(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text, so the text is shown as written and never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QProgressBar* busyBar(const QString& objectName, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(objectName);
    // A range of 0 to 0 makes the bar busy, moving without a value. disableWaitingProgress gives
    // it the range 0 to 1 to stop it.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    return bar;
}

// Pages are appended in call order, so the constructor must create them in the order of Step for
// index i to be Step i.
QWidget* page(const QString& objectName, QStackedWidget* steps)
{
    auto* page = new QWidget(steps);
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    steps->addWidget(page);
    return page;
}

} // namespace

OQFlickrDeviceController::OQFlickrDeviceController(CommandsSource commands)
    : _commands(std::move(commands))
{
    // Every widget below is parented to this view or one of its pages, so they all go with it.
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("flickrDeviceSettings"));
    _steps = new QStackedWidget(view);
    _steps->setObjectName(QStringLiteral("flickrSteps"));

    // Pages are made in Step order: Introduction, Authorization, CompleteAuthorization, Users,
    // Properties.
    QWidget* introduction = page(QStringLiteral("introductionStep"), _steps);
    auto* authorizeButton = new QPushButton(tr("Authorize..."), introduction);
    authorizeButton->setObjectName(QStringLiteral("authorizeButton"));
    _usersButton = new QPushButton(tr("Use an Account Authorized Before..."), introduction);
    _usersButton->setObjectName(QStringLiteral("usersButton"));
    // Hidden until authorize or leaveCompleteAuthorizationTab puts a message in it. selectFirstTab
    // and authorize hide it again.
    _problemLabel = paragraph(QString(), introduction);
    _problemLabel->setObjectName(QStringLiteral("problemLabel"));
    _problemLabel->hide();
    introduction->layout()->addWidget(
        paragraph(tr("Ostrel Quorvane uploads your photos to your Flickr account. Flickr asks you in your web "
                     "browser to allow it; click Authorize to go there."),
            introduction));
    // Buttons keep their own width, as buttons in a page do.
    qobject_cast<QVBoxLayout*>(introduction->layout())->addWidget(authorizeButton, 0, Qt::AlignLeft);
    qobject_cast<QVBoxLayout*>(introduction->layout())->addWidget(_usersButton, 0, Qt::AlignLeft);
    introduction->layout()->addWidget(_problemLabel);
    qobject_cast<QVBoxLayout*>(introduction->layout())->addStretch();

    QWidget* authorization = page(QStringLiteral("authorizationStep"), _steps);
    authorization->layout()->addWidget(paragraph(tr("Opening Flickr in your web browser..."), authorization));
    authorization->layout()->addWidget(busyBar(QStringLiteral("openingProgress"), authorization));
    qobject_cast<QVBoxLayout*>(authorization->layout())->addStretch();

    QWidget* complete = page(QStringLiteral("completeAuthorizationStep"), _steps);
    complete->layout()->addWidget(paragraph(tr("Allow Ostrel Quorvane to upload to your Flickr account in your web "
                                               "browser, then come back here and click Continue."),
        complete));
    _waitingProgress = busyBar(QStringLiteral("waitingProgress"), complete);
    complete->layout()->addWidget(_waitingProgress);
    qobject_cast<QVBoxLayout*>(complete->layout())->addStretch();

    QWidget* users = page(QStringLiteral("usersStep"), _steps);
    _usersList = new QListWidget(users);
    _usersList->setObjectName(QStringLiteral("usersList"));
    auto* newAccountButton = new QPushButton(tr("Authorize Another Account..."), users);
    newAccountButton->setObjectName(QStringLiteral("newAccountButton"));
    users->layout()->addWidget(paragraph(tr("Choose the Flickr account to upload to:"), users));
    users->layout()->addWidget(_usersList);
    qobject_cast<QVBoxLayout*>(users->layout())->addWidget(newAccountButton, 0, Qt::AlignLeft);

    QWidget* properties = page(QStringLiteral("propertiesStep"), _steps);
    _accountLabel = new QLabel(properties);
    _accountLabel->setObjectName(QStringLiteral("accountLabel"));
    _accountLabel->setTextFormat(Qt::PlainText);
    _photosetField = new QLineEdit(properties);
    _photosetField->setObjectName(QStringLiteral("photosetField"));
    // Made without a parent; addLayout below places it inside the page's layout.
    auto* form = new QFormLayout;
    form->addRow(tr("Flickr account:"), _accountLabel);
    form->addRow(tr("Photoset:"), _photosetField);
    qobject_cast<QVBoxLayout*>(properties->layout())->addLayout(form);
    qobject_cast<QVBoxLayout*>(properties->layout())->addStretch();

    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_steps);
    setView(view);

    // The page changes before the delegate hears of the click. If the service could not be
    // reached, authorize has already gone back to the introduction by then.
    connect(authorizeButton, &QPushButton::clicked, this, [this] {
        authorize();
        if (_delegate)
            _delegate->authorizeClicked();
    });
    connect(_usersButton, &QPushButton::clicked, this, &OQFlickrDeviceController::showUsers);
    connect(newAccountButton, &QPushButton::clicked, this, [this] {
        authorize();
        if (_delegate)
            _delegate->newAccountClicked();
    });
    // A double click takes the current item, just as leaveUsersTab does when the wizard calls it.
    connect(_usersList, &QListWidget::itemDoubleClicked, this, &OQFlickrDeviceController::leaveUsersTab);
    // Selecting the introduction also decides whether the button for a previously authorised
    // account shows.
    select(Step::Introduction);
}

OQDaemonCommands* OQFlickrDeviceController::commands() const
{
    // The source is asked on every call, so a service that starts or stops later is seen. Having
    // no source means having no commands.
    return _commands ? _commands() : nullptr;
}

OQFlickrDeviceController::Step OQFlickrDeviceController::step() const
{
    // Valid only because page indices match Step's values.
    return Step(_steps->currentIndex());
}

void OQFlickrDeviceController::select(Step step)
{
    if (step == Step::Introduction) {
        // The reuse button shows only when the service answers with at least one account. No
        // commands, no answer or an empty list all hide it.
        const auto accounts = commands() ? oqServiceCall([&] { return commands()->flickrAccounts(); }) : std::nullopt;
        _usersButton->setVisible(accounts && !accounts->isEmpty());
    }
    // Only the step shown asks for room: a panel sized to the tallest step (the accounts list) would show
    // the short ones above an empty area.
    for (int index = 0; index < _steps->count(); ++index) {
        const QSizePolicy::Policy policy = index == int(step) ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        _steps->widget(index)->setSizePolicy(policy, policy);
    }
    _steps->setCurrentIndex(int(step));
}

bool OQFlickrDeviceController::authorizationTabSelected() const
{
    return step() == Step::Introduction || step() == Step::Authorization;
}

void OQFlickrDeviceController::selectFirstTab()
{
    _problemLabel->hide();
    select(Step::Introduction);
}

void OQFlickrDeviceController::authorize()
{
    _problemLabel->hide();
    // Selected before the call, so the busy bar is on screen while the service is asked.
    select(Step::Authorization);
    const std::optional<QUrl> page
        = commands() ? oqServiceCall([&] { return commands()->beginFlickrAuthorization(); }) : std::nullopt;
    // No answer and an invalid URL are both reported as Flickr being unreachable, and the user
    // lands back on the introduction.
    if (!page || !page->isValid()) {
        _problemLabel->setText(tr("Flickr cannot be reached. Check your Internet connection and try again."));
        _problemLabel->show();
        select(Step::Introduction);
        return;
    }
    OQWorkspace::sharedWorkspace()->openURL(*page);
    // Restarts the busy motion in case disableWaitingProgress stopped it on an earlier attempt.
    _waitingProgress->setRange(0, 0);
    select(Step::CompleteAuthorization);
}

bool OQFlickrDeviceController::canRequestToken()
{
    // True only when there are commands and the service answers yes; no answer counts as not
    // granted.
    return commands() && oqServiceCall([&] { return commands()->isFlickrAuthorizationGranted(); }).value_or(false);
}

void OQFlickrDeviceController::disableWaitingProgress()
{
    // A range of 0 to 1 at value 1 stops the busy motion and shows a full bar.
    _waitingProgress->setRange(0, 1);
    _waitingProgress->setValue(1);
}

void OQFlickrDeviceController::leaveCompleteAuthorizationTab()
{
    // The account is requested only after the service reports consent; otherwise account stays
    // empty.
    const auto account
        = canRequestToken() ? oqServiceCall([&] { return commands()->completeFlickrAuthorization(); }) : std::nullopt;
    // An answer with an empty user id is treated the same as no answer.
    if (!account || account->userId.isEmpty()) {
        _problemLabel->setText(tr("Flickr did not authorize Ostrel Quorvane. Click Authorize to try again."));
        _problemLabel->show();
        select(Step::Introduction);
        return;
    }
    useAccount(account->userId, account->userName);
}

void OQFlickrDeviceController::showUsers()
{
    // Cleared first, so showing the list again does not duplicate entries.
    _usersList->clear();
    const auto accounts = commands() ? oqServiceCall([&] { return commands()->flickrAccounts(); }) : std::nullopt;
    for (const OQDaemonCommands::FlickrAccount& account : accounts.value_or(QList<OQDaemonCommands::FlickrAccount>())) {
        auto* item = new QListWidgetItem(account.userName, _usersList);
        item->setData(userIdRole, account.userId);
        // Preselects the account the plan already uses. Otherwise the first row is chosen below,
        // and an empty list leaves nothing current.
        if (account.userId == _userId)
            _usersList->setCurrentItem(item);
    }
    if (!_usersList->currentItem() && _usersList->count() > 0)
        _usersList->setCurrentRow(0);
    select(Step::Users);
}

void OQFlickrDeviceController::leaveUsersTab()
{
    // With no current item nothing happens, and the users page stays shown.
    if (const QListWidgetItem* chosen = _usersList->currentItem())
        useAccount(chosen->data(userIdRole).toString(), chosen->text());
}

void OQFlickrDeviceController::useAccount(const QString& userId, const QString& userName)
{
    // Sets the account for every route to the properties page: a new authorisation, a listed
    // account, or saved settings.
    _userId = userId;
    _userName = userName;
    _accountLabel->setText(userName);
    select(Step::Properties);
}

void OQFlickrDeviceController::showSettings(const QVariantMap& settings)
{
    // The photoset is shown even when the saved account is dropped below.
    _photosetField->setText(stringValue(settings, OQDeviceFlickrPhotosetName));
    const QString userId = stringValue(settings, OQDeviceFlickrUserId);
    // A plan whose account was refused is authorised again from the start.
    if (userId.isEmpty() || boolValue(settings, OQDeviceNotAuthorized)) {
        // Clearing both keeps readSettings from writing the refused account back.
        _userId.clear();
        _userName.clear();
        select(Step::Introduction);
        return;
    }
    useAccount(userId, stringValue(settings, OQDeviceFlickrUserName));
}

void OQFlickrDeviceController::readSettings(QVariantMap& settings) const
{
    // Trimmed here as in settingsProblem, so the saved text is the text that was checked.
    settings.insert(OQDeviceFlickrPhotosetName, _photosetField->text().trimmed());
    settings.insert(OQDeviceFlickrUserId, _userId);
    settings.insert(OQDeviceFlickrUserName, _userName);
    // A chosen account clears the refused flag. With no account, any flag already in the map
    // stays.
    if (!_userId.isEmpty())
        settings.remove(OQDeviceNotAuthorized);
}

std::optional<OQDeviceController::Problem> OQFlickrDeviceController::settingsProblem() const
{
    // The account is checked before the photoset, and only the first problem is reported.
    if (_userId.isEmpty())
        return Problem { tr("No Flickr account authorized"),
            tr("Authorize Ostrel Quorvane to upload to your Flickr account before you continue.") };
    if (_photosetField->text().trimmed().isEmpty())
        return Problem { tr("No photoset name given"), tr("Type the name of the photoset your photos go to.") };
    return std::nullopt;
}
