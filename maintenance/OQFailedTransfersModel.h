#pragma once

#include "kit/core/OQErrorInfo.h"

#include <QAbstractTableModel>
#include <QList>

// The failed transfers of a plan as a table: when, the file's name, its folder. Sorted by time at first;
// any column sorts on request (the time by date, not by its text). Main thread.
class OQFailedTransfersModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { timestampColumn, fileNameColumn, filePathColumn, columnCount_ };

    explicit OQFailedTransfersModel(QList<OQErrorInfo> failedTransfers, QObject* parent = nullptr);

    const OQErrorInfo& failedTransfer(int row) const { return _failedTransfers.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    QList<OQErrorInfo> _failedTransfers;
};
