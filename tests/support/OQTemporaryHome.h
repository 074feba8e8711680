#pragma once

#include <QString>
#include <QTemporaryDir>

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object,
// so that nothing a test does touches the real user's files.
class OQTemporaryHome final {
public:
    OQTemporaryHome();
    ~OQTemporaryHome();
    OQTemporaryHome(const OQTemporaryHome&) = delete;
    OQTemporaryHome& operator=(const OQTemporaryHome&) = delete;

    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
    QByteArray _previousHome;
};
