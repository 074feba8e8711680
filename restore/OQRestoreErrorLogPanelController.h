#pragma once

#include "kit/core/OQErrorInfo.h"
#include "platform/OQWindowController.h"

#include <QList>
#include <QVariantMap>

class QPlainTextEdit;
class QTableWidget;

// Lists the files a restore could not bring back: when, which file, where, and the reason of the
// selected one. Runs application-modal over the other windows; releases itself when it closes.
class OQRestoreErrorLogPanelController final : public OQWindowController {
    Q_OBJECT

public:
    enum Column { TimestampColumn, FileNameColumn, FilePathColumn, ColumnCount };

    // failedFiles: error records (OQErrorInfo dictionaries), shown oldest first.
    static OQRestoreErrorLogPanelController* displayRestoreErrorLogPanelForFailedFiles(
        const QList<QVariantMap>& failedFiles, QWidget* parentWnd = nullptr);

    const QList<OQErrorInfo>& failedFiles() const { return _failedFiles; }
    // The reason shown for the selected row.
    QString description() const;

private:
    explicit OQRestoreErrorLogPanelController(const QList<QVariantMap>& failedFiles);

    void fillTable();
    void selectionChanged();

    QList<OQErrorInfo> _failedFiles;
    QTableWidget* _failedFilesTableView;
    QPlainTextEdit* _descriptionTextView;
};
