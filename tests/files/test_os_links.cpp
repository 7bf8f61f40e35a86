// The os layer's refusal of links, on both backends: natively with the links POSIX makes, under
// Wine with Unix links that another user makes from the Linux side, which Windows programs there
// follow as junctions and symbolic links (LinuxSide.h). Where the backends cannot do the same,
// the test says what each promises.

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "LinuxSide.h"
#include "TempDir.h"
#include "qrx2_os.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#endif

using namespace QRX2;
using QRX2::test::LinuxSide;
using QRX2::test::TempDir;

namespace {

#ifdef _WIN32
const char Separator = '\\';
#else
const char Separator = '/';
#endif

// Refusal for one scope, so that a failed assertion leaves no refusal behind for the next test.
struct Refusing {
    Refusing() { os::refuseLinks(true); }
    ~Refusing() { os::refuseLinks(false); }
    Refusing(const Refusing&) = delete;
    Refusing& operator=(const Refusing&) = delete;
};

bool writeThrough(const std::string& path, const char* bytes) {
    os::FileHandle f = os::fileOpen(path.c_str(), os::fa_Write, os::fh_Random);
    unsigned int done = 0;
    const bool written = f && os::fileWrite(f, bytes, static_cast<unsigned int>(std::strlen(bytes)), &done);
    return os::fileClose(f) && written;
}

class OsLinks : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LinuxSide::available())
            GTEST_SKIP() << "no Linux side here to make links from";
        char base[4096];
        ASSERT_TRUE(os::resolveFolder(t.path().c_str(), base, sizeof base));
        root = base;
    }

public:
    // A path below the scratch folder as the system names it; `relative` uses '\\'.
    std::string at(const std::string& relative) const {
        std::string path = root + Separator + relative;
        for (char& c : path)
            if (c == '\\' || c == '/')
                c = Separator;
        return path;
    }

protected:
    std::string put(const std::string& relative, const std::string& bytes) const {
        t.put(relative, bytes);
        return at(relative);
    }
    void link(const std::string& target, const std::string& name) {
        ASSERT_TRUE(linux.symlink(at(target), at(name))) << name;
    }

    TempDir t;
    LinuxSide linux;  // after the scratch folder: its links go first
    std::string root;
};

} // namespace

// While links are refused, nothing that changes the file system acts through a link: not in a
// folder of the path, not at the path itself.
TEST_F(OsLinks, RefusedWritesAndDeletesLeaveWhatIsBehindALinkAlone) {
    put("theirs\\a.dll", "theirs");
    put("mine\\b.dll", "mine");
    put("REAL\\x.dll", "theirs");
    link("theirs", "linked");
    link("theirs\\a.dll", "mine\\a.dll");
    // Named as its target but for case: the comparison of names must not take it for the folder.
    link("REAL", "real");
    EXPECT_TRUE(os::pathHasLink(at("linked\\a.dll").c_str()));
    EXPECT_TRUE(os::pathHasLink(at("mine\\a.dll").c_str()));
    EXPECT_TRUE(os::pathHasLink(at("real\\x.dll").c_str()));
    EXPECT_FALSE(os::pathHasLink(at("mine\\b.dll").c_str()));
    EXPECT_FALSE(os::pathHasLink(at("mine\\missing\\x").c_str()));

    struct Case {
        const char* what;
        bool (*call)(const OsLinks& test);
        bool link;  // refused for a link, not for the form of the path
    };
    const Case refused[] = {
        {"delete through a linked folder", [](const OsLinks& s) { return os::deleteFile(s.at("linked\\a.dll").c_str()); }, true},
        {"delete a file link", [](const OsLinks& s) { return os::deleteFile(s.at("mine\\a.dll").c_str()); }, true},
        {"write through a linked folder", [](const OsLinks& s) { return writeThrough(s.at("linked\\a.dll"), "mine"); }, true},
        {"write through a folder link named as its target but for case", [](const OsLinks& s) { return writeThrough(s.at("real\\x.dll"), "mine"); }, true},
        {"empty through a file link", [](const OsLinks& s) {
             os::FileHandle f = os::fileCreateEmpty(s.at("mine\\a.dll").c_str());
             return os::fileClose(f); }, true},
        {"create below a linked folder", [](const OsLinks& s) { return os::createFolder(s.at("linked\\new").c_str()); }, true},
        {"remove a linked folder", [](const OsLinks& s) { return os::removeFolder(s.at("linked").c_str()); }, true},
        {"rename out of a linked folder", [](const OsLinks& s) { return os::renameFile(s.at("linked\\a.dll").c_str(), s.at("mine\\c.dll").c_str()); }, true},
        {"replace through a linked folder", [](const OsLinks& s) { return os::replaceFile(s.at("mine\\b.dll").c_str(), s.at("linked\\a.dll").c_str()); }, true},
        {"a relative path", [](const OsLinks&) { return os::createFolder("relative-folder"); }, false},
    };
    {
        Refusing refusing;
        for (const Case& c : refused) {
            EXPECT_FALSE(c.call(*this)) << c.what;
            EXPECT_EQ(os::lastFailureWasLink(), c.link) << c.what;
        }
        // Reading is not affected, and a plain path still works.
        os::FileHandle read = os::fileOpen(at("linked\\a.dll").c_str(), os::fa_Read, os::fh_Random);
        EXPECT_NE(read, nullptr);
        os::fileClose(read);
        EXPECT_TRUE(os::createFolder(at("mine\\sub").c_str()));
        EXPECT_TRUE(os::removeFolder(at("mine\\sub").c_str()));
        EXPECT_TRUE(os::deleteFile(at("mine\\b.dll").c_str()));
        EXPECT_FALSE(os::deleteFile(at("mine\\b.dll").c_str()));
        EXPECT_FALSE(os::lastFailureWasLink());
    }

    EXPECT_EQ(TempDir::slurp(at("theirs\\a.dll")), "theirs");
    EXPECT_EQ(TempDir::slurp(at("REAL\\x.dll")), "theirs");
    EXPECT_FALSE(TempDir::exists(at("theirs\\new")));
    EXPECT_FALSE(TempDir::exists(at("mine\\c.dll")));
    // Refusal over, links are followed as before.
    EXPECT_TRUE(os::createFolder(at("linked\\new").c_str()));
    EXPECT_TRUE(TempDir::exists(at("theirs\\new")));
}

// A second name of someone else's file is no link that a walk can see: the file is the same
// file under either name. What is written through one name changes it under every name, so a
// file with more than one name is never written to, emptied or marked while links are refused.
// Its other name may be anywhere, also where this process would never write.
TEST_F(OsLinks, AFileWithAnotherNameIsNeverChangedWhileLinksAreRefused) {
    const std::string victim = put("theirs\\secret.txt", "theirs");
    const std::string name = at("mine\\log.txt");
    t.put("mine\\plain.txt", "mine");
    ASSERT_TRUE(LinuxSide::hardLink(victim, name));

    struct Case {
        const char* what;
        bool (*call)(const std::string& path);
    };
    const Case refused[] = {
        {"write", [](const std::string& p) { return writeThrough(p, "mine"); }},
        {"read and write", [](const std::string& p) {
             os::FileHandle f = os::fileOpen(p.c_str(), os::fa_Read | os::fa_Write, os::fh_Random);
             return os::fileClose(f); }},
        {"empty", [](const std::string& p) { return os::fileClose(os::fileCreateEmpty(p.c_str())); }},
        {"hide", [](const std::string& p) { return os::setHidden(p.c_str(), true, nullptr); }},
    };
    {
        Refusing refusing;
        for (const Case& c : refused) {
            EXPECT_FALSE(c.call(name)) << c.what;
            EXPECT_TRUE(os::lastFailureWasLink()) << c.what;
#ifdef _WIN32
            EXPECT_EQ(GetLastError(), os::LinkRefusedError) << c.what;
#endif
            // The one-name file beside it is written as ever.
            EXPECT_TRUE(c.call(at("mine\\plain.txt"))) << c.what;
        }
        // Reading it is not affected.
        os::FileHandle read = os::fileOpen(name.c_str(), os::fa_Read, os::fh_Random);
        EXPECT_NE(read, nullptr);
        os::fileClose(read);
    }
    EXPECT_EQ(TempDir::slurp(victim), "theirs");
    EXPECT_EQ(TempDir::slurp(name), "theirs");
    os::FindData data;
    os::FindHandle find = os::findFirst(victim.c_str(), &data);
    ASSERT_NE(find, nullptr);
    EXPECT_FALSE(data.isHidden);
    os::findClose(find);
}

#ifdef _WIN32
// A folder named in its short (8.3) form, as a registry value may name it, is the folder itself:
// every call goes through it. A link is refused in either form of its name.
TEST_F(OsLinks, AShortNameIsTheFolderItself) {
    put("Long Folder Name\\Existing File.txt", "old");
    put("Long Folder Name\\Other File.txt", "other");
    put("theirs\\a.dll", "theirs");
    link("theirs", "Long Folder Name\\Linked Folder Name");
    link("theirs\\a.dll", "Long Folder Name\\Linked File Name.dll");

    auto shortOf = [](const std::string& path) {
        char text[MAX_PATH];
        const DWORD length = GetShortPathNameA(path.c_str(), text, MAX_PATH);
        return length > 0 && length < MAX_PATH ? std::string(text, length) : std::string();
    };
    const std::string folder = shortOf(at("Long Folder Name"));
    const std::string file = shortOf(at("Long Folder Name\\Existing File.txt"));
    const std::string other = shortOf(at("Long Folder Name\\Other File.txt"));
    const std::string linkedFolder = shortOf(at("Long Folder Name\\Linked Folder Name"));
    const std::string linkedFile = shortOf(at("Long Folder Name\\Linked File Name.dll"));
    for (const std::string* path : {&folder, &file, &other, &linkedFolder, &linkedFile}) {
        ASSERT_FALSE(path->empty());
        ASSERT_EQ(path->find("Long"), std::string::npos) << *path;
    }

    EXPECT_FALSE(os::pathHasLink(file.c_str()));
    EXPECT_TRUE(os::pathHasLink((linkedFolder + "\\a.dll").c_str()));
    EXPECT_TRUE(os::pathHasLink(linkedFile.c_str()));
    {
        Refusing refusing;
        EXPECT_TRUE(writeThrough(file, "new"));
        os::FileHandle empty = os::fileCreateEmpty(other.c_str());
        EXPECT_NE(empty, nullptr);
        os::fileClose(empty);
        EXPECT_TRUE(writeThrough(folder + "\\made.txt", "made"));
        EXPECT_TRUE(os::createFolder((folder + "\\sub").c_str()));
        EXPECT_TRUE(os::renameFile((folder + "\\made.txt").c_str(), (folder + "\\sub\\moved.txt").c_str()));
        EXPECT_TRUE(os::replaceFile(other.c_str(), (folder + "\\sub\\moved.txt").c_str()));
        EXPECT_TRUE(os::deleteFile((folder + "\\sub\\moved.txt").c_str()));
        EXPECT_TRUE(os::removeFolder((folder + "\\sub").c_str()));

        EXPECT_FALSE(writeThrough(linkedFolder + "\\a.dll", "mine"));
        EXPECT_TRUE(os::lastFailureWasLink());
        EXPECT_FALSE(writeThrough(linkedFile, "mine"));
        EXPECT_TRUE(os::lastFailureWasLink());
        EXPECT_FALSE(os::deleteFile(linkedFile.c_str()));
        EXPECT_TRUE(os::lastFailureWasLink());
        EXPECT_FALSE(os::removeFolder(linkedFolder.c_str()));
        EXPECT_TRUE(os::lastFailureWasLink());
    }
    EXPECT_EQ(TempDir::slurp(at("Long Folder Name\\Existing File.txt")), "new");
    EXPECT_FALSE(TempDir::exists(at("Long Folder Name\\Other File.txt")));
    EXPECT_FALSE(TempDir::exists(at("Long Folder Name\\sub")));
    EXPECT_EQ(TempDir::slurp(at("theirs\\a.dll")), "theirs");
}
#endif

// The folders of a path are held while a call acts below them, so that none can be swapped for a
// link half-way; a file opened for writing holds them until it is closed.
#ifdef _WIN32
// Windows holds each folder open without letting it be renamed or deleted: while the file is
// open, its folder cannot be moved away, so nothing can take its place.
TEST_F(OsLinks, TheFoldersOfAFileBeingWrittenCannotBeMovedAway) {
    put("theirs\\data.bin", "theirs");
    t.put("held\\inner\\keep.txt", "");
    const std::string path = at("held\\inner\\data.bin");
    os::FileHandle f;
    {
        Refusing refusing;
        f = os::fileOpen(path.c_str(), os::fa_Write, os::fh_Random);
    }
    ASSERT_NE(f, nullptr);
    for (const char* folder : {"held", "held\\inner"}) {
        EXPECT_FALSE(MoveFileA(at(folder).c_str(), at("away").c_str())) << folder;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << folder;
    }
    unsigned int done = 0;
    EXPECT_TRUE(os::fileWrite(f, "mine", 4, &done));
    EXPECT_TRUE(os::fileClose(f));
    EXPECT_EQ(TempDir::slurp(path), "mine");
    EXPECT_EQ(TempDir::slurp(at("theirs\\data.bin")), "theirs");
    // Closed, the folders are free again.
    EXPECT_TRUE(MoveFileA(at("held").c_str(), at("away").c_str()));
}
#else
// POSIX has nothing that holds a folder against renaming: a rename is never stopped there. What
// the backend promises instead is that each folder is opened relative to the one before without
// following a link, and the call acts relative to the descriptor it holds, so that a folder
// renamed away and replaced by a link after it was opened changes nothing of what is done.
// Here the swap comes while the open of the file is under way: the file is a FIFO, whose open
// for writing waits until a reader comes, and the swap is made once the writer waits there.
// What the link leads to has a second name, so a check of the path once more instead of the
// opened file would refuse it.
TEST_F(OsLinks, AFolderSwappedWhileAFileIsOpenedChangesNothing) {
    put("theirs\\pipe", "theirs");
    ASSERT_TRUE(LinuxSide::hardLink(at("theirs\\pipe"), at("theirs\\other name")));
    t.put("held\\keep.txt", "");
    ASSERT_EQ(mkfifo(at("held\\pipe").c_str(), 0600), 0);

    std::atomic<long> writer{0};
    std::atomic<bool> written{false}, finished{false};
    std::thread opener([&] {
        writer = syscall(SYS_gettid);
        Refusing refusing;
        written = writeThrough(at("held\\pipe"), "mine");
        finished = true;
    });
    // Waits until the writer is in the open that waits for a reader, which only a reader ends:
    // it stays there while the folder is swapped.
    bool waiting = false;
    while (!waiting && !finished) {
        std::ifstream state("/proc/self/task/" + std::to_string(writer.load()) + "/syscall");
        long number = -1;
        unsigned long folder = 0, name = 0, flags = 0;
        state >> number >> std::hex >> folder >> name >> flags;
        waiting = writer != 0 && number == SYS_openat && (flags & O_ACCMODE) == O_WRONLY;
        if (!waiting)
            std::this_thread::yield();
    }
    if (!waiting) {
        opener.join();
        FAIL() << "the open did not wait for a reader";
    }
    // The rename is not stopped; a failed one must still let the writer go on.
    const bool moved = std::rename(at("held").c_str(), at("away").c_str()) == 0;
    EXPECT_TRUE(moved);
    if (moved)
        link("theirs", "held");
    std::ifstream reader(at(moved ? "away\\pipe" : "held\\pipe"));
    const std::string got((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    opener.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(got, "mine");
    EXPECT_EQ(TempDir::slurp(at("theirs\\pipe")), "theirs");
}
#endif

namespace {

// This thread's create-only mode for one scope.
struct CreatingOnly {
    CreatingOnly() { os::createOnly(true); }
    ~CreatingOnly() { os::createOnly(false); }
    CreatingOnly(const CreatingOnly&) = delete;
    CreatingOnly& operator=(const CreatingOnly&) = delete;
};

bool failedAsTaken() {
#ifdef _WIN32
    return GetLastError() == ERROR_FILE_EXISTS;
#else
    return errno == EEXIST;
#endif
}

} // namespace

// A create-only open makes its file or fails: a name taken in any form is left as it is, with
// links refused or not. The mode makes every write open of this thread create-only, and no other
// thread's.
TEST_F(OsLinks, ACreateOnlyOpenTakesNoNameThatIsThere) {
    put("taken\\file.txt", "file");
    t.put("taken\\folder\\inner.txt", "inner");
    const std::string victim = put("theirs\\secret.txt", "theirs");
    ASSERT_TRUE(LinuxSide::hardLink(victim, at("taken\\hard.txt")));
    link("theirs\\secret.txt", "taken\\link.txt");
    link("theirs\\nowhere.txt", "taken\\dangling.txt");
    link("theirs", "taken\\linked");

    struct Open {
        const char* what;
        os::FileHandle (*call)(const char* path);
    };
    const Open opens[] = {
        {"create new", [](const char* p) { return os::fileCreateNew(p); }},
        {"write, create-only", [](const char* p) {
             CreatingOnly mode;
             return os::fileOpen(p, os::fa_Write, os::fh_Random); }},
        {"read and write, create-only", [](const char* p) {
             CreatingOnly mode;
             return os::fileOpen(p, os::fa_Read | os::fa_Write, os::fh_Random); }},
        {"empty, create-only", [](const char* p) {
             CreatingOnly mode;
             return os::fileCreateEmpty(p); }},
    };
    int made = 0;
    for (bool refusing : {false, true}) {
        if (refusing)
            os::refuseLinks(true);
        for (const Open& open : opens) {
            for (const char* name : {"file.txt", "folder", "hard.txt", "link.txt", "dangling.txt", "linked"}) {
                os::FileHandle f = open.call(at(std::string("taken\\") + name).c_str());
                const bool taken = failedAsTaken();
                EXPECT_EQ(f, nullptr) << open.what << " " << name << (refusing ? " refusing" : "");
                EXPECT_TRUE(taken) << open.what << " " << name << (refusing ? " refusing" : "");
                os::fileClose(f);
            }
            const std::string fresh = at("taken\\new" + std::to_string(++made) + ".txt");
            os::FileHandle f = open.call(fresh.c_str());
            unsigned int done = 0;
            EXPECT_TRUE(f && os::fileWrite(f, "new", 3, &done)) << open.what;
            EXPECT_TRUE(os::fileClose(f)) << open.what;
            EXPECT_EQ(TempDir::slurp(fresh), "new") << open.what;
        }
        if (refusing)
            os::refuseLinks(false);
    }
    EXPECT_EQ(TempDir::slurp(victim), "theirs");
    EXPECT_EQ(TempDir::slurp(at("taken\\file.txt")), "file");
    EXPECT_EQ(TempDir::slurp(at("taken\\folder\\inner.txt")), "inner");
    EXPECT_FALSE(TempDir::exists(at("theirs\\nowhere.txt")));

    // The mode nests, leaves reading alone, and is this thread's only.
    const std::string existing = at("taken\\file.txt");
    os::createOnly(true);
    os::createOnly(true);
    os::createOnly(false);
    EXPECT_EQ(os::fileOpen(existing.c_str(), os::fa_Write, os::fh_Random), nullptr);
    os::FileHandle read = os::fileOpen(existing.c_str(), os::fa_Read, os::fh_Random);
    EXPECT_NE(read, nullptr);
    os::fileClose(read);
    bool otherThreadWrote = false;
    std::thread other([&] { otherThreadWrote = writeThrough(existing, "FILE"); });
    other.join();
    EXPECT_TRUE(otherThreadWrote);
    os::createOnly(false);
    EXPECT_TRUE(writeThrough(existing, "f"));
    EXPECT_EQ(TempDir::slurp(existing), "fILE");
}
