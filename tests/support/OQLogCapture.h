#pragma once

#include "kit/core/OQLogger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// The log written while the object lives, in a folder of its own, at debug level.
class OQLogCapture final {
public:
    OQLogCapture() { OQLoggerCfg::initLogger(QStringLiteral("capture"), _folder.path(), true); }
    // Later lines go to the test's home folder.
    ~OQLogCapture() { OQLoggerCfg::initLogger(QStringLiteral("tests"), QDir::homePath(), false); }

    QString text() const
    {
        QFile file(_folder.filePath(QStringLiteral("capture.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool contains(const QString& text) const { return this->text().contains(text); }

private:
    QTemporaryDir _folder;
};
