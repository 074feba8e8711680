#pragma once

#include "helper/OQHelperMessages.h"

#include <QString>
#include <QStringList>

// Hands one request to the privileged helper and returns its status. The program (pkexec with the helper's
// path, or the helper itself in tests) is started with its standard input and output joined to one end of
// a socket pair; the request goes out on the other end, the write direction is shut, and the response is
// read back. Blocks until the program has exited.
//
// Status: the response's error number once the program exited 0; OQHelperStatus::exitBase plus the exit
// status for 1 to 4; OQHelperStatus::userCanceled for pkexec's "dismissed" status 126;
// OQHelperStatus::abnormalExit for a signal or any other status; an errno value when the program cannot be
// started or its response is empty (EBADMSG), too large (ENOMEM), unreadable (EIO) or without an error
// number (EBADMSG).
class OQHelperToolRunner final {
public:
    static constexpr int pkexecDismissedStatus = 126;

    OQHelperToolRunner(QString program, QStringList arguments);

    int execute(OQHelperMessages::Command command, const QString& definition) const;

private:
    QString _program;
    QStringList _arguments;
};
