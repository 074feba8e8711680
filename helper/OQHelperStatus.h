#pragma once

// The numbers the client and the privileged helper agree on. A request either runs and is answered with
// an error number (0 for success, otherwise an errno value), or the helper cannot answer and says so by
// its exit status, which the client turns into exitBase plus that status.
class OQHelperStatus final {
public:
    static constexpr int success = 0;

    // Exit statuses of the helper when it cannot answer.
    static constexpr int requestUnreadable = 1; // the stream ended early or failed
    static constexpr int requestMalformed = 2; // not an XML property list with a dictionary on top
    static constexpr int requestTooLarge = 3; // the announced length is beyond maximumPayloadSize
    static constexpr int responseUnwritable = 4;

    // What the client reports for a helper that exited 1 to 4, and for one that died by a signal or
    // exited with any other non-zero status.
    static constexpr int exitBase = 5360;
    static constexpr int abnormalExit = 5364;

    // The user dismissed the administrator password request: nothing ran and nothing is to be shown.
    static constexpr int userCanceled = -128;
};
