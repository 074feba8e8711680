#pragma once

#include "platform/OQWindowController.h"

class QPlainTextEdit;

// Shows a report's text, read-only, with an OK button: as a sheet on a window, or as a window of its own.
class OQReportControlller final : public OQWindowController {
    Q_OBJECT

public:
    // parentWindow may be null. The panel owns itself until it closes.
    static OQReportControlller* displayRaportSheetOnWindow(QWidget* parentWindow, const QString& report);

    void onOK();
    QString report() const;

private:
    explicit OQReportControlller(const QString& report);

    QPlainTextEdit* _text;
};
