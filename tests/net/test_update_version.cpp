// The version an update descriptor announces and how it compares with the running setup's.

#include <gtest/gtest.h>

#include <string>

#include "UpdateVersion.h"

namespace QRX2 {
namespace {

const int Running[4] = {1, 0, 0, 7};

TEST(UpdateVersion, DescriptorsAreReadAndComparedInOrder) {
    struct Case {
        std::string text;
        bool read;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.0.8\r\nOstrelBox2011 update\r\n", true, true},
        {"1.0.0.7", true, false},
        {"1.1.0.0", true, true},  // the minor number decides before the revision
        {"2.0.0.7", true, true},
        {"1.0.0.6", true, false},
        {"0.9.9.99", true, false},
        {"-1.0.0.8", true, false},
        {"  1. 0.\t0 .8", false, false},  // white space only before a number
        {"  1. 0.\t0.8", true, true},
        {"1.0.0.8x", true, true},
        {"1.0.8", false, false},
        {"1..0.8", false, false},
        {"", false, false},
        {"v1.0.0.8", false, false},
        {"1.0.0.99999999999", false, false},
        {"1.0.0.2147483647", true, true},
        {std::string("1.0.0\0.8", 8), false, false},
        // Only the first 79 bytes count: the revision loses its last digit.
        {std::string(72, ' ') + "1.0.0.18", true, false},
        {std::string(71, ' ') + "1.0.0.18", true, true},
    };
    for (const Case& c : cases) {
        int version[4] = {};
        EXPECT_EQ(parseVersion(c.text.data(), c.text.size(), version) == 0, c.read) << c.text;
        EXPECT_EQ(c.read && isNewerVersion(version, Running), c.newer) << c.text;
    }
}

TEST(UpdateVersion, OlderRunningSetupsSeeNewerOnes) {
    const int older[4] = {1, 0, 5, 7};
    const int later[4] = {1, 1, 0, 8};
    EXPECT_TRUE(isNewerVersion(later, older));
    EXPECT_FALSE(isNewerVersion(older, later));
    EXPECT_FALSE(isNewerVersion(older, older));
}

} // namespace
} // namespace QRX2
