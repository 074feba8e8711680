#pragma once

#include "plans/OQSmartPickViewController.h"

#include <QAbstractItemModel>
#include <functional>

// The ZerevUrevo list as a tree: one row per row controller, in two columns, the check box of the row's
// filter ("checked") and its icon, name and description ("backupItems"). Setting a check state is handed
// to the owner's check function, which changes whatever filters it must and calls checkStatesChanged.
// A row whose filter may not be changed ignores it; four ids always show a disabled check box.
class OQZerevUrevoModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { CheckedColumn = 0, BackupItemsColumn = 1 };
    enum Role { DescriptionRole = Qt::UserRole + 1, HighlightedRole };
    static inline const QString CheckedColumnIdentifier = QStringLiteral("checked");
    static inline const QString BackupItemsColumnIdentifier = QStringLiteral("backupItems");

    using CheckFunction = std::function<void(OQSmartPickViewController* row, bool checked)>;

    explicit OQZerevUrevoModel(CheckFunction check, QObject* parent = nullptr);
    ~OQZerevUrevoModel() override;

    const OQSmartPickRows& rows() const { return _rows; }
    // Replaces the top-level rows.
    void setRows(OQSmartPickRows rows);
    // Takes the top-level rows out, leaving none.
    OQSmartPickRows takeRows();

    OQSmartPickViewController* rowForIndex(const QModelIndex& index) const;
    QModelIndex indexForRow(const OQSmartPickViewController* row, int column = CheckedColumn) const;
    // Every check box may have changed.
    void checkStatesChanged();
    // A row's highlight changed.
    void highlightChanged(const OQSmartPickViewController* row);

    static bool hasDisabledCheckBox(const OQFilter& filter);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const OQSmartPickRows& childrenOf(const QModelIndex& parent) const;
    void emitChanged(const QModelIndex& parent);

    CheckFunction _check;
    OQSmartPickRows _rows;
};
