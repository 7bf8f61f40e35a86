// The removal record on real files in a scratch folder: its exact byte layout both ways, entries
// kept once without regard to case, damaged records that must load without running away, saves
// that replace the whole file, and the removal of recorded files and of the folders they leave
// empty. Natively the paths are POSIX paths under /tmp; under Wine 'C:\...' paths.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "CoreFixture.h"
#include "QRX2_RecordLists.h"
#include "QRX2_Uninstaller.h"
#include "TempDir.h"

namespace QRX2 {
namespace {

using test::TempDir;
using Paths = std::vector<std::string>;

// A string literal with its embedded zero bytes.
template <size_t N>
std::string raw(const char (&text)[N]) {
    return std::string(text, N - 1);
}

std::string u32(unsigned value) {
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

std::string pathRecord(const std::string& path) {
    size_t size = path.size() + 1;
    return std::string{static_cast<char>(size & 0xFF), static_cast<char>(size >> 8)} + path +
           '\0';
}

// The record file an uninstaller holding these lists should write.
std::string recordBytes(const Paths& files, const Paths& folders) {
    std::string bytes = u32(0) + u32(static_cast<unsigned>(files.size()));
    for (const std::string& f : files)
        bytes += pathRecord(f);
    bytes += u32(static_cast<unsigned>(folders.size()));
    for (const std::string& f : folders)
        bytes += pathRecord(f);
    return bytes;
}

const std::string EmptyRecord = recordBytes({}, {});

class UninstallerTest : public test::CoreTest {
protected:
    void TearDown() override {
        for (Uninstaller*& u : made)
            release(u);
        CoreTest::TearDown();
    }

    Uninstaller* fresh() {
        Uninstaller* u = make<Uninstaller>(id_Uninstaller);
        EXPECT_NE(u, nullptr);
        if (u) {
            u->addReference();
            made.push_back(u);
        }
        return u;
    }

    // What u would leave on disk now.
    std::string saved(Uninstaller* u) {
        std::string path = t.file("saved.info");
        EXPECT_EQ(u->saveToFile(path.c_str()), Success);
        return TempDir::slurp(path);
    }

    TempDir t;
    std::vector<Uninstaller*> made;
};

TEST_F(UninstallerTest, WorkedExampleIsByteExactBothWays) {
    const std::string example = raw("\0\0\0\0" "\x01\0\0\0" "\x05\0" "C:\\a\0" "\0\0\0\0");
    ASSERT_EQ(example.size(), 19u);

    Uninstaller* written = fresh();
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->getElementID(), id_Uninstaller);
    EXPECT_EQ(written->getInterface(interface_IO), nullptr);
    EXPECT_EQ(written->addFile("C:\\a"), Success);
    EXPECT_EQ(saved(written), example);

    Uninstaller* read = fresh();
    EXPECT_EQ(read->loadFromFile(t.put("in.info", example).c_str()), Success);
    EXPECT_EQ(saved(read), example);
}

// The setup reads the lists and what an uninstall left through RecordLists alone.
TEST_F(UninstallerTest, RecordListsAreTheUninstallersOwnLists) {
    Uninstaller* u = fresh();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->getInterface(interface_Void), nullptr);
    EXPECT_EQ(u->getInterface(interface_InstallRun), nullptr);
    auto* lists = getElementInterface<RecordLists>(u, interface_RecordLists);
    ASSERT_NE(lists, nullptr);
    const std::string kept = t.put("kept.dll", "k");
    EXPECT_EQ(u->addFile(kept.c_str()), Success);
    EXPECT_EQ(u->addFolder(kept.c_str()), Success);
    EXPECT_EQ(lists->recordedFiles(), Paths{kept});
    EXPECT_EQ(lists->recordedFolders(), Paths{t.path()});
    lists->keepFiles({kept});
    EXPECT_EQ(u->uninstall(), Success);
    EXPECT_EQ(lists->deletedFileCount(), 0);
    EXPECT_TRUE(lists->leftFiles().empty());
    EXPECT_TRUE(TempDir::exists(kept));
}

TEST_F(UninstallerTest, EntriesAreKeptOnceWithoutRegardToCase) {
    Uninstaller* u = fresh();
    EXPECT_EQ(u->addFile("C:\\Tools\\Plug.DLL"), Success);
    EXPECT_EQ(u->addFile("c:\\tools\\plug.dll"), Success);  // present: nothing added
    EXPECT_EQ(u->addFile("C:\\Tools\\Plug.dll.bak"), Success);
    EXPECT_EQ(u->addFolder("C:\\a\\b\\c.txt"), Success);
    EXPECT_EQ(u->addFolder("C:\\A\\B\\d.txt"), Success);
    EXPECT_EQ(u->addFolder("C:\\a\\b\\e\\f.txt"), Success);
    EXPECT_EQ(u->addFolder("bare.txt"), Success);  // no folder part to record
    EXPECT_EQ(u->addFile(nullptr), Failed);
    EXPECT_EQ(u->addFolder(nullptr), Failed);
    EXPECT_EQ(u->addFile(""), Failed);
    // A path the record's 16-bit length cannot carry is refused rather than saved damaged.
    EXPECT_EQ(u->addFile(std::string(0xFFFF, 'x').c_str()), Failed);
    EXPECT_EQ(u->addFile(std::string(0xFFFE, 'y').c_str()), Success);

    EXPECT_EQ(saved(u), recordBytes({"C:\\Tools\\Plug.DLL", "C:\\Tools\\Plug.dll.bak",
                                     std::string(0xFFFE, 'y')},
                                    {"C:\\a\\b\\", "C:\\a\\b\\e\\"}));
}

TEST_F(UninstallerTest, SavedRecordLoadsBackInOrderAndReplacesTheLists) {
    Uninstaller* u = fresh();
    const Paths files = {"C:\\Program Files\\Host\\Plugins\\x.dlu", "C:\\Toolbox\\res\\a.css",
                         "C:\\Toolbox\\Uninstall.info"};
    for (const std::string& f : files) {
        u->addFile(f.c_str());
        u->addFolder(f.c_str());
    }
    const std::string expected = recordBytes(
        files, {"C:\\Program Files\\Host\\Plugins\\", "C:\\Toolbox\\res\\", "C:\\Toolbox\\"});
    std::string path = t.file("Uninstall.info");
    ASSERT_EQ(u->saveToFile(path.c_str()), Success);
    EXPECT_EQ(TempDir::slurp(path), expected);

    // Whatever the loader held before is gone; loaded entries are not re-checked for duplicates.
    Uninstaller* v = fresh();
    v->addFile("C:\\old.dll");
    v->addFolder("C:\\old\\x");
    EXPECT_EQ(v->loadFromFile(path.c_str()), Success);
    EXPECT_EQ(saved(v), expected);
    EXPECT_EQ(v->addFile("c:\\toolbox\\UNINSTALL.INFO"), Success);
    EXPECT_EQ(saved(v), expected);
}

TEST_F(UninstallerTest, EachSaveReplacesTheWholeFile) {
    std::string path = t.file("Uninstall.info");
    Uninstaller* u = fresh();
    const Paths files = {"C:\\one\\long-name-of-a-file.dll", "C:\\two\\another.dll"};
    Paths sofar;
    for (const std::string& f : files) {
        u->addFile(f.c_str());
        sofar.push_back(f);
        ASSERT_EQ(u->saveToFile(path.c_str()), Success);
        EXPECT_EQ(TempDir::slurp(path), recordBytes(sofar, {}));
    }
    // A shorter record leaves nothing of the longer one behind it.
    u->uninstall();
    u->addFile("C:\\x");
    ASSERT_EQ(u->saveToFile(path.c_str()), Success);
    EXPECT_EQ(TempDir::slurp(path), recordBytes({"C:\\x"}, {}));

    // No folder to write into: no file, nothing else touched.
    std::string nowhere = t.file("missing\\Uninstall.info");
    EXPECT_EQ(u->saveToFile(nowhere.c_str()), Failed);
    EXPECT_FALSE(TempDir::exists(nowhere));
    EXPECT_EQ(u->saveToFile(nullptr), Failed);
}

TEST_F(UninstallerTest, MissingOrForeignRecordsLeaveTheListsAlone) {
    const std::string before = recordBytes({"C:\\kept.dll"}, {"C:\\kept\\"});
    struct Case {
        const char* name;
        const std::string* bytes;  // null: no file at all
    };
    const std::string versionOne = u32(1) + u32(0) + u32(0);
    const std::string versionMax = u32(0x7FFFFFFF);
    const std::string oneByte = raw("\x01");  // the rest of the version reads as 0: version 1
    const Case cases[] = {{"missing", nullptr},
                          {"version 1", &versionOne},
                          {"largest version", &versionMax},
                          {"partial version word", &oneByte}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Uninstaller* u = fresh();
        u->addFile("C:\\kept.dll");
        u->addFolder("C:\\kept\\k.dll");
        std::string path = c.bytes ? t.put("foreign.info", *c.bytes) : t.file("none.info");
        EXPECT_EQ(u->loadFromFile(path.c_str()), Failed);
        EXPECT_EQ(saved(u), before);
        if (!c.bytes) {
            EXPECT_FALSE(TempDir::exists(path));  // reading never creates the record
        }
    }
}

TEST_F(UninstallerTest, DamagedRecordsLoadWhatTheDataHolds) {
    const std::string entry = pathRecord("C:\\a.dll");
    const std::string folder = pathRecord("C:\\f\\");
    struct Case {
        const char* name;
        std::string bytes;
        std::string loaded;  // the record as saved after loading
    };
    const Case cases[] = {
        {"empty file", "", EmptyRecord},
        {"version only", u32(0), EmptyRecord},
        {"negative version", u32(0xFFFFFFFF) + u32(1) + entry + u32(0),
         recordBytes({"C:\\a.dll"}, {})},
        {"huge file count", u32(0) + u32(0xFFFFFFFF) + entry, recordBytes({"C:\\a.dll"}, {})},
        {"count beyond the entries", u32(0) + u32(3) + entry + entry,
         recordBytes({"C:\\a.dll", "C:\\a.dll"}, {})},
        {"huge folder count", u32(0) + u32(1) + entry + u32(0x7FFFFFFF) + folder,
         recordBytes({"C:\\a.dll"}, {"C:\\f\\"})},
        {"folder count cut short", u32(0) + u32(1) + entry + raw("\x05\0"),
         recordBytes({"C:\\a.dll"}, {})},
        // A path cut off mid-text is dropped: its beginning may name some other file. The bytes
        // after it are its text, even when they would read as a folder count and a folder.
        {"truncated path",
         u32(0) + u32(2) + entry + raw("\x20\0") + u32(1) + pathRecord("C:\\x\\"),
         recordBytes({"C:\\a.dll"}, {})},
        {"truncated folder", u32(0) + u32(0) + u32(1) + raw("\xFF\xFF") + "C:\\f\\",
         EmptyRecord},
        // A path without text names nothing that could be removed.
        {"path without text", u32(0) + u32(2) + raw("\0\0") + entry + u32(0),
         recordBytes({"C:\\a.dll"}, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Uninstaller* u = fresh();
        u->addFile("C:\\old.dll");
        EXPECT_EQ(u->loadFromFile(t.put("damaged.info", c.bytes).c_str()), Success);
        EXPECT_EQ(saved(u), c.loaded);
    }
}

// A record is outside input: whoever could write it could have any file deleted. Only fully
// qualified local paths stay; the rest is dropped as the record is loaded.
TEST_F(UninstallerTest, EntriesThatAreNotFullyQualifiedLocalPathsAreDropped) {
    const Paths kept = {"C:\\Program Files\\Host\\x.dlu", "d:/tools/y.dll", "C:\\a..b\\.hidden",
                        "C:\\"};
    const Paths dropped = {"plugins\\OstrelCore.dll", "OstrelCore.dll", "C:OstrelCore.dll",
                           "\\\\server\\share\\x.dll", "//server/share/x.dll",
                           "\\\\?\\C:\\x.dll", "\\\\.\\C:\\x.dll", "C:\\a\\..\\b.dll",
                           "C:\\a\\.\\b.dll", "C:\\a\\..", "C:/a/../../b.dll", "..\\x.dll"};
    Paths mixed;
    for (size_t i = 0; i < dropped.size(); ++i) {
        mixed.push_back(dropped[i]);
        if (i < kept.size())
            mixed.push_back(kept[i]);
    }
    Uninstaller* u = fresh();
    std::string path = t.put("mixed.info", recordBytes(mixed, {"C:\\f\\", "..\\f\\", "f\\",
                                                               "\\\\srv\\s\\f\\"}));
    EXPECT_EQ(u->loadFromFile(path.c_str()), Success);
    EXPECT_EQ(saved(u), recordBytes(kept, {"C:\\f\\"}));
}

class UninstallRunTest : public UninstallerTest {
protected:
    // Records like an installation run (file, then its folder), saves and reloads the record in
    // a new uninstaller as the next run does, and removes everything in it.
    void recordAndUninstall(const Paths& files, const Paths& folders) {
        Uninstaller* run = fresh();
        for (const std::string& f : files)
            EXPECT_EQ(run->addFile(t.file(f).c_str()), Success);
        for (const std::string& f : folders)
            EXPECT_EQ(run->addFolder(t.file(f).c_str()), Success);
        std::string record = t.file("Uninstall.info");
        ASSERT_EQ(run->saveToFile(record.c_str()), Success);

        Uninstaller* next = fresh();
        ASSERT_EQ(next->loadFromFile(record.c_str()), Success);
        EXPECT_EQ(next->uninstall(), Success);
        EXPECT_EQ(saved(next), EmptyRecord);
    }

    bool has(const std::string& relative) { return TempDir::exists(t.file(relative)); }
};

TEST_F(UninstallRunTest, FilesGoAndFoldersGoOnceEmpty) {
    t.put("A\\a.dll", "a");
    t.put("A\\B\\b.dll", "b");
    t.put("Host\\Plugins\\ours.dlu", "o");
    t.put("Host\\Plugins\\theirs.dlu", "t");  // not ours: the folder must stay
    t.put("other.txt", "x");
    // A file that is already gone comes first and must not stop the rest.
    recordAndUninstall({"gone\\never.dll", "A\\a.dll", "A\\B\\b.dll", "Host\\Plugins\\ours.dlu"},
                       {"A\\B\\b.dll", "A\\a.dll", "Host\\Plugins\\ours.dlu", "gone\\never.dll"});
    EXPECT_FALSE(has("A"));
    EXPECT_FALSE(has("Host\\Plugins\\ours.dlu"));
    EXPECT_TRUE(has("Host\\Plugins\\theirs.dlu"));
    EXPECT_TRUE(has("other.txt"));
}

TEST_F(UninstallRunTest, NestedFoldersInEitherOrder) {
    struct Case {
        const char* name;
        Paths files;    // recorded with their folders, in this order
        Paths removed;  // folders that must be gone afterwards
        Paths kept;     // folders that must still be there
    };
    const Case cases[] = {
        {"parent first", {"A\\a", "A\\B\\b"}, {"A\\B", "A"}, {}},
        {"child first", {"A\\B\\b", "A\\a"}, {"A\\B", "A"}, {}},
        // The backward pass takes C, the forward pass B; A's forward turn came before B left,
        // so only A's removal is not promised.
        {"parent, grandchild, child", {"A\\a", "A\\B\\C\\c", "A\\B\\b"}, {"A\\B\\C", "A\\B"}, {}},
        {"grandchild, child, parent", {"A\\B\\C\\c", "A\\B\\b", "A\\a"}, {"A\\B\\C", "A\\B", "A"}, {}},
        // Folders that were never recorded stay, even when they end up empty.
        {"deepest only", {"A\\B\\C\\c"}, {"A\\B\\C"}, {"A\\B", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& f : c.files)
            t.put(f, "x");
        recordAndUninstall(c.files, c.files);
        for (const std::string& f : c.files)
            EXPECT_FALSE(has(f)) << f;
        for (const std::string& f : c.removed)
            EXPECT_FALSE(has(f)) << f;
        for (const std::string& f : c.kept)
            EXPECT_TRUE(has(f)) << f;
        std::error_code ec;
        std::filesystem::remove_all(t.file("A"), ec);
    }
}

// Resolved against the current folder, a relative entry would delete whatever file of that name
// the next run finds there.
TEST_F(UninstallRunTest, ARelativeEntryDeletesNothingInTheCurrentFolder) {
    t.put("work\\plugins\\OstrelCore.dll", "someone else's");
    std::string record = t.put("Uninstall.info", recordBytes({"plugins" + std::string(1, test::SEP) +
                                                                  "OstrelCore.dll"},
                                                             {"plugins" + std::string(1, test::SEP)}));
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(t.file("work"));
    Uninstaller* u = fresh();
    EXPECT_EQ(u->loadFromFile(record.c_str()), Success);
    EXPECT_EQ(u->uninstall(), Success);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(has("work\\plugins\\OstrelCore.dll"));
}

TEST_F(UninstallRunTest, WithoutARecordNothingIsRemoved) {
    t.put("A\\a.dll", "a");
    Uninstaller* u = fresh();
    EXPECT_EQ(u->loadFromFile(t.file("Uninstall.info").c_str()), Failed);
    EXPECT_EQ(u->uninstall(), Success);
    EXPECT_TRUE(has("A\\a.dll"));
    EXPECT_EQ(saved(u), EmptyRecord);
}

} // namespace
} // namespace QRX2
