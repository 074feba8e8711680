#pragma once

#include "platform/OQWindowController.h"

class QLineEdit;
class QPlainTextEdit;
class OQReportGenerator;

// The panel where the user writes feedback: subject, e-mail and message. Send posts the report
// (OQReportGenerator::postReport) and closes the panel; the configuration report button shows the report
// that would be sent, sending nothing. There is one panel at a time.
class OQFeedbackPanelController final : public OQWindowController {
    Q_OBJECT

public:
    // Makes the panel, centred, when none is open, and shows it.
    static OQFeedbackPanelController* displayFeedbackPanel();

    void onSend();
    void onDoNotSend();
    void onConfigurationReport();

private:
    OQFeedbackPanelController();

    OQReportGenerator generator() const;

    QLineEdit* _subject;
    QLineEdit* _email;
    QPlainTextEdit* _message;
};
