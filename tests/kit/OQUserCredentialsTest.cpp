#include "kit/core/OQUserCredentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

// The one rule both the client's tally and the service's scan apply to what they may take.
TEST(OQUserCredentialsTest, onlyTheFirstClassThatAppliesDecides)
{
    struct Case {
        const char* label;
        mode_t mode;
        bool read;
        bool execute;
    };
    const uid_t me = 1000;
    const gid_t myGroup = 100;
    const OQUserCredentials credentials(me, myGroup, { 200 });
    // Owned by me, in my group.
    const Case mine[] = {
        { "owner bits grant", S_IFDIR | 0500, true, true },
        { "owner bits refuse although group and others grant", S_IFDIR | 0077, false, false },
        { "read without search", S_IFDIR | 0444, true, false },
    };
    for (const Case& testCase : mine) {
        SCOPED_TRACE(testCase.label);
        EXPECT_EQ(credentials.mayRead(testCase.mode, me, myGroup), testCase.read);
        EXPECT_EQ(credentials.maySearch(testCase.mode, me, myGroup), testCase.execute);
    }
    // Another owner: group bits for my groups, other bits otherwise.
    EXPECT_FALSE(credentials.mayRead(S_IFREG | 0604, 1, 200));
    EXPECT_TRUE(credentials.mayRead(S_IFREG | 0640, 1, 200));
    EXPECT_TRUE(credentials.mayRead(S_IFREG | 0604, 1, 300));
    EXPECT_FALSE(credentials.maySearch(S_IFDIR | 0760, 1, 300));
    // The super-user reads all and searches every folder.
    const OQUserCredentials root(0, 0);
    EXPECT_TRUE(root.mayRead(S_IFREG | 0000, 1, 1));
    EXPECT_TRUE(root.maySearch(S_IFDIR | 0000, 1, 1));
}
