/*
 * Runs the exclusions panel: a Rules tab backed by OQExclusionsController and a Folders tab backed
 * by OQFoldersToBackupController. The constructor sorts the incoming filters: directory filters go
 * to the folders tab, filters with SetAsideInstanceId are held in _setAside without a row, the
 * filter with the bundle's hidden-files instance id gets no row, and the rest become rule rows.
 * Done rebuilds one list from the set-aside filters, the rules, the folders marked as exclusions
 * and, where needed, the bundle's hidden-files rule, and hands it to _answer, whose callback
 * passes it to the target. Cancel closes the window without building a list.
 */
#include "plans/OQExclusionsPanelController.h"

#include "kit/core/OQDirectoryFilter.h"
#include "plans/OQBundleFilterList.h"
#include "plans/OQExclusionViewController.h"
#include "plans/OQExclusionsController.h"
#include "plans/OQFoldersToBackupController.h"
#include "platform/OQAlert.h"
#include "platform/OQException.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

OQExclusionsPanelController* OQExclusionsPanelController::itemsToBackupUsingExclusions(
    const OQFilterList& exclusions, QWidget* window, OQExclusionsTarget* target)
{
    OQAssertWithText(target != nullptr,
        "inTarget && [inTarget "
        "respondsToSelector:@selector(exclusionsFromBackupWillCloseWithChanges:newExclusions:)]");
    auto* panel = new OQExclusionsPanelController(exclusions, target);
    // The panel shows over `window` as a sheet or as its own window and is returned to the caller.
    panel->showAsSheetOrWindow(window);
    return panel;
}

OQExclusionsPanelController::OQExclusionsPanelController(const OQFilterList& exclusions, OQExclusionsTarget* target)
    : _exclusions(exclusions)
    , _exclusionsController(OQExclusionsController::exclusionsController())
    , _foldersToBackupController(OQFoldersToBackupController::foldersToBackupController())
    , _answer([target](bool changed, const OQFilterList& filters) {
        target->exclusionsFromBackupWillCloseWithChanges(changed, filters);
    })
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("exclusionsPanel"));
    panel->setWindowTitle(tr("Exclusions"));

    auto* title = new QLabel(tr("Choose what this backup leaves out: files by size or by extension, hidden "
                                "files, and whole folders."),
        panel);
    title->setWordWrap(true);
    _tabView = new QTabWidget(panel);
    _tabView->setObjectName(QStringLiteral("tabView"));
    _tabView->addTab(_exclusionsController->exclusionsView(), tr("Rules"));
    _tabView->addTab(_foldersToBackupController->foldersToBackupView(), tr("Folders"));
    // Connected before tabDidChange runs, so later tab switches keep the add and remove buttons in
    // step.
    connect(_tabView, &QTabWidget::currentChanged, this, &OQExclusionsPanelController::tabDidChange);

    _addExclusionButton = new QPushButton(tr("Add Rule"), panel);
    _addExclusionButton->setObjectName(QStringLiteral("addExclusionButton"));
    connect(_addExclusionButton, &QPushButton::clicked, this, &OQExclusionsPanelController::onAddExclusion);
    _removeExclusionButton = new QPushButton(tr("Remove Rule"), panel);
    _removeExclusionButton->setObjectName(QStringLiteral("removeExclusionButton"));
    connect(_removeExclusionButton, &QPushButton::clicked, this, &OQExclusionsPanelController::onRemoveExclusion);
    auto* buttons = new QDialogButtonBox(panel);
    buttons->setObjectName(QStringLiteral("buttons"));
    QPushButton* done = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &OQExclusionsPanelController::onDone);
    connect(buttons, &QDialogButtonBox::rejected, this, &OQExclusionsPanelController::onCancel);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(_addExclusionButton);
    bottom->addWidget(_removeExclusionButton);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->addWidget(title);
    layout->addWidget(_tabView, 1);
    layout->addLayout(bottom);
    panel->resize(720, 500);
    // Sets the buttons for the first tab, since no change signal fires for the starting tab.
    tabDidChange();

    // An empty list leaves both tabs empty and offers no hidden-files row.
    if (_exclusions.isEmpty())
        return;
    OQFilterList ruleFilters;
    OQFilterList folderFilters;
    const bool hadHiddenFiles = std::any_of(_exclusions.cbegin(), _exclusions.cend(), isNamedHiddenFiles);
    if (!hadHiddenFiles) {
        // When no incoming filter has the hidden-files name, the bundle's rule is offered as the
        // first row; if the bundle has none, nothing is added.
        if (OQFilterPtr hidden = hiddenFilesFilter())
            ruleFilters.append(hidden);
    }
    for (const OQFilterPtr& filter : std::as_const(_exclusions)) {
        if (!filter)
            continue;
        // The class check comes first, so a directory filter goes to the folders tab even when its
        // instance id is SetAsideInstanceId.
        if (filter->classId() == OQDirectoryFilter::FilterClassId)
            folderFilters.append(filter);
        else if (filter->instanceId() == SetAsideInstanceId)
            _setAside.append(filter);
        else if (filter->instanceId() != OQExclusionViewController::HiddenFilesInstanceId)
            ruleFilters.append(filter);
    }
    _exclusionsController->setSelectedExclusions(ruleFilters);
    _foldersToBackupController->setSelectedFolders(folderFilters);
}

OQExclusionsPanelController::~OQExclusionsPanelController()
{
    // The tabs' views go with their controllers, and the tab view would tell of each one leaving.
    if (_tabView)
        disconnect(_tabView, nullptr, this, nullptr);
}

bool OQExclusionsPanelController::isNamedHiddenFiles(const OQFilterPtr& filter)
{
    return filter && filter->name() == HiddenFilesName;
}

OQFilterPtr OQExclusionsPanelController::hiddenFilesFilter()
{
    // The first filter named HiddenFilesName in the bundle's "Exclusions" list, or null when there
    // is none.
    const OQFilterList resource = OQBundleFilterList::filtersNamed(QStringLiteral("Exclusions"));
    const auto hidden = std::find_if(resource.cbegin(), resource.cend(), isNamedHiddenFiles);
    return hidden == resource.cend() ? nullptr : *hidden;
}

void OQExclusionsPanelController::tabDidChange()
{
    // The Rules tab is recognised by its widget, not by its index.
    const bool rules = _tabView->currentWidget() == _exclusionsController->exclusionsView();
    _addExclusionButton->setVisible(rules);
    _removeExclusionButton->setVisible(rules);
}

void OQExclusionsPanelController::onAddExclusion()
{
    _exclusionsController->addNewExclusion();
}

void OQExclusionsPanelController::onRemoveExclusion()
{
    _exclusionsController->removeSelectedExclusion();
}

void OQExclusionsPanelController::onDone()
{
    const std::optional<OQFilterList> rules = _exclusionsController->selectedExclusions();
    if (!rules) {
        // The Rules tab is shown so that the problem labels of the invalid rows are visible, and
        // the panel stays open after the alert.
        _tabView->setCurrentWidget(_exclusionsController->exclusionsView());
        OQAlert(tr("Incorrect exclusion"), tr("You entered incorrect values for exclusions."), { tr("OK") }).runModal();
        return;
    }
    // The order is: set-aside filters, then rules in row order, then folders, then the
    // hidden-files rule if it is appended.
    OQFilterList result = _setAside + *rules;
    for (const OQFilterPtr& folder : _foldersToBackupController->selectedFolders()) {
        // This changes the folder filters returned by the folders controller themselves, turning
        // each into an exclusion.
        folder->setIsInclusion(false);
        result.append(folder);
    }
    const bool hadHiddenFiles = std::any_of(_exclusions.cbegin(), _exclusions.cend(), isNamedHiddenFiles);
    // If the incoming list had the hidden-files rule but no row now carries that name (for example
    // when it had the bundle's id and so got no row), the bundle's rule is appended again.
    if (hadHiddenFiles && std::none_of(rules->cbegin(), rules->cend(), isNamedHiddenFiles)) {
        if (OQFilterPtr hidden = hiddenFilesFilter())
            result.append(hidden);
    }
    _answer.finish(this, result);
}

void OQExclusionsPanelController::onCancel()
{
    closeWindow();
}

bool OQExclusionsPanelController::windowShouldClose()
{
    // Whether the window may close is decided by _answer.
    return _answer.windowShouldClose();
}
