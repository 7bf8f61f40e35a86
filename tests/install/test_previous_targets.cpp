// The file that keeps an installation's targets for the next run: what the writer writes reads
// back the same, and anything else, however little it differs, counts as damaged and offers no
// target at all.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PreviousTargets.h"

namespace QRX2 {
namespace {

// The header carries its own CR LF, so a case can append target lines to it directly, and the
// header alone is already a complete file that holds no targets.
const std::string Head = "OstrelBox2011 targets 1\r\n";

// The list starts with a leftover entry for target 7. An empty result therefore shows that the
// parser cleared what the caller passed in, not merely that it added nothing. The parser's verdict
// goes to `read`, because an empty list alone can mean either a damaged file or one without
// targets.
std::vector<PreviousTarget> parsed(const std::string& text, bool* read) {
    std::vector<PreviousTarget> targets = {{7, "C:\\left over\\"}};
    *read = parsePreviousTargets(text.data(), text.size(), &targets);
    return targets;
}

TEST(PreviousTargetsFile, WhatIsWrittenReadsBackInAscendingOrder) {
    // The drive prefix has 3 characters, the name 255 and the final backslash 1, so the path has
    // 259, the greatest length expected to be accepted. The other test uses one more x, reaches
    // 260 and expects a refusal.
    const std::string longest = "D:\\" + std::string(255, 'x') + "\\";
    ASSERT_EQ(longest.size(), 259u);
    // The entries are out of order on purpose. Targets 2 and 10 also tell numeric order from text
    // order, which would put "10" before "2". The forward slashes and the bytes above 0x7F must
    // come back unchanged.
    const std::vector<PreviousTarget> written = {
        {19, "C:\\Program Files (x86)\\Ostrel\\SDK\\"},
        {2, "C:\\Max2008\\Plugins\\"},
        {10, "e:/Autodesk/3ds Max 2011/Plugins/"},
        {4, "C:\\Programme\\3ds Max 2010 \xC4\xD6\\Plugins\\"},
        {5, longest},
    };
    std::string text;
    ASSERT_TRUE(previousTargetsText(written, &text));
    EXPECT_EQ(text, Head + "2\tC:\\Max2008\\Plugins\\\r\n"
                           "4\tC:\\Programme\\3ds Max 2010 \xC4\xD6\\Plugins\\\r\n"
                           "5\t" + longest + "\r\n"
                           "10\te:/Autodesk/3ds Max 2011/Plugins/\r\n"
                           "19\tC:\\Program Files (x86)\\Ostrel\\SDK\\\r\n");
    bool read = false;
    const std::vector<PreviousTarget> back = parsed(text, &read);
    ASSERT_TRUE(read);
    ASSERT_EQ(back.size(), written.size());
    const int order[] = {2, 4, 5, 10, 19};
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].target, order[i]);
        // The input is not sorted, so a folder is looked up by its target number; comparing by
        // index would pair 2 with 19.
        for (const PreviousTarget& entry : written) {
            if (entry.target == back[i].target) {
                EXPECT_EQ(back[i].folder, entry.folder) << entry.target;
            }
        }
    }

    // No target installed is a file of its own, not a damaged one.
    ASSERT_TRUE(previousTargetsText({}, &text));
    EXPECT_EQ(text, Head);
    EXPECT_TRUE(parsed(text, &read).empty());
    EXPECT_TRUE(read);

    // What the reader would refuse is never written: the file would lose every target.
    for (const std::vector<PreviousTarget>& refused :
         std::vector<std::vector<PreviousTarget>>{{{0, "C:\\a\\"}},
                                                  {{20, "C:\\a\\"}},
                                                  {{3, "C:\\a\\"}, {3, "C:\\b\\"}},
                                                  {{3, "C:\\a\\"}, {4, "\\\\fs\\max\\"}}}) {
        // A marker text shows that a refused list leaves the output as it was. Targets 0 and 20
        // lie just outside the range 1 to 19, and in the last list the network folder alone makes
        // the writer refuse the valid target 3 as well.
        text = "unchanged";
        EXPECT_FALSE(previousTargetsText(refused, &text)) << refused.back().folder;
        EXPECT_EQ(text, "unchanged");
    }
}

TEST(PreviousTargetsFile, AnythingElseIsDamagedAndOffersNoTarget) {
    // This line is valid after the right header, so in the rows that use it the refusal must come
    // from what surrounds it.
    const std::string good = "3\tC:\\Max2009\\Plugins\\\r\n";
    const std::string longest = "D:\\" + std::string(256, 'x') + "\\";
    struct Case {
        const char* what;
        std::string text;
    };
    // The NUL row gives its length, 12, because a string built from the bare literal would end at
    // the zero byte. In the last row target 2 lacks its final backslash, and the valid line for
    // target 3 after it must not be offered either.
    const Case cases[] = {
        {"empty", ""},
        {"no header", good},
        {"another header", "OstrelBox2011 targets 2\r\n" + good},
        {"the header in other case", "ostrelbox2011 targets 1\r\n" + good},
        {"a blank after the header", "OstrelBox2011 targets 1 \r\n" + good},
        {"LF line ends", "OstrelBox2011 targets 1\n3\tC:\\Max2009\\Plugins\\\n"},
        {"the last line cut off", Head + "3\tC:\\Max2009\\Plugins\\"},
        {"a CR alone", Head + "3\tC:\\Max2009\\Plug\rins\\\r\n"},
        {"a blank line", Head + "\r\n" + good},
        {"target 0", Head + "0\tC:\\a\\\r\n"},
        {"target 20", Head + "20\tC:\\a\\\r\n"},
        {"a leading zero", Head + "03\tC:\\a\\\r\n"},
        {"a sign", Head + "+3\tC:\\a\\\r\n"},
        {"a blank for the tab", Head + "3 C:\\a\\\r\n"},
        {"no folder", Head + "3\t\r\n"},
        {"two tabs", Head + "3\t\tC:\\a\\\r\n"},
        {"a target twice", Head + good + good},
        {"descending", Head + "4\tC:\\a\\\r\n" + good},
        {"relative", Head + "3\tMax2009\\Plugins\\\r\n"},
        {"drive-relative", Head + "3\tC:Max2009\\Plugins\\\r\n"},
        {"a network folder", Head + "3\t\\\\fs\\max\\Plugins\\\r\n"},
        {"a device path", Head + "3\t\\\\?\\C:\\Max\\\r\n"},
        {"a root of its own", Head + "3\t\\Max\\Plugins\\\r\n"},
        {"dot-dot", Head + "3\tC:\\Max\\..\\Windows\\\r\n"},
        {"dot", Head + "3\tC:\\Max\\.\\Plugins\\\r\n"},
        {"no final separator", Head + "3\tC:\\Max2009\\Plugins\r\n"},
        {"an empty component", Head + "3\tC:\\Max2009\\\\Plugins\\\r\n"},
        {"a wildcard", Head + "3\tC:\\Max*\\Plugins\\\r\n"},
        {"a quote", Head + "3\tC:\\\"Max\"\\\r\n"},
        {"a stream name", Head + "3\tC:\\Max\\Plugins:x\\\r\n"},
        {"a NUL", Head + std::string("3\tC:\\Max\0\\\r\n", 12)},
        {"a control character", Head + "3\tC:\\Max\x1b\\\r\n"},
        {"a folder of 260 characters", Head + "3\t" + longest + "\r\n"},
        {"more than the most a file holds", Head + good + std::string(8192, '#')},
        {"a sound line after a damaged one", Head + "2\tC:\\a\r\n" + good},
    };
    for (const Case& c : cases) {
        bool read = true;
        EXPECT_TRUE(parsed(c.text, &read).empty()) << c.what;
        EXPECT_FALSE(read) << c.what;
        // The second call passes the optional last argument: a refusal must also give a reason in
        // words.
        std::string why;
        std::vector<PreviousTarget> targets;
        EXPECT_FALSE(parsePreviousTargets(c.text.data(), c.text.size(), &targets, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    std::vector<PreviousTarget> targets;
    // A null pointer with size 0 must be refused like the empty text, here without asking for a
    // reason.
    EXPECT_FALSE(parsePreviousTargets(nullptr, 0, &targets));
}

} // namespace
} // namespace QRX2
