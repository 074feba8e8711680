#include "OQHelperToolTestSupport.h"
#include "helper/OQHelperFrame.h"
#include "helper/OQHelperStatus.h"

#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace OQHelperToolTestSupport;

namespace {

// The helper bound to the recording stand-in, run as the tests run (root in CI), fed raw bytes on its
// standard input; its working folder is where the stand-in records.
class OQHelperToolTest : public ::testing::Test {
protected:
    // exitStatus holds the helper's exit code, which the tests compare with the OQHelperStatus
    // values.
    struct Outcome {
        int exitStatus = -1;
        QByteArray output;
    };

    // The marker and a library path pointing at the test folder are added so the good-request test
    // can check that neither reaches the service manager. Closing the write channel gives the
    // helper end of input, which lets a truncated frame fail instead of waiting for more bytes.
    // EXPECT rather than ASSERT keeps the function returning an outcome even when the helper
    // misbehaves.
    Outcome runHelper(const QByteArray& input)
    {
        QProcess helper;
        helper.setWorkingDirectory(folder.path());
        // Whatever the caller's environment holds must not reach the service manager.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OQ_CALLER_MARKER"), QStringLiteral("from-the-caller"));
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), folder.path());
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral(OQ_RECORDING_HELPER_TOOL), {});
        EXPECT_TRUE(helper.waitForStarted());
        helper.write(input);
        helper.closeWriteChannel();
        EXPECT_TRUE(helper.waitForFinished(60000));
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        return { helper.exitCode(), helper.readAllStandardOutput() };
    }

    // The error number of a whole response on the helper's output; -1 when there is none.
    static int answeredErrorNumber(const QByteArray& output)
    {
        // Reads exactly one frame. Bytes left over after it count as no answer and give -1, just
        // like a frame that cannot be read. The source refuses any read that would run past the
        // end of output.
        qsizetype offset = 0;
        const OQHelperFrame::Source source = [&](void* buffer, std::size_t count) {
            if (std::size_t(output.size() - offset) < count)
                return false;
            std::memcpy(buffer, output.constData() + offset, count);
            offset += qsizetype(count);
            return true;
        };
        OQPlist response;
        if (OQHelperFrame::read(source, response) != OQHelperFrame::Error::none || offset != output.size())
            return -1;
        // A response without an error number also gives -1.
        return OQHelperMessages::errorNumber(response.get()).value_or(-1);
    }

    // gtest builds a fresh fixture for each test, so each test gets its own empty folder and
    // recordings never carry over.
    QTemporaryDir folder;
};

struct GoodRequest {
    const char* command;
    const char* expectedArguments;
    friend void PrintTo(const GoodRequest& request, std::ostream* out) { *out << request.command; }
};

class OQHelperToolGoodRequestTest : public OQHelperToolTest, public ::testing::WithParamInterface<GoodRequest> { };

TEST_P(OQHelperToolGoodRequestTest, RunsTheServiceManagerOnTheUnitWithAFixedEnvironment)
{
    const OQPlist request = dictionary({ { "CommandName", GetParam().command }, { "DaemonPList", "ostreld.service" } });
    const Outcome outcome = runHelper(requestFrame(request.get()));

    EXPECT_EQ(outcome.exitStatus, OQHelperStatus::success);
    EXPECT_EQ(answeredErrorNumber(outcome.output), 0);
    EXPECT_EQ(recordedArguments(folder), QString::fromLatin1(GetParam().expectedArguments));
    const QString environment = recordedEnvironment(folder);
    EXPECT_TRUE(environment.contains(QStringLiteral("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n")))
        << qPrintable(environment);
    EXPECT_FALSE(environment.contains(QStringLiteral("OQ_CALLER_MARKER"))) << qPrintable(environment);
    EXPECT_FALSE(environment.contains(QStringLiteral("LD_LIBRARY_PATH"))) << qPrintable(environment);
}

// load maps to the verb start, and unload maps to stop.
INSTANTIATE_TEST_SUITE_P(Commands, OQHelperToolGoodRequestTest,
    ::testing::Values(
        GoodRequest { "load", "start\nostreld.service\n" }, GoodRequest { "unload", "stop\nostreld.service\n" }));

// A failing service manager is reported in the answer as EIO, while the helper itself still exits
// with success.
TEST_F(OQHelperToolTest, AnswersTheFailureOfTheServiceManager)
{
    makeServiceManagerFail(folder, 5);
    const OQPlist request = dictionary({ { "CommandName", "load" }, { "DaemonPList", "ostreld.service" } });
    const Outcome outcome = runHelper(requestFrame(request.get()));

    EXPECT_EQ(outcome.exitStatus, OQHelperStatus::success);
    EXPECT_EQ(answeredErrorNumber(outcome.output), EIO);
    EXPECT_TRUE(serviceManagerRan(folder));
}

struct RefusedRequest {
    const char* name;
    QByteArray payload;
    int errorNumber;
    friend void PrintTo(const RefusedRequest& request, std::ostream* out) { *out << request.name; }
};

class OQHelperToolRefusalTest : public OQHelperToolTest, public ::testing::WithParamInterface<RefusedRequest> { };

TEST_P(OQHelperToolRefusalTest, AnswersARefusalAndRunsNothing)
{
    const Outcome outcome = runHelper(authorizationForm() + lengthPrefixed(GetParam().payload));

    EXPECT_EQ(outcome.exitStatus, OQHelperStatus::success);
    EXPECT_EQ(answeredErrorNumber(outcome.output), GetParam().errorNumber);
    EXPECT_FALSE(serviceManagerRan(folder));
}

QByteArray requestXml(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    const OQPlist request = dictionary(entries);
    return xml(request.get());
}

// The string-pair builder cannot make a non-string value, so this request is assembled directly
// with an unsigned integer command.
QByteArray commandWithInteger()
{
    OQPlist request(plist_new_dict());
    plist_dict_set_item(request.get(), "CommandName", plist_new_uint(1));
    plist_dict_set_item(request.get(), "DaemonPList", plist_new_string("ostreld.service"));
    return xml(request.get());
}

// A command that is not exactly the lower-case load or unload, is missing, or is not a string
// gives EINVAL. A unit that is not exactly ostreld.service, whether another name, a path, two
// names or none, gives EACCES. The last argument names each case by its name field.
INSTANTIATE_TEST_SUITE_P(Requests, OQHelperToolRefusalTest,
    ::testing::Values(RefusedRequest { "restart",
                          requestXml({ { "CommandName", "restart" }, { "DaemonPList", "ostreld.service" } }), EINVAL },
        RefusedRequest {
            "upperCaseLoad", requestXml({ { "CommandName", "LOAD" }, { "DaemonPList", "ostreld.service" } }), EINVAL },
        RefusedRequest { "noCommand", requestXml({ { "DaemonPList", "ostreld.service" } }), EINVAL },
        RefusedRequest { "integerCommand", commandWithInteger(), EINVAL },
        RefusedRequest {
            "otherUnit", requestXml({ { "CommandName", "load" }, { "DaemonPList", "ssh.service" } }), EACCES },
        RefusedRequest { "unitPath",
            requestXml({ { "CommandName", "load" }, { "DaemonPList", "/etc/systemd/system/ostreld.service" } }),
            EACCES },
        RefusedRequest { "secondUnit",
            requestXml({ { "CommandName", "unload" }, { "DaemonPList", "ostreld.service ssh.service" } }), EACCES },
        RefusedRequest { "noDefinition", requestXml({ { "CommandName", "unload" } }), EACCES }),
    [](const auto& info) { return std::string(info.param.name); });

struct BadFrame {
    const char* name;
    QByteArray input;
    int exitStatus;
    friend void PrintTo(const BadFrame& frame, std::ostream* out) { *out << frame.name; }
};

class OQHelperToolBadFrameTest : public OQHelperToolTest, public ::testing::WithParamInterface<BadFrame> { };

// A frame that cannot be read or accepted gets no answer at all; the exit status alone says which
// kind of failure it was.
TEST_P(OQHelperToolBadFrameTest, ExitsWithoutAnswerAndRunsNothing)
{
    const Outcome outcome = runHelper(GetParam().input);

    EXPECT_EQ(outcome.exitStatus, GetParam().exitStatus);
    EXPECT_TRUE(outcome.output.isEmpty());
    EXPECT_FALSE(serviceManagerRan(folder));
}

QByteArray goodPayload()
{
    return requestXml({ { "CommandName", "load" }, { "DaemonPList", "ostreld.service" } });
}

// Puts depth nested arrays as the value of CommandName; depth 2 gives
// <array><array></array></array>.
QByteArray nestedArrays(int depth)
{
    return QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CommandName</key>")
        + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth)
        + QByteArray("</dict></plist>");
}

// Input that ends inside the authorization form, the length or the payload is unreadable. A
// declared length over maximumPayloadSize is too large even with no payload after it. A payload
// that is read whole but is not a well-formed dictionary is malformed; this includes deep nesting
// and a NUL character reference.
INSTANTIATE_TEST_SUITE_P(Frames, OQHelperToolBadFrameTest,
    ::testing::Values(BadFrame { "nothing", QByteArray(), OQHelperStatus::requestUnreadable },
        BadFrame { "shortAuthorization", QByteArray(20, '\0'), OQHelperStatus::requestUnreadable },
        BadFrame { "shortLength", authorizationForm() + QByteArray(2, '\x10'), OQHelperStatus::requestUnreadable },
        BadFrame { "shortPayload", authorizationForm() + lengthOnly(500) + goodPayload().left(100),
            OQHelperStatus::requestUnreadable },
        BadFrame { "emptyPayload", authorizationForm() + lengthOnly(0), OQHelperStatus::requestMalformed },
        BadFrame { "justOverTheLimit", authorizationForm() + lengthOnly(OQHelperFrame::maximumPayloadSize + 1),
            OQHelperStatus::requestTooLarge },
        BadFrame { "hugeLength", authorizationForm() + lengthOnly(0xffffffffu), OQHelperStatus::requestTooLarge },
        BadFrame { "notAPropertyList", authorizationForm() + lengthPrefixed("load ostreld.service"),
            OQHelperStatus::requestMalformed },
        BadFrame { "arrayOnTop",
            authorizationForm()
                + lengthPrefixed("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>load</string></array>"
                                 "</plist>"),
            OQHelperStatus::requestMalformed },
        BadFrame { "binaryList", authorizationForm() + lengthPrefixed(QByteArray("bplist00\xd0\x08", 10)),
            OQHelperStatus::requestMalformed },
        BadFrame { "nestingWithinTheLimit", authorizationForm() + lengthPrefixed(nestedArrays(60000)),
            OQHelperStatus::requestMalformed },
        BadFrame { "oneContainerTooMany",
            authorizationForm() + lengthPrefixed(nestedArrays(OQHelperFrame::maximumContainers)),
            OQHelperStatus::requestMalformed },
        BadFrame { "nulCharacterReference",
            authorizationForm()
                + lengthPrefixed("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CommandName</key>"
                                 "<string>load</string><key>DaemonPList</key><string>ostreld.service&#0;x</string>"
                                 "</dict></plist>"),
            OQHelperStatus::requestMalformed },
        BadFrame { "truncatedXml", authorizationForm() + lengthPrefixed(goodPayload().left(goodPayload().size() / 2)),
            OQHelperStatus::requestMalformed }),
    [](const auto& info) { return std::string(info.param.name); });

}
