/*
 * Writes leveled log lines to a file, or to standard error when no file is open, and keeps one
 * process-wide logger. lineNumber formats each line before taking the per-logger mutex, then
 * writes it, flushes it and rotates the file once it grows past maximumFileBytes. initLogger
 * installs a new logger through an atomic pointer that getLogger reads without locking, and it
 * keeps every replaced logger alive so that a pointer read earlier stays valid.
 */
#include "kit/core/OQLogger.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <memory>

OQLogger::OQLogger(QString filePath, int level)
    : _filePath(std::move(filePath))
    , _level(level)
{
    if (!_filePath.isEmpty()) {
        _file.setFileName(_filePath);
        // A log that cannot be opened is not an error for the program: lines then go to standard error.
        (void)_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }
}

void OQLogger::setLevel(int level)
{
    _level.store(level, std::memory_order_relaxed);
}

QString OQLogger::levelName(int level)
{
    switch (level) {
    case Debug:
        return QStringLiteral("DEBUG");
    case Info:
        return QStringLiteral("INFO");
    case Warning:
        return QStringLiteral("WARNING");
    case Fatal:
        return QStringLiteral("FATAL");
    default:
        return QStringLiteral("ERROR");
    }
}

void OQLogger::lineNumber(int line, const char* fileName, const char* methodName, int level, const QString& message)
{
    if (!isEnabled(level))
        return;
    // Example: a 2500-character message keeps its first 2000 characters, followed by "… (500 more
    // characters)".
    const QString shown = message.size() <= maximumMessageLength ? message
                                                                 : message.left(maximumMessageLength)
            + QStringLiteral("… (%1 more characters)").arg(message.size() - maximumMessageLength);
    // The first arg call fills %1 to %3, and each later call fills the lowest placeholder left, so
    // the line number lands in %4, the method in %5 and the message in %6.
    const QByteArray text = QStringLiteral("%1 [%2] %3:%4 %5 - %6\n")
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), levelName(level),
                                    QFileInfo(QString::fromUtf8(fileName)).fileName())
                                .arg(line)
                                .arg(QString::fromUtf8(methodName), shown)
                                .toUtf8();
    QMutexLocker lock(&_mutex);
    if (_file.isOpen()) {
        _file.write(text);
        _file.flush();
        // The size is checked after the write, so a file can end up slightly over the limit before
        // it moves aside.
        if (_file.size() > maximumFileBytes)
            rotate();
    } else {
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    }
}

void OQLogger::rotate()
{
    _file.close();
    const QString previous = _filePath + QStringLiteral(".1");
    QFile::remove(previous);
    // If the open below fails, _file stays closed and later lines go to standard error.
    QFile::rename(_filePath, previous);
    (void)_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

namespace {
QMutex loggerMutex;
std::unique_ptr<OQLogger> sharedLogger;
std::atomic<OQLogger*> sharedLoggerPointer { nullptr };
}

void OQLoggerCfg::initLogger(const QString& name, const QString& folder, bool debug)
{
    QMutexLocker lock(&loggerMutex);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".log"));
    // The previous logger stays alive: other threads may still hold its pointer.
    auto logger = std::make_unique<OQLogger>(path, debug ? OQLogger::Debug : OQLogger::Info);
    sharedLoggerPointer.store(logger.get());
    static std::vector<std::unique_ptr<OQLogger>> retired;
    if (sharedLogger)
        retired.push_back(std::move(sharedLogger));
    sharedLogger = std::move(logger);
}

OQLogger* OQLoggerCfg::getLogger()
{
    if (OQLogger* logger = sharedLoggerPointer.load())
        return logger;
    QMutexLocker lock(&loggerMutex);
    // Checked again under the lock, because another thread may have installed a logger after the
    // unlocked load returned null.
    if (!sharedLogger) {
        sharedLogger = std::make_unique<OQLogger>(QString(), OQLogger::Info);
        sharedLoggerPointer.store(sharedLogger.get());
    }
    return sharedLogger.get();
}
