/*
 * Builds the panel that offers a newer version and acts on its three buttons. The constructor
 * fills the dialog inherited from OQWindowController with an icon, a bold headline carrying the
 * update number, the optional description and the buttons. "Upgrade Now" checks the update address
 * through upgradeURL before the workspace opens it. "Change Preferences..." queues the preferences
 * window. Each button ends by calling closeWindow.
 */
#include "maintenance/OQUpdatePanelController.h"

#include "kit/core/OQLogger.h"
#include "platform/OQWorkspace.h"
#include "views/OQPreferencesPanelController.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

void OQUpdatePanelController::displayUpdatePanelWithUpdateInfo(const OQUpdateInfo& info)
{
    updatePanelWithUpdateInfo(info)->runModal();
}

OQUpdatePanelController* OQUpdatePanelController::updatePanelWithUpdateInfo(const OQUpdateInfo& info)
{
    return new OQUpdatePanelController(info);
}

OQUpdatePanelController::OQUpdatePanelController(const OQUpdateInfo& info)
    : _info(info)
    , _text(new QLabel)
{
    // _text is made without a parent and only gets one when the layouts below are installed on
    // this dialog.
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("updatePanel"));
    panel->setWindowTitle(tr("Software Update"));

    auto* icon = new QLabel(panel);
    // Falls back to the style's information icon when the application has no window icon, so a 64
    // by 64 picture is always shown.
    icon->setPixmap(QApplication::windowIcon().isNull()
            ? panel->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(64, 64)
            : QApplication::windowIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);
    _text->setObjectName(QStringLiteral("updateText"));
    // Plain text shows any markup in the update number or description literally instead of
    // rendering it.
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setText(tr("Version %1 of Ostrel Quorvane is available from Ostrel. Do you want to upgrade your copy?")
                       .arg(info.updateNumber()));
    QFont bold = _text->font();
    bold.setBold(true);
    _text->setFont(bold);
    auto* description = new QLabel(info.updateDescription(), panel);
    description->setObjectName(QStringLiteral("updateDescription"));
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    // A hidden label takes no room in the layout, so an empty description leaves no gap under the
    // headline.
    description->setVisible(!info.updateDescription().isEmpty());

    auto* changePreferences = new QPushButton(tr("Change Preferences..."), panel);
    changePreferences->setObjectName(QStringLiteral("changePreferences"));
    connect(changePreferences, &QPushButton::clicked, this, &OQUpdatePanelController::onChangePreferences);
    auto* buttons = new QDialogButtonBox(panel);
    QPushButton* upgrade = buttons->addButton(tr("Upgrade Now"), QDialogButtonBox::AcceptRole);
    upgrade->setObjectName(QStringLiteral("upgradeNow"));
    // Makes Return press "Upgrade Now".
    upgrade->setDefault(true);
    QPushButton* later = buttons->addButton(tr("Not Now"), QDialogButtonBox::RejectRole);
    later->setObjectName(QStringLiteral("notNow"));
    connect(upgrade, &QPushButton::clicked, this, &OQUpdatePanelController::onUpgradeNow);
    // "Not Now" only closes the panel and touches nothing else.
    connect(later, &QPushButton::clicked, this, &OQWindowController::closeWindow);

    auto* texts = new QVBoxLayout;
    texts->addWidget(_text);
    texts->addWidget(description);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(icon);
    // Stretch factor 1 gives the text column all the width beside the icon.
    top->addLayout(texts, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(changePreferences);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);
    panel->resize(500, 200);
}

QString OQUpdatePanelController::text() const
{
    return _text->text();
}

std::optional<QUrl> OQUpdatePanelController::upgradeURL(const QString& url)
{
    const bool hasWebScheme = url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    // An address of another scheme is not made a web address by a prefix: "http://file:///..." would
    // only hide what it was.
    if (!hasWebScheme && url.contains(QLatin1String("://")))
        return std::nullopt;
    // StrictMode makes QUrl mark a malformed address invalid instead of repairing it, so such
    // input is refused by the test below.
    const QUrl address(hasWebScheme ? url : QStringLiteral("http://%1").arg(url), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return address;
}

void OQUpdatePanelController::onUpgradeNow()
{
    // A rejected address is only logged; the panel still closes below.
    if (const std::optional<QUrl> url = upgradeURL(_info.updateURL()))
        OQWorkspace::sharedWorkspace()->openURL(*url);
    else
        OQLogError(QStringLiteral("The upgrade address is not a web address: %1").arg(_info.updateURL()));
    closeWindow();
}

void OQUpdatePanelController::onChangePreferences()
{
    // Posted to the event loop, so the preferences window is shown after closeWindow below has
    // run. The lambda captures nothing from this panel, so it does not rely on the panel still
    // existing.
    QTimer::singleShot(0, qApp, [] {
        // No preferences controller means nothing is shown.
        if (OQPreferencesPanelController* preferences = OQPreferencesPanelController::preferencesPanelController())
            preferences->showWindow();
    });
    closeWindow();
}
