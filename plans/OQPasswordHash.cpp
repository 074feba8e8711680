/*
 * Hashes a password one more round and turns a hashing failure into a logged error and an empty
 * answer.
 */
#include "plans/OQPasswordHash.h"

#include "kit/core/OQLogger.h"
#include "kit/core/OQPasswordUtils.h"
#include "platform/OQException.h"

// The parameter is taken by value, so the caller's array is never changed; the array returned is
// the one handed to hashPassword.
std::optional<QByteArray> OQPasswordHash::hashedOnceMore(QByteArray password)
{
    try {
        OQPasswordUtils::hashPassword(password);
        // Only OQException is caught here; any other exception goes on to the caller.
        return password;
    } catch (const OQException& exception) {
        // The reason names the failure (memory), never the password.
        OQLogError(exception.logText(QStringLiteral("The password could not be hashed.")));
        return std::nullopt;
    }
}
