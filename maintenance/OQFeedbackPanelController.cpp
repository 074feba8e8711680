/*
 * Runs the feedback panel: a form of subject, e-mail and message with Send, Do Not Send and a
 * configuration report button. Send and the report button both build an OQReportGenerator from the
 * current fields through generator(). Send posts the created report and closes the panel, while
 * the report button only shows the report in a sheet on the panel. An alert refuses Send while the
 * subject or the message is empty.
 */
#include "maintenance/OQFeedbackPanelController.h"

#include "maintenance/OQReportControlller.h"
#include "maintenance/OQReportGenerator.h"
#include "platform/OQAlert.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Guarded pointer to the open panel: it turns null by itself when the panel is destroyed, so it
// never points at a deleted one.
QPointer<OQFeedbackPanelController> sharedFeedbackPanel;
}

OQFeedbackPanelController* OQFeedbackPanelController::displayFeedbackPanel()
{
    // The lambda makes, places and shows a fresh panel; oqSinglePanel gets it together with
    // sharedFeedbackPanel.
    return oqSinglePanel(sharedFeedbackPanel, [] {
        auto* panel = new OQFeedbackPanelController;
        panel->placeWindowCascadingRelativeTo(nullptr);
        panel->showWindow();
        return panel;
    });
}

OQFeedbackPanelController::OQFeedbackPanelController()
    : _subject(new QLineEdit)
    , _email(new QLineEdit)
    , _message(new QPlainTextEdit)
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("feedbackPanel"));
    panel->setWindowTitle(tr("Send Feedback"));

    auto* intro = new QLabel(tr("Tell us what you think of Ostrel Quorvane, or what went wrong. A report about "
                                "this computer and your backup plans goes with your message; passwords never do."),
        panel);
    intro->setWordWrap(true);

    _subject->setObjectName(QStringLiteral("subject"));
    _email->setObjectName(QStringLiteral("email"));
    _email->setPlaceholderText(tr("Optional, if you would like an answer"));
    _message->setObjectName(QStringLiteral("message"));
    // Tab moves on to the next control instead of typing a tab character into the message.
    _message->setTabChangesFocus(true);
    auto* form = new QFormLayout;
    form->addRow(tr("Subject:"), _subject);
    form->addRow(tr("E-mail:"), _email);
    form->addRow(tr("Message:"), _message);

    auto* configurationReport = new QPushButton(tr("Configuration Report..."), panel);
    configurationReport->setObjectName(QStringLiteral("configurationReport"));
    connect(configurationReport, &QPushButton::clicked, this, &OQFeedbackPanelController::onConfigurationReport);
    auto* buttons = new QDialogButtonBox(panel);
    QPushButton* send = buttons->addButton(tr("Send"), QDialogButtonBox::AcceptRole);
    send->setObjectName(QStringLiteral("send"));
    // As the panel's default button, Send is what Return in the subject or e-mail field presses.
    send->setDefault(true);
    QPushButton* doNotSend = buttons->addButton(tr("Do Not Send"), QDialogButtonBox::RejectRole);
    doNotSend->setObjectName(QStringLiteral("doNotSend"));
    // Each button is connected on its own rather than through the box's accepted and rejected
    // signals, so leaving always goes through onSend or onDoNotSend.
    connect(send, &QPushButton::clicked, this, &OQFeedbackPanelController::onSend);
    connect(doNotSend, &QPushButton::clicked, this, &OQFeedbackPanelController::onDoNotSend);

    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(intro);
    layout->addLayout(form, 1);
    auto* buttonsRow = new QHBoxLayout;
    buttonsRow->addWidget(configurationReport);
    buttonsRow->addStretch();
    buttonsRow->addWidget(buttons);
    layout->addLayout(buttonsRow);
    panel->resize(520, 420);
}

OQReportGenerator OQFeedbackPanelController::generator() const
{
    return OQReportGenerator(
        _subject->text(), _message->toPlainText(), _email->text(), std::nullopt, OQReportGenerator::Feedback);
}

void OQFeedbackPanelController::onSend()
{
    // Checked untrimmed, so a subject of spaces passes. Each missing field stops Send with its own
    // alert and leaves the panel open with what was typed.
    if (_subject->text().isEmpty()) {
        OQAlert(
            tr("The subject field is not filled."), tr("You must fill the subject and message field."), { tr("OK") })
            .runModal();
        return;
    }
    if (_message->toPlainText().isEmpty()) {
        OQAlert(
            tr("The message field is not filled."), tr("You must fill the message and message field."), { tr("OK") })
            .runModal();
        return;
    }
    const OQReportGenerator report = generator();
    // The panel closes once postReport returns, whatever came of the post.
    report.postReport(report.createReport());
    closeWindow();
}

void OQFeedbackPanelController::onDoNotSend()
{
    closeWindow();
}

void OQFeedbackPanelController::onConfigurationReport()
{
    // The same report Send would post, built from the fields as they stand now, so the user sees
    // what would go; nothing is sent.
    const OQReportGenerator report = generator();
    OQReportControlller::displayRaportSheetOnWindow(window(), report.createReport());
}
