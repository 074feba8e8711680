/*
 * Checks, as the superuser, that an OQThreadIdentity held in scope makes the calling thread act
 * with a resolved user's file-system user and group ids, and that the end of the scope restores
 * the thread's own ids. The ids are read back from the kernel's per-thread status file. An account
 * that cannot be resolved is refused with an OQException, and the thread's ids stay as they were.
 */
#include "ostreld/engine/OQThreadIdentity.h"

#include "platform/OQException.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;
// No account has this id here.
constexpr uid_t unknownUser = 3999999;

// The file-system user and group the kernel holds for the calling thread.
std::pair<QString, QString> fileSystemIds()
{
    // The per-thread file is read because the identity under test belongs to the calling thread.
    QFile status(QStringLiteral("/proc/thread-self/status"));
    // An unreadable file yields a pair of empty strings, so every comparison below fails instead
    // of crashing.
    if (!status.open(QIODevice::ReadOnly))
        return {};
    QString uid;
    QString gid;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The Uid: and Gid: lines hold four tab-separated ids: real, effective, saved set and
        // file-system. With the label that makes five fields, and the fifth field is the
        // file-system id.
        const QStringList fields = QString::fromLatin1(line).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        if (fields.size() == 5 && fields[0] == QLatin1String("Uid:"))
            uid = fields[4];
        if (fields.size() == 5 && fields[0] == QLatin1String("Gid:"))
            gid = fields[4];
    }
    return { uid, gid };
}

TEST(OQThreadIdentityTest, ActsAsAKnownUserAndRefusesAnUnknownOne)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser switches identities";
    // Taken before any switch, to compare with the ids after the identity's scope ends and after
    // the refused switch.
    const std::pair<QString, QString> ownIds = fileSystemIds();
    {
        const OQUserCredentials user = OQUserCredentials::ofUser(nobody);
        ASSERT_TRUE(user.isResolved());
        const OQThreadIdentity identity(user);
        EXPECT_EQ(fileSystemIds(), std::make_pair(QString::number(nobody), QString::number(user.gid())));
        EXPECT_FALSE(OQThreadIdentity::actsAsSuperuser());
    }
    // The identity's destructor ran at the end of the block above.
    EXPECT_EQ(fileSystemIds(), ownIds);
    EXPECT_TRUE(OQThreadIdentity::actsAsSuperuser());
    // Without an account there is no group to take: the thread would keep the superuser's.
    EXPECT_FALSE(OQUserCredentials::ofUser(unknownUser).isResolved());
    EXPECT_THROW(OQThreadIdentity identity(OQUserCredentials::ofUser(unknownUser)), OQException);
    EXPECT_EQ(fileSystemIds(), ownIds);
}

} // namespace
