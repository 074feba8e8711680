/*
 * Checks how OQOstreldOptions::fromArguments turns a command line into options: the defaults for a
 * session service, the values under --system, and the refusal of anything it does not know.
 */
#include "ostreld/OQOstreldOptions.h"

#include <gtest/gtest.h>

namespace {

// The first entry stands for the program, as in argv, so the options start at the second.
QStringList commandLine(const QStringList& arguments)
{
    return QStringList { QStringLiteral("ostreld") } + arguments;
}

TEST(OQOstreldOptionsTest, ReadsTheCommandLine)
{
    const auto session
        = OQOstreldOptions::fromArguments(commandLine({ QStringLiteral("--state-dir"), QStringLiteral("/srv/state") }));
    ASSERT_TRUE(session.has_value());
    EXPECT_FALSE(session->systemBus);
    EXPECT_EQ(session->stateFolder, QStringLiteral("/srv/state"));
    // With no --log-dir, the log folder is the state folder.
    EXPECT_EQ(session->logFolder, QStringLiteral("/srv/state"));
    EXPECT_FALSE(session->debug);
    EXPECT_TRUE(session->extraCaFile.isEmpty());

    const auto system = OQOstreldOptions::fromArguments(
        commandLine({ QStringLiteral("--system"), QStringLiteral("--log-dir"), QStringLiteral("/var/log/ostreld"),
            QStringLiteral("--debug"), QStringLiteral("--ca-file"), QStringLiteral("/etc/ostreld/servers.pem") }));
    ASSERT_TRUE(system.has_value());
    EXPECT_TRUE(system->systemBus);
    // --system without --state-dir picks the fixed system state folder.
    EXPECT_EQ(system->stateFolder, QStringLiteral("/var/lib/ostreld"));
    EXPECT_EQ(system->logFolder, QStringLiteral("/var/log/ostreld"));
    EXPECT_TRUE(system->debug);
    EXPECT_EQ(system->extraCaFile, QStringLiteral("/etc/ostreld/servers.pem"));

    const auto user = OQOstreldOptions::fromArguments(commandLine({}));
    ASSERT_TRUE(user.has_value());
    // With no options at all, the state folder ends in /ostreld but is not the system one.
    EXPECT_TRUE(user->stateFolder.endsWith(QStringLiteral("/ostreld")));
    EXPECT_NE(user->stateFolder, QStringLiteral("/var/lib/ostreld"));
}

TEST(OQOstreldOptionsTest, RefusesWhatItDoesNotKnow)
{
    // An unknown option, a stray word and an option missing its value each give no options at all.
    for (const QStringList& arguments : { QStringList { QStringLiteral("--frobnicate") },
             QStringList { QStringLiteral("extra") }, QStringList { QStringLiteral("--state-dir") } }) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_FALSE(OQOstreldOptions::fromArguments(commandLine(arguments)).has_value());
    }
}

} // namespace
