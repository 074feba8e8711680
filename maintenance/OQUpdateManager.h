#pragma once

// Checks whether a newer version of the program is available.
class OQUpdateManager final {
public:
    static OQUpdateManager* defaultManager();

    // force: check even when the last check is recent; showMessage: tell the user the outcome.
    void checkForUpdate(bool force, bool showMessage);

private:
    OQUpdateManager() = default;
};
