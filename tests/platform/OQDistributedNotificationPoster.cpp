/*
 * Helper program for the distributed notification test. It takes a name and an object, builds a
 * userInfo holding its own pid, a nested list and bytes, and a fixed date, posts once through the
 * default center and exits 0. A wrong argument count exits 2.
 */
#include "platform/OQDistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDateTime>

// Posts one distributed notification from a process of its own, then exits:
//   oq_distributed_poster <name> <object>
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // The argument list includes the program name, so two arguments give three entries.
    if (arguments.size() != 3)
        return 2;
    const QVariantMap userInfo {
        { QStringLiteral("pid"), QCoreApplication::applicationPid() },
        { QStringLiteral("nested"),
            QVariantMap { { QStringLiteral("list"), QVariantList { true, 2.5, QStringLiteral("three") } },
                { QStringLiteral("data"), QByteArray("\0\1", 2) } } },
        { QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC) },
    };
    OQDistributedNotificationCenter::defaultCenter()->postNotificationName(arguments.at(1), arguments.at(2), userInfo);
    return 0;
}
