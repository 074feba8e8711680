#pragma once

#include "kit/core/OQFilter.h"

#include <QString>
#include <QVariant>
#include <sys/types.h>

// The home folder a caller's "~" stands for. On the system bus the service's own home is root's, so
// a path a user wrote with a tilde is expanded with the home of that user's account.
class OQUserHome final {
public:
    // The service's own user gets the home the process was given ($HOME); another user the home of
    // the account; empty when the account cannot be found.
    static QString ofUid(uid_t uid);
    // "~" or "~/..." with `home` in place of the tilde, in the value and every string within it.
    static QVariant expanded(const QVariant& value, const QString& home);
    // The filter again with every path of its definition (and its children's) expanded.
    static OQFilterPtr expanded(const OQFilterPtr& filter, const QString& home);
};
