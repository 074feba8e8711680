#pragma once

#include "plans/OQFilterTreeModel.h"

// The inclusions of an item selection as a tree: each inclusion with its file types below it, with its
// file count and size as far as the tally has counted, sorted by the column the view asks for. Main thread
// only.
class OQInclusionsModel final : public OQFilterTreeModel {
    Q_OBJECT

public:
    explicit OQInclusionsModel(QObject* parent = nullptr);

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    // Sorted as the list is sorted now (by name at first).
    void inclusionsWereSet() override { sortInclusions(); }
    QString itemHeader() const override { return tr("Backup Item"); }
    QString filesHeader() const override { return tr("Files"); }

private:
    void sortInclusions();

    int _sortColumn = BackupItem;
    Qt::SortOrder _sortOrder = Qt::AscendingOrder;
};
