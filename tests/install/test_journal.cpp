// The journal that lets the next run undo, or finish, an installation that did not end: its text
// form read back, refused when torn or foreign, the repair of each state a run can be killed
// in, and the product's folders it is confined to, on real files.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoreFixture.h"
#include "ProductScope.h"
#include "QRX2_Uninstaller.h"
#include "TempDir.h"
#include "UpgradeJournal.h"
#include "qrx2_os.h"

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
        {"a zero byte", head + "write C:\\a\\g.dll" + std::string(1, '\0') + ".txt\nend\n", false,
         0, 0},
        // Entries whose paths no run of ours writes are dropped from the product's folders, the
        // rest is kept.
        {"foreign entries", head + "move 0|C:\\a\\f.dll|C:\\b\\.~OstrelBox2011-aside-1.tmp\n" +
                                "move 0|C:\\a\\f.dll|C:\\a\\renamed.dll\n" +
                                "move 0|..\\f.dll|..\\.~OstrelBox2011-aside-1.tmp\n" +
                                "move 0|C:\\a\\f.dll|C:\\a\\.~OstrelBox2011-aside-2.tmp\n" +
                                "write \\\\server\\share\\f.dll\nwrite C:\\a\\..\\f.dll\n" +
                                "write C:\\a\\g.dll\nend\n",
         true, 1, 1},
    };
    const JournalScope scope{"C:\\Toolbox\\", {"C:\\a\\", "C:\\b\\"}};
    for (const Case& c : cases) {
        UpgradeJournal parsed;
        EXPECT_EQ(UpgradeJournal::parse(c.text, &parsed), c.whole) << c.name;
        scope.confine(&parsed);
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

        const JournalScope scope{t.path(), {}};
        std::vector<std::string> report;
        EXPECT_TRUE(repairInterruptedRun(path, scope, &report));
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
        EXPECT_TRUE(repairInterruptedRun(path, scope, nullptr));
    }
}

// Entries below the toolbox folder and a recorded plug-in folder, and beside them. Records that
// name a drive's root, a share, a path through ".." or a relative one make nothing the
// product's. Case is set aside only where the file system sets it aside.
TEST(JournalScope, HoldsOnlyWhatIsBelowTheProductsFolders) {
    const JournalScope scope{"C:\\Program Files (x86)\\Ostrel\\OstrelBox2011\\",
                             {"C:\\Max\\Plugins\\", "D:\\Sdk", "C:\\", "\\\\server\\share\\",
                              "C:\\Max\\..\\Windows\\", "Relative\\", ""}};
#ifdef _WIN32
    const bool caseAside = true;
#else
    const bool caseAside = false;
#endif
    struct Case {
        const char* path;
        bool file, folder;  // held as a file entry, as a folder entry
    };
    const Case cases[] = {
        {"C:\\Program Files (x86)\\Ostrel\\OstrelBox2011\\Uninstall.info", true, true},
        {"C:\\Program Files (x86)\\Ostrel\\OstrelBox2011\\QRX2_Resources\\a\\b.css", true, true},
        {"C:/Program Files (x86)/Ostrel/OstrelBox2011/Uninstall.info", true, true},
        // A first run makes the toolbox folder and the main folder before its record names them.
        {"C:\\Program Files (x86)\\Ostrel\\OstrelBox2011", false, true},
        {"C:\\Program Files (x86)\\Ostrel\\OstrelBox2011\\", false, true},
        {"C:\\Program Files (x86)\\Ostrel\\", false, true},
        {"C:\\Program Files (x86)\\Ostrel\\x.dll", false, false},
        {"C:\\Program Files (x86)\\Ostrel\\Other", false, false},
        {"C:\\Program Files (x86)", false, false},
        {"C:\\Program Files (x86)\\Ostrel\\OstrelBox2011.dll", false, false},
        {"C:\\Program Files (x86)\\Ostrel\\OstrelBox2011\\..\\x.dll", false, false},
        {"C:\\Program Files (x86)\\Ostrel\\OstrelBox2011\\.\\x.dll", false, false},
        {"C:\\Max\\Plugins\\OstrelBox2011.dlu", true, true},
        {"C:\\Max\\Plugins", false, true},
        {"C:\\Max\\Plugins\\", false, true},
        {"C:\\Max\\Plugins2\\x.dll", false, false},
        {"C:\\Max\\Plugins2", false, false},
        {"C:\\Max\\x.dll", false, false},
        {"C:\\Max", false, false},
        {"D:\\Sdk\\include\\a.h", true, true},
        {"D:\\Sdk\\", false, true},
        {"c:\\max\\PLUGINS\\x.dll", caseAside, caseAside},
        {"c:\\PROGRAM FILES (X86)\\ostrel\\ostrelbox2011\\x.dll", caseAside, caseAside},
        {"C:\\x.dll", false, false},
        {"C:\\", false, false},
        {"\\\\server\\share\\x.dll", false, false},
        {"\\\\?\\C:\\Max\\Plugins\\x.dll", false, false},
        {"C:\\Windows\\x.dll", false, false},
        {"Relative\\x.dll", false, false},
        {"Max\\Plugins\\x.dll", false, false},
        {"C:Max\\Plugins\\x.dll", false, false},
        {"", false, false},
        {"C:\\Max\\Plugins\\a|b.dll", false, false},
        {"C:\\Max\\Plugins\\a\rb.dll", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scope.holdsFile(c.path), c.file) << c.path;
        EXPECT_EQ(scope.holdsFolder(c.path), c.folder) << c.path;
    }
    EXPECT_FALSE(scope.holdsFile("C:\\Max\\Plugins\\" + std::string(32768, 'x')));

    // A move stays in its original's folder, under an aside name of ours.
    const std::string original = "C:\\Max\\Plugins\\OstrelBox2011.dlu";
    EXPECT_TRUE(scope.holdsMove({original, asideName(original, 3), false}));
    EXPECT_TRUE(scope.holdsMove({original, "C:/Max/Plugins/.~ostrelbox2011-ASIDE-3.tmp", false}));
    EXPECT_FALSE(scope.holdsMove({original, "C:\\Max\\.~OstrelBox2011-aside-3.tmp", false}));
    EXPECT_FALSE(
        scope.holdsMove({original, "C:\\Max\\Plugins\\sub\\.~OstrelBox2011-aside-3.tmp", false}));
    EXPECT_FALSE(scope.holdsMove({original, "C:\\Max\\Plugins\\Other.dlu", false}));
    EXPECT_FALSE(scope.holdsMove({"C:\\Max\\x.dll", asideName("C:\\Max\\x.dll", 3), false}));
    EXPECT_FALSE(
        scope.holdsMove({"C:\\Max\\Plugins\\", asideName("C:\\Max\\Plugins\\", 3), false}));
}

std::string replaced(std::string text, const std::string& mark, const std::string& by) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

// A journal that names, beside the entries a run of ours made, files and folders that are not
// the product's: the repair completes the run's entries, leaves everything else where and as it
// is, names each entry it refused, and the journal goes all the same. In the texts "{t}" is the
// scratch folder, "{root}" its drive's root, which a record names as well. Files named in
// `kept` hold "victim".
TEST(UpgradeJournalRepair, LeavesEveryEntryOutsideTheProductsFoldersAlone) {
    struct Case {
        const char* name;
        bool committed;
        std::vector<std::string> entries;  // journal lines besides the run's own
        std::vector<std::string> refused;  // the paths the report names
        std::vector<std::string> kept;     // below {t}; a folder ends in a separator
    };
    const std::string aside = ".~OstrelBox2011-aside-9.tmp";
    const std::vector<Case> cases = {
        {"a file beside the toolbox folder", false, {"write {t}victim.dat"}, {"{t}victim.dat"},
         {"victim.dat"}},
        {"a folder that begins like a recorded one", false,
         {"write {t}Max\\Plugins2\\x.dll", "folder {t}Max\\Plugins2\\sub",
          "folder {t}Max\\Plugins2"},
         {"{t}Max\\Plugins2\\x.dll", "{t}Max\\Plugins2\\sub", "{t}Max\\Plugins2"},
         {"Max\\Plugins2\\x.dll", "Max\\Plugins2\\sub\\"}},
        {"the drive's root", false, {"folder {root}", "write {t}Max\\victim.dat"},
         {"{t}Max\\victim.dat", "{root}"}, {"Max\\victim.dat"}},
        {"'..' components", false,
         {"write {t}Toolbox\\..\\victim.dat", "folder {t}Max\\Plugins\\..\\..\\Empty"},
         {"{t}Toolbox\\..\\victim.dat", "{t}Max\\Plugins\\..\\..\\Empty"},
         {"victim.dat", "Empty\\"}},
        // Run from the scratch folder, where the relative path would lead.
        {"a relative path", false, {"write victim.dat", "folder Empty"}, {"victim.dat", "Empty"},
         {"victim.dat", "Empty\\"}},
        {"a network path", false,
         {"write \\\\server\\share\\victim.dat", "write \\\\?\\{t}victim.dat"},
         {"\\\\server\\share\\victim.dat", "\\\\?\\{t}victim.dat"}, {"victim.dat"}},
        {"a file moved aside outside", true, {"move 0|{t}victim.dll|{t}" + aside},
         {"{t}victim.dll"}, {aside}},
        {"an aside file in another folder", true,
         {"move 0|{t}Max\\Plugins\\x.dll|{t}Max\\" + aside}, {"{t}Max\\" + aside},
         {"Max\\" + aside}},
        {"an aside name not ours", true,
         {"move 0|{t}Max\\Plugins\\x.dll|{t}Max\\Plugins\\victim.dll"},
         {"{t}Max\\Plugins\\victim.dll"}, {"Max\\Plugins\\victim.dll"}},
        {"a file put back outside", false,
         {"move 0|{t}victim.dat|{t}" + aside}, {"{t}victim.dat"}, {aside}},
    };
    const std::string prefix = "journal entry outside the product's folders ignored: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        const std::string root = t.path().substr(0, os::localRootLength(t.path().c_str()));
        auto expand = [&](const std::string& text) {
            return replaced(replaced(text, "{t}", t.path()), "{root}", root);
        };
        for (const std::string& victim : c.kept)
            if (victim.back() == '\\')
                std::filesystem::create_directories(t.file(victim));
            else
                t.put(victim, "victim");
        std::filesystem::create_directories(t.file("Empty"));
        // The run's own entries: a plug-in moved aside and written again, a resource and a
        // folder it made, and a recorded folder that it made and that stayed empty.
        const std::string old = t.file("Max\\Plugins\\old.dll"), oldAside = asideName(old, 1);
        t.put("Max\\Plugins\\old.dll", "new");
        t.put("Max\\Plugins\\" + oldAside.substr(oldAside.find_last_of("\\/") + 1), "old");
        t.put("Toolbox\\QRX2_Resources\\new.css", "new");
        std::filesystem::create_directories(t.file("Max\\Plugins\\sub"));
        std::filesystem::create_directories(t.file("Max\\Made"));
        std::string text = "OstrelBox2011 upgrade journal 1\nstate ";
        text += c.committed ? "committed\n" : "moving\n";
        text += "move 0|" + old + "|" + oldAside + "\n";
        if (!c.committed)
            text += "write " + old + "\nwrite " + t.file("Toolbox\\QRX2_Resources\\new.css") +
                    "\nfolder " + t.file("Max\\Plugins\\sub") + "\nfolder " + t.file("Max\\Made") +
                    "\n";
        for (const std::string& entry : c.entries)
            text += expand(entry) + "\n";
        const std::string path = t.put("Toolbox\\Upgrade.journal", text + "end\n");
        const JournalScope scope{t.file("Toolbox\\"),
                                 {t.file("Max\\Plugins\\"), t.file("Max\\Made"), root}};

        const std::filesystem::path from = std::filesystem::current_path();
        std::filesystem::current_path(t.path());
        std::vector<std::string> report;
        const bool repaired = repairInterruptedRun(path, scope, &report);
        std::filesystem::current_path(from);

        EXPECT_TRUE(repaired);
        EXPECT_FALSE(TempDir::exists(path));
        std::vector<std::string> refused;
        for (const std::string& line : report)
            if (line.compare(0, prefix.size(), prefix) == 0)
                refused.push_back(line.substr(prefix.size()));
        std::vector<std::string> expected;
        for (const std::string& entry : c.refused)
            expected.push_back(expand(entry));
        std::sort(refused.begin(), refused.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(refused, expected);
        for (const std::string& victim : c.kept)
            if (victim.back() == '\\')
                EXPECT_TRUE(std::filesystem::is_directory(t.file(victim))) << victim;
            else
                EXPECT_EQ(TempDir::slurp(t.file(victim)), "victim") << victim;
        EXPECT_TRUE(std::filesystem::is_directory(t.file("Empty")));
        EXPECT_FALSE(TempDir::exists(oldAside));
        EXPECT_EQ(TempDir::slurp(old), c.committed ? "new" : "old");
        EXPECT_EQ(TempDir::exists(t.file("Toolbox\\QRX2_Resources\\new.css")), c.committed);
        EXPECT_EQ(TempDir::exists(t.file("Max\\Plugins\\sub")), c.committed);
        EXPECT_EQ(TempDir::exists(t.file("Max\\Made")), c.committed);
    }
}

#ifdef _WIN32
// The file system sets case aside, and takes either separator: so does the repair.
TEST(UpgradeJournalRepair, FindsTheProductsFoldersInAnyCaseAndWithEitherSeparator) {
    TempDir t;
    std::string upper = t.path();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::replace(upper.begin(), upper.end(), '\\', '/');
    const std::string written = t.put("Max\\Plugins\\new.dll", "new");
    const std::string resource = t.put("Toolbox\\a.css", "new");
    std::filesystem::create_directories(t.file("Max\\Plugins\\sub"));
    const std::string path =
        t.put("Toolbox\\Upgrade.journal",
              "OstrelBox2011 upgrade journal 1\nstate moving\nwrite " + upper +
                  "MAX/PLUGINS/NEW.DLL\nwrite " + upper + "toolbox/A.CSS\nfolder " + upper +
                  "max/plugins/SUB\nend\n");
    std::vector<std::string> report;
    const JournalScope scope{t.file("Toolbox"), {t.file("Max\\Plugins\\")}};
    EXPECT_TRUE(repairInterruptedRun(path, scope, &report));
    EXPECT_FALSE(TempDir::exists(written));
    EXPECT_FALSE(TempDir::exists(resource));
    EXPECT_FALSE(TempDir::exists(t.file("Max\\Plugins\\sub")));
    for (const std::string& line : report)
        EXPECT_EQ(line.find("ignored"), std::string::npos) << line;
}
#endif

class ProductScopeTest : public test::CoreTest {
protected:
    void writeRecord(const std::string& path, const std::vector<std::string>& files) {
        Uninstaller* record = make<Uninstaller>(id_Uninstaller);
        ASSERT_NE(record, nullptr);
        for (const std::string& file : files) {
            record->addFile(file.c_str());
            record->addFolder(file.c_str());
        }
        EXPECT_EQ(record->saveToFile(path.c_str()), Success);
        release(record);
    }
};

// A run ended after it moved the previous record aside and saved its own: the record names the
// new folder, the previous one, which the journal puts back, the old. Both are the product's; a
// record the journal moves anywhere else, or to a name that is not an aside name, is not.
TEST_F(ProductScopeTest, TheRecordAndThePreviousRecordTheJournalPutsBackNameTheFolders) {
    TempDir t;
    const std::string toolbox = t.file("Toolbox\\"), record = toolbox + "Uninstall.info";
    const std::string previous = asideName(record, 1), kept = toolbox + "Kept.info";
    const std::string other = t.file("Other\\Uninstall.info"), otherAside = asideName(other, 2);
    const std::string added = t.put("New\\added.dll", "new"), old = t.put("Old\\old.dll", "new");
    const std::string stray = t.put("Stray\\stray.dll", "victim");
    const std::string foreign = t.put("Foreign\\foreign.dll", "victim");
    const std::string oldAside = t.put("Old\\" + asideName("old.dll", 3), "old");
    std::filesystem::create_directories(t.file("Toolbox"));
    std::filesystem::create_directories(t.file("Other"));
    writeRecord(record, {added, record});
    writeRecord(previous, {old, record});
    writeRecord(kept, {stray});
    writeRecord(otherAside, {foreign});
    const std::string previousBytes = TempDir::slurp(previous);
    UpgradeJournal journal;
    journal.moves = {{old, oldAside, false},
                     {record, previous, false},
                     {record, kept, false},
                     {other, otherAside, false}};
    journal.written = {old, added, stray, foreign, record};
    const std::string path = journalPath(toolbox);
    ASSERT_TRUE(journal.save(path));

    const JournalScope scope = productScope(toolbox);
    EXPECT_TRUE(scope.holdsFile(added));
    EXPECT_TRUE(scope.holdsFile(old));
    EXPECT_TRUE(scope.holdsFolder(t.file("Old")));
    EXPECT_FALSE(scope.holdsFile(stray));
    EXPECT_FALSE(scope.holdsFile(foreign));
    // Without its trailing separator the toolbox folder is the same.
    EXPECT_FALSE(productScope(t.file("Toolbox")).holdsFile(stray));
    EXPECT_TRUE(productScope(t.file("Toolbox")).holdsFile(old));

    std::vector<std::string> report;
    EXPECT_TRUE(repairInterruptedRun(path, scope, &report));
    EXPECT_FALSE(TempDir::exists(added));
    EXPECT_EQ(TempDir::slurp(old), "old");
    EXPECT_FALSE(TempDir::exists(oldAside));
    EXPECT_EQ(TempDir::slurp(record), previousBytes);
    EXPECT_EQ(TempDir::slurp(stray), "victim");
    EXPECT_EQ(TempDir::slurp(foreign), "victim");
    EXPECT_TRUE(TempDir::exists(kept));
    EXPECT_TRUE(TempDir::exists(otherAside));
}

} // namespace
} // namespace QRX2
