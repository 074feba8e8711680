#pragma once

#include "kit/core/OQFilter.h"
#include "platform/OQViewController.h"

#include <memory>
#include <optional>
#include <vector>

class OQExclusionViewController;
class QTableWidget;

// The editable list of exclusion rules: one row per size, extension or hidden-files rule, each with a
// button that removes it. Main thread only.
class OQExclusionsController final : public OQViewController {
    Q_OBJECT

public:
    static std::unique_ptr<OQExclusionsController> exclusionsController();
    OQExclusionsController();
    ~OQExclusionsController() override;

    QWidget* exclusionsView() const { return view(); }
    QTableWidget* exclusionsTable() const { return _table; }
    const std::vector<std::unique_ptr<OQExclusionViewController>>& rows() const { return _rows; }

    // The rows' filters, in row order; nothing when a row's text makes no rule (that row says why).
    std::optional<OQFilterList> selectedExclusions();
    // One row per size, extension or hidden-files filter; filters of other kinds get none.
    void setSelectedExclusions(const OQFilterList& exclusions);
    void addNewExclusion();
    // Removes the selected row; nothing without a selection.
    void removeSelectedExclusion();
    void removeExclusion(int row);

private:
    void appendRow(const OQFilterPtr& filter);
    void reloadData();

    QTableWidget* _table;
    std::vector<std::unique_ptr<OQExclusionViewController>> _rows;
};
