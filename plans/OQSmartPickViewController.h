#pragma once

#include "kit/core/OQFilter.h"

#include <QIcon>
#include <QString>
#include <memory>
#include <vector>

// One row of the ZerevUrevo list: a filter with its icon, name and description, and one child row per
// child filter. A row is drawn highlighted (white texts) while it is the selected one. Rows own their
// child rows; a child knows its parent row. Main thread only.
class OQSmartPickViewController final {
public:
    static std::unique_ptr<OQSmartPickViewController> smartPickViewControllerWithFilter(
        const OQFilterPtr& filter, OQSmartPickViewController* parent = nullptr);

    OQSmartPickViewController(const OQSmartPickViewController&) = delete;
    OQSmartPickViewController& operator=(const OQSmartPickViewController&) = delete;

    // Takes the filter: its texts and icon, and new child rows for its children, in row order.
    void setFilter(const OQFilterPtr& filter);
    const OQFilterPtr& filter() const { return _filter; }
    // A missing name or description is empty.
    const QString& name() const { return _name; }
    const QString& description() const { return _description; }
    const QIcon& image() const { return _image; }

    const std::vector<std::unique_ptr<OQSmartPickViewController>>& children() const { return _children; }
    OQSmartPickViewController* parent() const { return _parent; }
    // The row's place among its parent's children (or among the top-level rows of `topLevel`).
    int row(const std::vector<std::unique_ptr<OQSmartPickViewController>>& topLevel) const;

    void highlightView(bool highlighted) { _highlighted = highlighted; }
    bool isHighlighted() const { return _highlighted; }

    // Row order: rows of quick picks after all others; rows of the same kind by name, ignoring case.
    // Negative, zero or positive as this row goes before, with or after the other.
    int compare(const OQSmartPickViewController& other) const;
    static void sortRows(std::vector<std::unique_ptr<OQSmartPickViewController>>& rows);

private:
    explicit OQSmartPickViewController(OQSmartPickViewController* parent);

    OQFilterPtr _filter;
    QString _name;
    QString _description;
    QIcon _image;
    std::vector<std::unique_ptr<OQSmartPickViewController>> _children;
    OQSmartPickViewController* _parent;
    bool _highlighted = false;
};

using OQSmartPickRows = std::vector<std::unique_ptr<OQSmartPickViewController>>;
