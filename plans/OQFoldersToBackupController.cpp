/*
 * Holds the Folders tab's directory filters and the browser that shows them. The model refers to
 * this controller's own filter list, so replacing the list and redrawing is enough to update the
 * check marks. Reading the list first selects every folder highlighted in the browser.
 */
#include "plans/OQFoldersToBackupController.h"

#include "plans/OQFolderPathRules.h"
#include "plans/OQFoldersBrowser.h"
#include "plans/OQFoldersBrowserModel.h"

#include <QDir>
#include <QVBoxLayout>

std::unique_ptr<OQFoldersToBackupController> OQFoldersToBackupController::foldersToBackupController()
{
    return std::make_unique<OQFoldersToBackupController>();
}

// _selectedFolders is declared before _browserModel, so the list the model keeps a reference to
// exists before the model is built.
OQFoldersToBackupController::OQFoldersToBackupController()
    : _browserModel(std::make_unique<OQFoldersBrowserModel>(_selectedFolders))
{
    _browserModel->setRootPath(QDir::rootPath());

    // The view is created without a parent; setView hands it to the controller.
    auto* foldersToBackupView = new QWidget;
    foldersToBackupView->setObjectName(QStringLiteral("foldersToBackupView"));
    auto* layout = new QVBoxLayout(foldersToBackupView);
    layout->setContentsMargins(0, 0, 0, 0);
    _selectedFoldersBrowser = new OQFoldersBrowser(_browserModel.get(), foldersToBackupView);
    _selectedFoldersBrowser->setObjectName(QStringLiteral("selectedFoldersBrowser"));
    layout->addWidget(_selectedFoldersBrowser);
    // The columns open at the home folder, which is shown without being highlighted or selected.
    _selectedFoldersBrowser->showFolder(QDir::homePath());
    setView(foldersToBackupView);
}

OQFoldersToBackupController::~OQFoldersToBackupController()
{
    // The browser goes before the model it shows.
    setView(nullptr);
}

OQFilterList OQFoldersToBackupController::selectedFolders()
{
    // Once the window has deleted the browser, the pointer is null and the list comes back as it
    // stands.
    if (_selectedFoldersBrowser) {
        OQFolderPathRules::selectPathsUnlessSelected(_selectedFoldersBrowser->highlightedPaths(), _selectedFolders);
        // The redraw gives the folders just selected their check marks.
        _selectedFoldersBrowser->redrawColumns();
    }
    return _selectedFolders;
}

void OQFoldersToBackupController::setSelectedFolders(const OQFilterList& selectedFolders)
{
    // Assigning to the member keeps the model's reference valid, so it sees the copies at the next
    // redraw.
    _selectedFolders = OQFiltersCopy(selectedFolders);
    if (_selectedFoldersBrowser)
        _selectedFoldersBrowser->redrawColumns();
}
