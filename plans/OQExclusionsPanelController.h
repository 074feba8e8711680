#pragma once

#include "kit/core/OQFilter.h"
#include "plans/OQFilterPanelAnswer.h"
#include "platform/OQWindowController.h"

#include <QPointer>
#include <QTabWidget>
#include <memory>

class OQExclusionsController;
class OQFoldersToBackupController;
class QPushButton;

// Told how the exclusions panel closed: with Done, the plan's new exclusions; with Cancel, nothing.
class OQExclusionsTarget {
public:
    virtual ~OQExclusionsTarget() = default;
    virtual void exclusionsFromBackupWillCloseWithChanges(bool changed, const OQFilterList& newExclusions) = 0;
};

// What a plan leaves out: the rules (by size, by extension, hidden files) on one tab and the excluded
// folders, ticked in the folder tree, on the other. Filters it does not show are kept: the one set aside
// comes back first, the bundle's hidden-files rule comes back when the plan had it and the list lost it.
class OQExclusionsPanelController final : public OQWindowController {
    Q_OBJECT

public:
    static inline const QString HiddenFilesName = QStringLiteral("Hidden files and directories");
    static inline const QString SetAsideInstanceId = QStringLiteral("E5470517-3DDD-48F5-A08F-7554564BE056");

    static OQExclusionsPanelController* itemsToBackupUsingExclusions(
        const OQFilterList& exclusions, QWidget* window, OQExclusionsTarget* target);
    ~OQExclusionsPanelController() override;

    // With a rule that makes no filter, an alert says so, each such row says why, and the panel stays.
    void onDone();
    // Cancel, Escape and the window's close button: the target gets no change.
    void onCancel();
    // Shown, with the remove button, while the rules tab is.
    void onAddExclusion();
    void onRemoveExclusion();
    bool windowShouldClose() override;

    OQExclusionsController* exclusionsController() const { return _exclusionsController.get(); }
    OQFoldersToBackupController* foldersToBackupController() const { return _foldersToBackupController.get(); }
    QTabWidget* tabView() const { return _tabView; }

private:
    OQExclusionsPanelController(const OQFilterList& exclusions, OQExclusionsTarget* target);

    void tabDidChange();
    // The hidden-files rule of the bundle's exclusions resource, or null.
    static OQFilterPtr hiddenFilesFilter();
    static bool isNamedHiddenFiles(const OQFilterPtr& filter);

    OQFilterList _exclusions;
    OQFilterList _setAside;
    std::unique_ptr<OQExclusionsController> _exclusionsController;
    std::unique_ptr<OQFoldersToBackupController> _foldersToBackupController;
    // The window owns it, and a window that goes with its parent goes before the panel.
    QPointer<QTabWidget> _tabView;
    QPushButton* _addExclusionButton;
    QPushButton* _removeExclusionButton;
    OQFilterPanelAnswer _answer;
};
