// The journal that lets the next run undo, or finish, an installation that did not end: its text
// form read back, refused when torn or foreign, and the repair of each state a run can be killed
// in, on real files.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "UpgradeJournal.h"

namespace QRX2 {
namespace {

using test::TempDir;

TEST(UpgradeJournalText, ReadsBackWholeAndRefusesWhatARunCannotHaveWritten) {
    UpgradeJournal journal;
    journal.moves.push_back(
        {"C:\\Max\\Plugins\\Ostrel.dlu", asideName("C:\\Max\\Plugins\\Ostrel.dlu", 7), true});
    journal.written = {"C:\\Max\\Plugins\\Ostrel.dlu", "C:\\Max\\Plugins\\New.dll"};
    journal.folders = {"C:\\Max\\Plugins\\sub"};
    UpgradeJournal read;
    ASSERT_TRUE(UpgradeJournal::parse(journal.text(), &read));
    EXPECT_EQ(read.text(), journal.text());
    ASSERT_EQ(read.moves.size(), 1u);
    EXPECT_TRUE(read.moves[0].wasHidden);
    EXPECT_EQ(read.state, UpgradeJournal::Moving);

    const std::string text = journal.text();
    struct Case {
        const char* name;
        std::string text;
        bool whole;
        size_t moves, written;
    };
    const std::string head = "OstrelBox2011 upgrade journal 1\nstate moving\n";
    const Case cases[] = {
        {"torn before its end", text.substr(0, text.size() - 4), false, 0, 0},
        {"torn in a line", text.substr(0, text.size() - 9), false, 0, 0},
        {"another file", "MZ\x90\n" + text, false, 0, 0},
        {"no state", "OstrelBox2011 upgrade journal 1\nend\n", false, 0, 0},
        {"an unknown line", head + "delete C:\\x\nend\n", false, 0, 0},
        // Entries whose paths no run of ours writes are dropped, the rest is kept.
        {"foreign entries", head + "move 0|C:\\a\\f.dll|C:\\b\\.~OstrelBox2011-aside-1.tmp\n" +
                                "move 0|C:\\a\\f.dll|C:\\a\\renamed.dll\n" +
                                "move 0|..\\f.dll|..\\.~OstrelBox2011-aside-1.tmp\n" +
                                "move 0|C:\\a\\f.dll|C:\\a\\.~OstrelBox2011-aside-2.tmp\n" +
                                "write \\\\server\\share\\f.dll\nwrite C:\\a\\..\\f.dll\n" +
                                "write C:\\a\\g.dll\nend\n",
         true, 1, 1},
    };
    for (const Case& c : cases) {
        UpgradeJournal parsed;
        EXPECT_EQ(UpgradeJournal::parse(c.text, &parsed), c.whole) << c.name;
        EXPECT_EQ(parsed.moves.size(), c.moves) << c.name;
        EXPECT_EQ(parsed.written.size(), c.written) << c.name;
    }

    EXPECT_TRUE(namesAside(".~OstrelBox2011-aside-1.tmp"));
    EXPECT_TRUE(namesAside("sub\\.~ostrelbox2011-ASIDE-x"));
    EXPECT_FALSE(namesAside("sub\\x.~OstrelBox2011-aside-1.tmp"));
    EXPECT_FALSE(namesAside("OstrelBox2011.dlu"));
}

// A previous version (old.dll, shared.dll) and the run that replaces it (shared.dll, new.dll),
// killed at each point: the next run's repair leaves one version whole, never a mix.
TEST(UpgradeJournalRepair, EachKillPointEndsWithOneWholeVersion) {
    enum Point { BeforeMoves, AfterMoves, HalfWritten, Written, Committed, HalfCleaned };
    struct Case {
        const char* name;
        Point point;
        bool newVersion;  // what must be there afterwards
    };
    const Case cases[] = {
        {"journalled, nothing moved", BeforeMoves, false},
        {"moved aside", AfterMoves, false},
        {"half-way through the new files", HalfWritten, false},
        {"every new file written", Written, false},
        {"committed", Committed, true},
        {"half cleaned up", HalfCleaned, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string old = t.file("Plugins\\old.dll"), shared = t.file("Plugins\\shared.dll"),
                          added = t.file("Plugins\\sub\\new.dll");
        t.put("Plugins\\old.dll", "old 1");
        t.put("Plugins\\shared.dll", "shared 1");
        t.put("Plugins\\theirs.dll", "the host's");
        UpgradeJournal journal;
        journal.moves = {{old, asideName(old, 1), false}, {shared, asideName(shared, 2), false}};
        journal.written = {shared, added};
        journal.folders = {t.file("Plugins\\sub")};
        const std::string path = journalPath(t.file(""));
        ASSERT_TRUE(journal.save(path));
        if (c.point >= AfterMoves)
            for (const UpgradeJournal::Move& move : journal.moves)
                std::filesystem::rename(move.original, move.aside);
        if (c.point >= HalfWritten)
            t.put("Plugins\\shared.dll", "shar");
        if (c.point >= Written) {
            t.put("Plugins\\shared.dll", "shared 2");
            t.put("Plugins\\sub\\new.dll", "new 2");
        }
        if (c.point >= Committed) {
            journal.state = UpgradeJournal::Committed;
            ASSERT_TRUE(journal.save(path));
        }
        if (c.point >= HalfCleaned)
            std::filesystem::remove(journal.moves[0].aside);

        std::vector<std::string> report;
        EXPECT_TRUE(repairInterruptedRun(path, &report));
        EXPECT_FALSE(TempDir::exists(path));
        EXPECT_FALSE(report.empty());
        EXPECT_EQ(TempDir::slurp(t.file("Plugins\\theirs.dll")), "the host's");
        for (const UpgradeJournal::Move& move : journal.moves)
            EXPECT_FALSE(TempDir::exists(move.aside)) << move.aside;
        if (c.newVersion) {
            EXPECT_FALSE(TempDir::exists(old));
            EXPECT_EQ(TempDir::slurp(shared), "shared 2");
            EXPECT_EQ(TempDir::slurp(added), "new 2");
        } else {
            EXPECT_EQ(TempDir::slurp(old), "old 1");
            EXPECT_EQ(TempDir::slurp(shared), "shared 1");
            EXPECT_FALSE(TempDir::exists(added));
            EXPECT_FALSE(TempDir::exists(t.file("Plugins\\sub")));
        }
        // Repairing again finds nothing to do.
        EXPECT_TRUE(repairInterruptedRun(path, nullptr));
    }
}

} // namespace
} // namespace QRX2
