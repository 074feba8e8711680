/*
 * Builds a tree of rows that mirrors a filter tree. setFilter rebuilds the child rows recursively
 * and sorts them by compare, which puts quick picks last. row() finds a row's index by pointer
 * identity among its siblings.
 */
#include "plans/OQSmartPickViewController.h"

#include "kit/core/OQQuickPickFilter.h"
#include "plans/OQFilterImageProvider.h"

#include <algorithm>

std::unique_ptr<OQSmartPickViewController> OQSmartPickViewController::smartPickViewControllerWithFilter(
    const OQFilterPtr& filter, OQSmartPickViewController* parent)
{
    // Uses new because the constructor is private.
    std::unique_ptr<OQSmartPickViewController> row(new OQSmartPickViewController(parent));
    row->setFilter(filter);
    return row;
}

OQSmartPickViewController::OQSmartPickViewController(OQSmartPickViewController* parent)
    : _parent(parent)
{
}

void OQSmartPickViewController::setFilter(const OQFilterPtr& filter)
{
    _filter = filter;
    // The old child rows are destroyed before the new ones are built. A null filter gives no
    // children and empty texts, and its icon is still requested with a null pointer.
    _children.clear();
    if (filter) {
        for (const OQFilterPtr& child : filter->children())
            _children.push_back(smartPickViewControllerWithFilter(child, this));
    }
    sortRows(_children);
    _name = filter ? filter->name() : QString();
    _description = filter ? filter->longDescription() : QString();
    _image = OQFilterImageProvider::sharedInstance()->imageForFilter(filter.get());
}

int OQSmartPickViewController::row(const OQSmartPickRows& topLevel) const
{
    // Top-level rows have no parent, so the caller supplies their list. The result is -1 when the
    // row is not in it.
    const OQSmartPickRows& siblings = _parent ? _parent->_children : topLevel;
    const auto found = std::find_if(
        siblings.cbegin(), siblings.cend(), [this](const auto& sibling) { return sibling.get() == this; });
    return found == siblings.cend() ? -1 : int(found - siblings.cbegin());
}

int OQSmartPickViewController::compare(const OQSmartPickViewController& other) const
{
    const auto isQuickPick = [](const OQSmartPickViewController& row) {
        return row._filter && row._filter->classId() == OQQuickPickFilter::FilterClassId;
    };
    // A quick pick sorts after a row that is not one, so the result is 1 when only this row is a
    // quick pick.
    if (isQuickPick(*this) != isQuickPick(other))
        return isQuickPick(*this) ? 1 : -1;
    return _name.compare(other._name, Qt::CaseInsensitive);
}

void OQSmartPickViewController::sortRows(OQSmartPickRows& rows)
{
    // The sort is stable: rows whose names are equal ignoring case keep their filters' order.
    std::stable_sort(
        rows.begin(), rows.end(), [](const auto& first, const auto& second) { return first->compare(*second) < 0; });
}
