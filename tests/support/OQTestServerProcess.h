#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// One server program a test starts on 127.0.0.1, in a process group of its own; stop() ends it with every
// process it forked for its connections. It runs as an unprivileged user: the user running the tests, or "nobody"
// when that is the superuser (a server serving as root would act as root, or refuse to).
class OQTestServerProcess final {
public:
    OQTestServerProcess() = default;
    ~OQTestServerProcess() { stop(); }
    OQTestServerProcess(const OQTestServerProcess&) = delete;
    OQTestServerProcess& operator=(const OQTestServerProcess&) = delete;

    // A port of 127.0.0.1 that nothing listens on, from the ephemeral range.
    static quint16 freePort();
    // The name of the user servers run as.
    static QString serverUserName();
    // Gives `folder` and everything below it to that user (a change only under the superuser).
    static void handOver(const QString& folder);
    // Writes a configuration file; false when it could not.
    static bool writeText(const QString& path, const QString& text);
    // Runs `program` to its end (a tool making keys or certificates) with `input` on its standard input;
    // its output when it fails.
    static QString runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {});

    // Starts `program` and waits until it accepts connections on `port`; false when it ended or never
    // listened, with its output in output().
    bool start(const QString& program, const QStringList& arguments, quint16 port);
    // Ends the program and everything it started; nothing when it is not running.
    void stop();
    QString output() const { return _output; }

private:
    QProcess _process;
    QString _output;
};
