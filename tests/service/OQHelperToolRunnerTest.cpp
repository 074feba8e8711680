/*
 * Runs OQHelperToolRunner against helper programs and checks the number it returns for each
 * outcome. The recording helper leaves the arguments it would pass to the service manager in the
 * working folder, which SetUp points at a fresh temporary folder. The parameterized cases run
 * /bin/sh scripts that either answer with canned bytes from a response file there or exit with
 * chosen codes. Each case pairs a script and its bytes with the status the runner must return.
 */
#include "service/OQHelperToolRunner.h"

#include "helper/OQHelperFrame.h"
#include "helper/OQHelperStatus.h"
#include "helper/OQHelperToolTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

using namespace OQHelperToolTestSupport;

namespace {

// The runner works in a temporary folder: the recording helper's stand-in writes there, and the shell
// scripts that stand in for a misbehaving helper find their canned responses there.
class OQHelperToolRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder.path()));
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QTemporaryDir folder;
    QString previous;
};

TEST_F(OQHelperToolRunnerTest, LoadAndUnloadReachTheServiceManagerThroughTheHelper)
{
    const OQHelperToolRunner runner(QStringLiteral(OQ_RECORDING_HELPER_TOOL), {});

    EXPECT_EQ(runner.execute(OQHelperMessages::Command::load, QStringLiteral("ostreld.service")), 0);
    // load reaches the service manager as start and unload as stop, each followed by the unit
    // name, one per line.
    EXPECT_EQ(recordedArguments(folder), QStringLiteral("start\nostreld.service\n"));
    EXPECT_EQ(runner.execute(OQHelperMessages::Command::unload, QStringLiteral("ostreld.service")), 0);
    EXPECT_EQ(recordedArguments(folder), QStringLiteral("stop\nostreld.service\n"));
}

TEST_F(OQHelperToolRunnerTest, ReportsWhatTheHelperAnswers)
{
    const OQHelperToolRunner runner(QStringLiteral(OQ_RECORDING_HELPER_TOOL), {});

    // A unit other than ostreld.service is refused with EACCES before the service manager runs at
    // all.
    EXPECT_EQ(runner.execute(OQHelperMessages::Command::load, QStringLiteral("other.service")), EACCES);
    EXPECT_FALSE(serviceManagerRan(folder));
    // A service manager made to fail with 1 comes back from the runner as EIO.
    makeServiceManagerFail(folder, 1);
    EXPECT_EQ(runner.execute(OQHelperMessages::Command::unload, QStringLiteral("ostreld.service")), EIO);
}

TEST_F(OQHelperToolRunnerTest, AProgramThatCannotStartGivesItsErrno)
{
    const OQHelperToolRunner runner(folder.filePath(QStringLiteral("missing")), {});
    EXPECT_EQ(runner.execute(OQHelperMessages::Command::load, QStringLiteral("ostreld.service")), ENOENT);
}

struct MisbehavingHelper {
    const char* name;
    // Run by /bin/sh after it has read the whole request; "response" is the file of canned bytes.
    const char* script;
    QByteArray response;
    int status;
    // Lets gtest show a failing case by its name rather than by its bytes.
    friend void PrintTo(const MisbehavingHelper& helper, std::ostream* out) { *out << helper.name; }
};

class OQHelperToolRunnerStatusTest : public OQHelperToolRunnerTest,
                                     public ::testing::WithParamInterface<MisbehavingHelper> { };

TEST_P(OQHelperToolRunnerStatusTest, MapsExitAndResponseToAStatus)
{
    QFile response(folder.filePath(QStringLiteral("response")));
    ASSERT_TRUE(response.open(QIODevice::WriteOnly));
    response.write(GetParam().response);
    response.close();
    const OQHelperToolRunner runner(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("cat >/dev/null; ") + QString::fromLatin1(GetParam().script) });

    EXPECT_EQ(runner.execute(OQHelperMessages::Command::load, QStringLiteral("ostreld.service")), GetParam().status);
}

QByteArray responseWith(plist_t dictionary)
{
    // OQPlist takes over the dictionary so that it is freed after serialization; the XML then gets
    // the length prefix a helper frame carries.
    const OQPlist owned(dictionary);
    return lengthPrefixed(xml(owned.get()));
}

QByteArray answered(int errorNumber)
{
    // release() hands ownership of the response dictionary to responseWith.
    return responseWith(OQHelperMessages::response(errorNumber).release());
}

// Exit codes 1 to 3 map to exitBase plus the code, so exit 3 gives exitBase + 3. Exits 4 and 9 and
// a kill give abnormalExit, and 126 gives userCanceled. With exit 2, even a well-formed answer
// yields exitBase + 2. With exit 0, a missing or truncated response gives EIO, a zero length gives
// EBADMSG, a length one past maximumPayloadSize gives ENOMEM, and an absent or textual ErrorNumber
// gives EBADMSG. Case names become test names, so each must be unique.
INSTANTIATE_TEST_SUITE_P(Helpers, OQHelperToolRunnerStatusTest,
    ::testing::Values(MisbehavingHelper { "success", "cat response", answered(0), 0 },
        MisbehavingHelper { "answeredErrno", "cat response", answered(EPERM), EPERM },
        MisbehavingHelper { "exitOne", "exit 1", {}, OQHelperStatus::exitBase + 1 },
        MisbehavingHelper { "exitThree", "exit 3", {}, OQHelperStatus::exitBase + 3 },
        MisbehavingHelper { "exitFour", "exit 4", {}, OQHelperStatus::abnormalExit },
        MisbehavingHelper { "exitNine", "exit 9", {}, OQHelperStatus::abnormalExit },
        MisbehavingHelper { "killed", "kill -9 $$", {}, OQHelperStatus::abnormalExit },
        MisbehavingHelper { "dismissed", "exit 126", {}, OQHelperStatus::userCanceled },
        MisbehavingHelper { "answerDespiteFailure", "cat response; exit 2", answered(0), OQHelperStatus::exitBase + 2 },
        MisbehavingHelper { "noResponse", "exit 0", {}, EIO },
        MisbehavingHelper { "emptyResponse", "cat response", lengthOnly(0), EBADMSG },
        MisbehavingHelper {
            "oversizedResponse", "cat response", lengthOnly(OQHelperFrame::maximumPayloadSize + 1), ENOMEM },
        MisbehavingHelper { "truncatedResponse", "cat response", answered(0).chopped(10), EIO },
        MisbehavingHelper { "withoutErrorNumber", "cat response", responseWith(plist_new_dict()), EBADMSG },
        MisbehavingHelper { "errorNumberAsText", "cat response",
            responseWith(dictionary({ { "ErrorNumber", "0" } }).release()), EBADMSG }),
    [](const auto& info) { return std::string(info.param.name); });

}
