#include "views/OQAboutBoxController.h"

#include "controls/OQHeaderContainerView.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitStrings.h"
#include "kit/ui/OQDeviceUI.h"
#include "platform/OQBundle.h"
#include "views/OQBackgroundView.h"
#include "views/OQButtonWithPointinHandCursor.h"
#include "views/OQLicensePanelController.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Turns null by itself when the box is deleted, so a later request can make a new one.
QPointer<OQAboutBoxController> sharedAboutBox;

// Side length in pixels of each module picture; rows are 8 pixels taller than this.
constexpr int moduleImageSide = 32;

// An invalid value converts to an empty string.
QString infoString(const QString& key)
{
    return OQBundle::mainBundle()->objectForInfoDictionaryKey(key).toString();
}

QLabel* centredLabel(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    // Plain text, so that bundle strings are never interpreted as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}
}

OQAboutBoxController* OQAboutBoxController::aboutBoxController()
{
    // Passes the shared pointer and a factory for a new box; the constructor is private, so this
    // is the only way to get a box.
    return oqSinglePanel(sharedAboutBox, [] { return new OQAboutBoxController; });
}

// The table starts with no rows and two columns, name and version; fillInstalledModules adds the
// rows.
OQAboutBoxController::OQAboutBoxController()
    : _installedModules(new QTableWidget(0, 2))
{
    QDialog* box = window();
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setWindowTitle(tr("About %1").arg(infoString(QStringLiteral("CFBundleName"))));

    auto* banner = new OQBackgroundView(box);
    // With an invalid border colour the banner draws no frame, only a fill in the palette's Base
    // colour.
    banner->setBorderColor(QColor());
    banner->setBackgroundColor(box->palette().color(QPalette::Base));
    auto* icon = new QLabel(banner);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    auto* name = centredLabel(infoString(QStringLiteral("CFBundleName")), QStringLiteral("name"), banner);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    // The name is bold and 1.4 times the default point size.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.4);
    name->setFont(nameFont);
    auto* version = centredLabel(tr("Version %1 (%2)")
                                     .arg(infoString(QStringLiteral("CFBundleShortVersionString")),
                                         infoString(QStringLiteral("CFBundleVersion"))),
        QStringLiteral("version"), banner);
    auto* copyright
        = centredLabel(infoString(QStringLiteral("NSHumanReadableCopyright")), QStringLiteral("copyright"), banner);
    auto* bannerLayout = new QVBoxLayout(banner);
    bannerLayout->setContentsMargins(24, 18, 24, 14);
    bannerLayout->setSpacing(4);
    bannerLayout->addWidget(icon);
    bannerLayout->addWidget(name);
    bannerLayout->addWidget(version);
    bannerLayout->addWidget(copyright);

    _installedModules->setObjectName(QStringLiteral("installedModules"));
    _installedModules->setHorizontalHeaderLabels({ tr("Installed modules"), tr("Version") });
    _installedModules->verticalHeader()->hide();
    _installedModules->setShowGrid(false);
    _installedModules->setSelectionMode(QAbstractItemView::NoSelection);
    _installedModules->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _installedModules->setFocusPolicy(Qt::NoFocus);
    _installedModules->setIconSize(QSize(moduleImageSide, moduleImageSide));
    // Each row is the picture side plus 8 pixels high, so a 32-pixel icon has 4 pixels above and
    // below it.
    _installedModules->verticalHeader()->setDefaultSectionSize(moduleImageSide + 8);
    _installedModules->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    _installedModules->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    _installedModules->setFrameShape(QFrame::NoFrame);
    // The rows are filled once, here; nothing refreshes them while the box is open.
    fillInstalledModules();

    auto* modules = new QWidget(box);
    auto* modulesLayout = new QVBoxLayout(modules);
    modulesLayout->setContentsMargins(16, 12, 16, 0);
    modulesLayout->addWidget(_installedModules);
    auto* header = OQHeaderContainerView::headerContainerView(modules);
    header->setDrawsImageGradient(true);
    header->setDrawsContainedViewBorder(false);
    header->setTextAlignament(Qt::AlignHCenter);
    // The title is empty; the header only frames the table with its gradient.
    header->setTitle(QString());
    header->setContainedView(_installedModules);

    auto* license = new OQButtonWithPointinHandCursor(tr("License"), box);
    license->setObjectName(QStringLiteral("licenseButton"));
    license->setFlat(true);
    QFont linkFont = license->font();
    linkFont.setUnderline(true);
    license->setFont(linkFont);
    connect(license, &QPushButton::clicked, this, &OQAboutBoxController::onLicense);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, box);
    // The Close button emits rejected, which closes the box through the base controller.
    connect(buttons, &QDialogButtonBox::rejected, this, &OQWindowController::closeWindow);

    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(banner);
    layout->addWidget(modules, 1);
    auto* buttonsRow = new QHBoxLayout;
    buttonsRow->setContentsMargins(16, 0, 16, 0);
    buttonsRow->addWidget(license);
    buttonsRow->addStretch();
    buttonsRow->addWidget(buttons);
    layout->addLayout(buttonsRow);
    // The initial size is 440 by 500.
    box->resize(440, 500);
}

void OQAboutBoxController::fillInstalledModules()
{
    const OQDevicesFactory* factory = OQDevicesFactory::sharedInstance();
    for (const QString& classId : factory->knownDeviceClassIds()) {
        // The server destination class never gets a row.
        if (classId == OQDevicesFactory::ServerDeviceClassId)
            continue;
        const OQGenericDevicePtr device = factory->instanceForDeviceClassId(classId);
        // Class ids that the factory cannot instantiate are skipped, so no empty row appears.
        if (!device)
            continue;
        // Rows are appended at the end, which keeps the factory's order.
        const int row = _installedModules->rowCount();
        _installedModules->insertRow(row);
        const QPixmap image = QPixmap::fromImage(OQDeviceUI::imageForDevice(*device).scaled(
            moduleImageSide, moduleImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        auto* name = new QTableWidgetItem(QIcon(image), device->name());
        // Every version of the modules is the kit's: they are built with it.
        auto* version = new QTableWidgetItem(OQKitStrings::version());
        for (QTableWidgetItem* cell : { name, version }) {
            QFont font = cell->font();
            font.setPointSize(10);
            cell->setFont(font);
            cell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
        _installedModules->setItem(row, 0, name);
        _installedModules->setItem(row, 1, version);
    }
}

void OQAboutBoxController::showWindow()
{
    // The box is placed only when it is not yet visible; a box that is already showing stays where
    // it is.
    if (!window()->isVisible())
        placeWindowCascadingRelativeTo(nullptr);
    OQWindowController::showWindow();
}

void OQAboutBoxController::onLicense()
{
    // The returned controller is not kept here; the panel is tied to the box's window.
    OQLicensePanelController::licensePanelOnWindow(window());
}
