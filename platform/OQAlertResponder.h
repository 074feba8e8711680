#pragma once

#include "platform/OQAlert.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <deque>

// What an alert showed, as an installed responder saw it.
struct OQAlertRecord final {
    QString messageText;
    QString informativeText;
    QStringList buttonTitles;
    OQAlert::NSAlertStyle alertStyle = OQAlert::NSWarningAlertStyle;
    bool isSheet = false;
    QPointer<QWidget> window; // the window given to a sheet; null for application-modal alerts
};

// Answers alerts without showing them, for tests: while one is installed, every alert is recorded and
// answered with the next queued answer, else with the answerer's pick, else with its first button.
// Sheet completions still arrive through the event loop, as a shown sheet's would: after
// beginSheetModalForWindow has returned, and not at all if the window is destroyed first.
// Responders nest: the newest one answers; destroying it reinstates the previous one.
class OQAlertResponder final {
public:
    OQAlertResponder();
    ~OQAlertResponder();
    OQAlertResponder(const OQAlertResponder&) = delete;
    OQAlertResponder& operator=(const OQAlertResponder&) = delete;

    void answerNext(int returnCode) { _answers.push_back(returnCode); }
    void setAnswerer(std::function<int(const OQAlertRecord& alert)> answerer) { _answerer = std::move(answerer); }
    const QList<OQAlertRecord>& alerts() const { return _alerts; }

    static OQAlertResponder* installed();

    // Records the alert and picks its answer; an answer that names no button of the alert raises.
    int respond(OQAlertRecord alert);

private:
    OQAlertResponder* _previous;
    std::deque<int> _answers;
    std::function<int(const OQAlertRecord&)> _answerer;
    QList<OQAlertRecord> _alerts;
};
