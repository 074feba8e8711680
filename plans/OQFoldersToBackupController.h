#pragma once

#include "kit/core/OQFilter.h"
#include "platform/OQViewController.h"

#include <QPointer>
#include <memory>

class OQFoldersBrowser;
class OQFoldersBrowserModel;

// The Folders tab: a column browser of the computer's folders, opened at the home folder, in which the
// user highlights folders; folders the list of directory filters selects carry a check mark. Reading the
// list selects every highlighted folder first. There is no way to unselect: what the tab was given stays,
// plus what is highlighted when the list is read.
class OQFoldersToBackupController final : public OQViewController {
    Q_OBJECT

public:
    static std::unique_ptr<OQFoldersToBackupController> foldersToBackupController();

    OQFoldersToBackupController();
    ~OQFoldersToBackupController() override;

    QWidget* foldersToBackupView() const { return view(); }

    // The directory filters, after each highlighted folder that they do not select yet was selected.
    OQFilterList selectedFolders();
    // Starts from copies of the filters: the tab changes the exclusions of its filters, and the given
    // ones may be in use elsewhere (a file tally counting with them on its own thread).
    void setSelectedFolders(const OQFilterList& selectedFolders);

    // The browser has no sidebar whose rows could be kept collapsed or expanded: nothing to save.
    void saveTrackableOutlineViewState() { }

private:
    OQFilterList _selectedFolders;
    std::unique_ptr<OQFoldersBrowserModel> _browserModel;
    // Belongs to the view, which the window showing it may delete first.
    QPointer<OQFoldersBrowser> _selectedFoldersBrowser;
};
