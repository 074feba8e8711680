#pragma once

#include "platform/OQWindowController.h"

#include <QStringList>

class QTableView;

// Receives the home folder the user chose.
class OQSelectHomeFolderPanelTarget {
public:
    virtual ~OQSelectHomeFolderPanelTarget() = default;
    // The chosen folder's name; a null string when the user cancelled or there was nothing to choose.
    virtual void selectHomeFolderPanelClosedWithFolder(const QString& folder) { Q_UNUSED(folder); }
};

// Asks which user's home folder the files restored "to current user location" come from: one row
// per folder name, a radio button marking the chosen one.
class OQSelectHomeFolderPanel final : public OQWindowController {
    Q_OBJECT

public:
    // Shows the panel as a sheet on the window, or as a window of its own when there is none. The target
    // is not owned and must outlive the panel. The panel releases itself when it closes.
    static OQSelectHomeFolderPanel* selectHomeFoldersPanelWithFolders(
        const QStringList& folders, QWidget* parentWnd, OQSelectHomeFolderPanelTarget* target);

    const QStringList& folders() const { return _folders; }
    int selectedFolderIndex() const { return _selectedFolderIndex; }

    // A click in the table: its selected row becomes the chosen folder.
    void onSelectedFolder();
    // Closes and answers the chosen folder.
    void onSelect();
    // Closes and answers no folder. (Closing the window any other way answers nothing.)
    void onCancel();

private:
    class Model;
    class RadioDelegate;

    OQSelectHomeFolderPanel(const QStringList& folders, OQSelectHomeFolderPanelTarget* target);

    void closeAnswering(const QString& folder);

    QTableView* _homeFoldersTableView = nullptr;
    Model* _model = nullptr;
    const QStringList _folders;
    OQSelectHomeFolderPanelTarget* const _target;
    int _selectedFolderIndex;
};
