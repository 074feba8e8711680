/*
 * Runs the sheet with two tabs, ZerevUrevo and Folders, over a plan's inclusions. The constructor
 * sends directory filters to the Folders tab and every other filter to the ZerevUrevo tab. Done
 * reads both tabs back, ZerevUrevo first, and passes their union to the answer; an empty union
 * keeps the sheet open behind an alert. Cancel only closes the window, and windowShouldClose
 * leaves the target's answer to the OQFilterPanelAnswer member, which the constructor built to
 * forward both outcomes to the target.
 */
#include "plans/OQItemsToBackupPanelController.h"

#include "kit/core/OQDirectoryFilter.h"
#include "plans/OQFoldersToBackupController.h"
#include "plans/OQZerevUrevoController.h"
#include "platform/OQAlert.h"
#include "platform/OQException.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

OQItemsToBackupPanelController* OQItemsToBackupPanelController::itemsToBackupUsingInclusions(
    const OQFilterList& inclusions, QWidget* window, OQItemsToBackupTarget* target, const QString& zerevUrevoPlistName)
{
    // The check stops before anything is built, so a panel never holds a null target.
    OQAssertWithText(target != nullptr,
        "inTarget && [inTarget respondsToSelector:@selector(itemsToBackupWillCloseWithChanges:newInclusions:)]");
    // The panel is created with new and handed back to the caller after it is shown.
    auto* panel = new OQItemsToBackupPanelController(inclusions, target, zerevUrevoPlistName);
    panel->showAsSheetOrWindow(window);
    return panel;
}

OQItemsToBackupPanelController::OQItemsToBackupPanelController(
    const OQFilterList& inclusions, OQItemsToBackupTarget* target, const QString& zerevUrevoPlistName)
    : _zerevUrevoController(std::make_unique<OQZerevUrevoController>(zerevUrevoPlistName))
    , _foldersToBackupController(OQFoldersToBackupController::foldersToBackupController())
    , _answer([target](bool changed, const OQFilterList& filters) {
        target->itemsToBackupWillCloseWithChanges(changed, filters);
    })
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("itemsToBackupPanel"));
    panel->setWindowTitle(tr("Items to Back Up"));

    auto* title = new QLabel(tr("Choose what to back up: ready-made selections, or folders of your own."), panel);
    title->setWordWrap(true);
    _inclusionsTabView = new QTabWidget(panel);
    _inclusionsTabView->setObjectName(QStringLiteral("inclusionsTabView"));
    QWidget* zerevUrevo = _zerevUrevoController->zerevUrevoView();
    QWidget* folders = _foldersToBackupController->foldersToBackupView();
    // ZerevUrevo is added first, so it is the first tab and the one shown when the sheet opens.
    _inclusionsTabView->addTab(zerevUrevo, tr("ZerevUrevo"));
    _inclusionsTabView->addTab(folders, tr("Folders"));

    auto* buttons = new QDialogButtonBox(panel);
    buttons->setObjectName(QStringLiteral("buttons"));
    QPushButton* done = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &OQItemsToBackupPanelController::onDone);
    connect(buttons, &QDialogButtonBox::rejected, this, &OQItemsToBackupPanelController::onCancel);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->addWidget(title);
    layout->addWidget(_inclusionsTabView, 1);
    layout->addWidget(buttons);
    panel->resize(760, 540);

    OQFilterList folderInclusions;
    OQFilterList otherInclusions;
    // A null entry is dropped, and any filter whose class identifier is the directory filter's
    // goes to the Folders tab. For [folder A, other X, folder B], the tabs get [A, B] and [X].
    for (const OQFilterPtr& inclusion : inclusions) {
        if (!inclusion)
            continue;
        (inclusion->classId() == OQDirectoryFilter::FilterClassId ? folderInclusions : otherInclusions)
            .append(inclusion);
    }
    // The setters are called only for a non-empty list; with an empty one each tab keeps the state
    // it started in. A list holding only nulls still passes, and both tabs then get empty lists.
    if (!inclusions.isEmpty()) {
        _foldersToBackupController->setSelectedFolders(folderInclusions);
        _zerevUrevoController->setSelectedFilters(otherInclusions);
    }
}

OQItemsToBackupPanelController::~OQItemsToBackupPanelController() = default;

void OQItemsToBackupPanelController::onDone()
{
    const OQFilterList filters = _zerevUrevoController->selectedFilters();
    // Reading the folders selects every highlighted folder, so a folder that is only highlighted
    // counts as chosen from here on, even if the alert below then keeps the sheet open.
    const OQFilterList folders = _foldersToBackupController->selectedFolders();
    // When both tabs answer nothing the sheet stays open with an alert, and the target hears
    // nothing.
    if (filters.isEmpty() && folders.isEmpty()) {
        OQAlert(tr("No Items Selected"),
            tr("You did not check any items in either the ZerevUrevo or Folders tab. Please select an item or "
               "click Cancel to return to the previous screen."),
            { tr("OK") })
            .runModal();
        return;
    }
    _foldersToBackupController->saveTrackableOutlineViewState();
    // The ZerevUrevo filters come before the folders in the list given to the answer.
    _answer.finish(this, filters + folders);
}

void OQItemsToBackupPanelController::onCancel()
{
    // The target is not called here; on this path any answer to it is left to windowShouldClose
    // and the answer object.
    closeWindow();
}

bool OQItemsToBackupPanelController::windowShouldClose()
{
    _foldersToBackupController->saveTrackableOutlineViewState();
    return _answer.windowShouldClose();
}
