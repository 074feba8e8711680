#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <atomic>

// A leveled log written to one file. Lines carry the time, the level, the line number, the source
// file and the method. Levels are the numbers shared with the service: 10 Debug, 20 Info,
// 30 Warning, 40 Error, 50 Fatal; a line is written when its level is at least the logger's level.
// Messages often carry what others sent (a service logs its callers' arguments): each is cut to
// maximumMessageLength characters, and a file past maximumFileBytes moves to "<file>.1" (the one
// before goes) so that the log never takes more than twice that.
class OQLogger final {
public:
    enum Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Fatal = 50 };
    static constexpr qsizetype maximumMessageLength = 2000;
    static constexpr qint64 maximumFileBytes = 16 << 20;

    OQLogger(QString filePath, int level);

    int getLevel() const { return _level.load(std::memory_order_relaxed); }
    void setLevel(int level);
    QString logFilePath() const { return _filePath; }

    bool isDebugEnabled() const { return getLevel() <= Debug; }
    bool isInfoEnabled() const { return getLevel() <= Info; }
    bool isEnabled(int level) const { return level >= getLevel(); }

    void lineNumber(int line, const char* fileName, const char* methodName, int level, const QString& message);
    void lineNumberDebug(int line, const char* fileName, const char* methodName, const QString& message)
    {
        lineNumber(line, fileName, methodName, Debug, message);
    }
    void lineNumberInfo(int line, const char* fileName, const char* methodName, const QString& message)
    {
        lineNumber(line, fileName, methodName, Info, message);
    }
    void lineNumberWarning(int line, const char* fileName, const char* methodName, const QString& message)
    {
        lineNumber(line, fileName, methodName, Warning, message);
    }
    void lineNumberError(int line, const char* fileName, const char* methodName, const QString& message)
    {
        lineNumber(line, fileName, methodName, Error, message);
    }
    void lineNumberFatal(int line, const char* fileName, const char* methodName, const QString& message)
    {
        lineNumber(line, fileName, methodName, Fatal, message);
    }

    static QString levelName(int level);

private:
    void rotate();

    QString _filePath;
    std::atomic<int> _level;
    QMutex _mutex;
    QFile _file;
};

// The process's shared logger. Until initLogger is called, lines go to standard error at Info level.
class OQLoggerCfg final {
public:
    // Opens <folder>/<name>.log for appending; debug starts the logger at Debug level, otherwise at Info.
    static void initLogger(const QString& name, const QString& folder, bool debug);
    static OQLogger* getLogger();
};

// Logging macros: the message expression is evaluated only when its level is enabled.
#define OQ_LOG_AT(level, message)                                                                                      \
    do {                                                                                                               \
        OQLogger* oqLogger_ = OQLoggerCfg::getLogger();                                                                \
        if (oqLogger_->isEnabled(level))                                                                               \
            oqLogger_->lineNumber(__LINE__, __FILE__, static_cast<const char*>(__func__), level, (message));           \
    } while (false)

#define OQLogDebug(message) OQ_LOG_AT(OQLogger::Debug, message)
#define OQLogInfo(message) OQ_LOG_AT(OQLogger::Info, message)
#define OQLogWarning(message) OQ_LOG_AT(OQLogger::Warning, message)
#define OQLogError(message) OQ_LOG_AT(OQLogger::Error, message)
#define OQLogFatal(message) OQ_LOG_AT(OQLogger::Fatal, message)
