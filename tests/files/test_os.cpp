// The file calls of the operating-system layer. Both backends must give the portable code the
// same observable behaviour; where they cannot, the test names its platform.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "TempDir.h"
#include "qrx2_os.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace QRX2;
using QRX2::test::TempDir;

namespace {

// Runs a whole search and returns the names found. A set makes the comparison independent of the
// order in which the system lists a folder.
std::set<std::string> findAll(const std::string& pattern) {
    std::set<std::string> names;
    os::FindData d;
    // A null handle means that nothing matched, so there is no search to continue or close and the
    // set stays empty.
    os::FindHandle h = os::findFirst(pattern.c_str(), &d);
    if (!h)
        return names;
    // findFirst has already filled in the first match, so it is stored before findNext is asked
    // for another one.
    do
        names.insert(d.name);
    while (os::findNext(h, &d));
    os::findClose(h);
    return names;
}

} // namespace

// Follows one file of ten bytes: writing "ab" at the start gives "ab23456789" with the size still
// 10, and cutting at position 4 leaves "ab23".
TEST(OsFiles, OpenAlwaysCreatesAndNeverTruncates) {
    TempDir t;
    std::string path = t.put("data.bin", "0123456789");
    os::FileHandle f = os::fileOpen(path.c_str(), os::fa_Write, os::fh_Random);
    ASSERT_NE(f, nullptr);
    unsigned int done = 0;
    EXPECT_TRUE(os::fileWrite(f, "ab", 2, &done));
    EXPECT_EQ(done, 2u);
    unsigned long long size = 0, pos = 0;
    EXPECT_TRUE(os::fileSize(f, &size));
    EXPECT_EQ(size, 10u);
    // The end moves to the file pointer only when asked.
    EXPECT_TRUE(os::fileSeek(f, 4, os::so_Begin, &pos));
    EXPECT_EQ(pos, 4u);
    EXPECT_TRUE(os::fileTruncate(f));
    os::fileClose(f);
    EXPECT_EQ(TempDir::slurp(path), "ab23");

    std::string fresh = t.file("new.bin");
    // Opening for reading creates a missing file too, so a successful open does not prove that the
    // file was there before.
    f = os::fileOpen(fresh.c_str(), os::fa_Read, os::fh_Sequential);
    ASSERT_NE(f, nullptr);
    char buf[4];
    // The call returns true with a count of 0. The count was 2 from the write above, so the read
    // itself must have set it.
    EXPECT_TRUE(os::fileRead(f, buf, sizeof buf, &done));
    EXPECT_EQ(done, 0u);  // end of file is not a failure
    os::fileClose(f);
    EXPECT_TRUE(TempDir::exists(fresh));

    // A folder is not a file, and a missing folder cannot hold one.
    EXPECT_EQ(os::fileOpen(t.path().c_str(), os::fa_Read, os::fh_Random), nullptr);
    EXPECT_EQ(os::fileOpen(t.file("no/such/x.bin").c_str(), os::fa_Write, os::fh_Random), nullptr);
}

// Unlike fileOpen, which leaves old bytes in place, this call drops the content of a file that
// exists.
TEST(OsFiles, CreateEmptyCutsAnExistingFile) {
    TempDir t;
    std::string path = t.put("x.txt", "content");
    os::FileHandle f = os::fileCreateEmpty(path.c_str());
    ASSERT_NE(f, nullptr);
    os::fileClose(f);
    EXPECT_EQ(TempDir::slurp(path), "");
}

TEST(OsFiles, FindPatternsAndFlags) {
    TempDir t;
    t.put("Alpha.TXT", "a");
    t.put("beta.txt", "b");
    t.put("gamma.dat", "c");
    t.put("sub\\inner.txt", "d");

    // Letter case is ignored in matching, but names come back as they are stored. The search does
    // not go down into sub, so inner.txt is absent.
    EXPECT_EQ(findAll(t.file("*.txt")), (std::set<std::string>{"Alpha.TXT", "beta.txt"}));
    EXPECT_EQ(findAll(t.file("?eta.TXT")), (std::set<std::string>{"beta.txt"}));
    // This pattern matches names without a dot as well, such as sub, and the two entries "." and
    // "..".
    EXPECT_EQ(findAll(t.file("*.*")),
              (std::set<std::string>{".", "..", "Alpha.TXT", "beta.txt", "gamma.dat", "sub"}));
    EXPECT_TRUE(findAll(t.file("*.zip")).empty());
    EXPECT_TRUE(findAll(t.file("missing\\*")).empty());
    // Without a wildcard the folder itself is the match, not its content.
    EXPECT_EQ(findAll(t.file("sub")), (std::set<std::string>{"sub"}));

    os::FindData d;
    os::FindHandle h = os::findFirst(t.file("sub").c_str(), &d);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(d.isFolder);
    EXPECT_FALSE(d.isHidden);
    os::findClose(h);
    h = os::findFirst(t.file("gamma.dat").c_str(), &d);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(d.isFolder);
    os::findClose(h);
}

TEST(OsFiles, HiddenEntries) {
    TempDir t;
#ifdef _WIN32
    // Windows: the hidden attribute.
    std::string path = t.put("secret.txt", "x");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const char* name = "secret.txt";
#else
    // POSIX: a name that starts with a dot.
    t.put(".secret", "x");
    const char* name = ".secret";
#endif
    t.put("plain.txt", "y");
    int hidden = 0, visible = 0;
    os::FindData d;
    os::FindHandle h = os::findFirst(t.file("*").c_str(), &d);
    ASSERT_NE(h, nullptr);
    do {
        // The name is tested first because ".secret" also begins with a dot and would otherwise be
        // counted among the visible entries.
        if (std::string(d.name) == name)
            hidden += d.isHidden;
        else if (std::string(d.name) == "plain.txt" || d.name[0] == '.')
            visible += !d.isHidden;  // ".", ".." and ordinary names are not hidden
    } while (os::findNext(h, &d));
    os::findClose(h);
    EXPECT_EQ(hidden, 1);
    // The three are ".", ".." and plain.txt.
    EXPECT_EQ(visible, 3);
}

// The exact existence test takes names, never patterns: the read-mode open relies on it.
TEST(OsFiles, PathExistsTakesTheNameAsItIs) {
    TempDir t;
    t.put("abc", "x");
    t.put("sub\\inner.txt", "y");
    EXPECT_TRUE(os::pathExists(t.file("abc").c_str()));
    EXPECT_TRUE(os::pathExists(t.file("sub").c_str()));  // folders count
    EXPECT_TRUE(os::pathExists(t.file("sub\\inner.txt").c_str()));
    // As patterns the first four would each match something here, "a?c" for instance the file abc.
    // The last is a plain name that does not exist.
    for (const char* name : {"a?c", "a*", "*", "sub\\*.txt", "abd"})
        EXPECT_FALSE(os::pathExists(t.file(name).c_str())) << name;
    EXPECT_FALSE(os::pathExists(nullptr));
}

TEST(OsFiles, FoldersDeleteAndRename) {
    TempDir t;
    std::string folder = t.file("made");
    EXPECT_TRUE(os::createFolder(folder.c_str()));
    // A folder that already exists is a failure at this level, whereas FileFunc::createDirectory
    // reports success for it.
    EXPECT_FALSE(os::createFolder(folder.c_str()));
    std::string inner = t.put("made\\f.txt", "1");
    EXPECT_FALSE(os::removeFolder(folder.c_str()));  // not empty
    EXPECT_FALSE(os::deleteFile(folder.c_str()));    // not a file

    std::string other = t.put("other.txt", "2");
    EXPECT_FALSE(os::renameFile(inner.c_str(), other.c_str()));  // destination exists
    EXPECT_EQ(TempDir::slurp(other), "2");
    std::string moved = t.file("moved.txt");
    // The rename moves the file out of its folder, which leaves made empty, so that removeFolder
    // can succeed below.
    EXPECT_TRUE(os::renameFile(inner.c_str(), moved.c_str()));
    EXPECT_EQ(TempDir::slurp(moved), "1");

    EXPECT_TRUE(os::removeFolder(folder.c_str()));
    EXPECT_TRUE(os::deleteFile(moved.c_str()));
    EXPECT_FALSE(os::deleteFile(moved.c_str()));
}

#ifndef _WIN32
TEST(OsFiles, PosixTakesBackslashesAsSeparators) {
    TempDir t;
    std::string path = t.path() + "a\\b.txt";
    // The folder has to come first, since fileOpen creates a file but not the folder above it.
    EXPECT_TRUE(os::createFolder((t.path() + "a").c_str()));
    os::FileHandle f = os::fileOpen(path.c_str(), os::fa_Write, os::fh_Random);
    ASSERT_NE(f, nullptr);
    os::fileClose(f);
    // Looking it up with a forward slash proves that b.txt sits inside folder a. A single file
    // with a backslash in its name would not be found.
    EXPECT_TRUE(TempDir::exists(t.file("a/b.txt")));
    EXPECT_EQ(findAll(t.path() + "a\\*.TXT"), (std::set<std::string>{"b.txt"}));
}
#endif
