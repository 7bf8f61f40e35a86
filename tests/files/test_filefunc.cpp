// FileFunc on real files in a scratch folder, including directory parts of paths without a
// drive, copies of empty sources (an empty copy) and checked transfer counts.
// Natively the paths are POSIX paths under /tmp; under Wine 'C:\...' paths from GetTempPathA.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CoreFixture.h"
#include "FileFaults.h"
#include "QRX2_Archive.h"
#include "QRX2_FileFunc.h"
#include "TempDir.h"

using namespace QRX2;
using QRX2::test::TempDir;

namespace {

class FileFuncTest : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ff = make<FileFunc>(id_FileFunc);
        ASSERT_NE(ff, nullptr);
        ff->addReference();
    }
    void TearDown() override {
        release(ff);
        CoreTest::TearDown();
    }

    FileFunc* ff = nullptr;
    TempDir t;
};

TEST_F(FileFuncTest, IsAnElementThatClearsItsSharedEntry) {
    EXPECT_EQ(ff->getElementID(), id_FileFunc);
    EXPECT_EQ(ff->setType(1), Failed);
    EXPECT_EQ(ff->getInterface(interface_Stream), nullptr);
    FileFunc* shared = make<FileFunc>(id_FileFunc);
    ASSERT_NE(shared, nullptr);
    core->setSharedPointer(id_FileFunc, shared);
    release(shared);
    EXPECT_EQ(core->getSharedPointer(id_FileFunc), nullptr);
}

TEST_F(FileFuncTest, ExistenceOfFilesFoldersAndPatterns) {
    std::string file = t.put("a\\b.txt", "x");
    EXPECT_EQ(ff->fileExists(file.c_str()), Success);
    EXPECT_EQ(ff->fileExists(t.file("a").c_str()), Success);  // folders count
    EXPECT_EQ(ff->fileExists(t.file("a\\*.txt").c_str()), Success);
    EXPECT_EQ(ff->fileExists(t.file("a\\*.doc").c_str()), Failed);
    EXPECT_EQ(ff->fileExists(t.file("a\\c.txt").c_str()), Failed);

    EXPECT_EQ(ff->directoryExists(file.c_str()), Success);              // tests the folder a
    EXPECT_EQ(ff->directoryExists(t.file("a\\missing.txt").c_str()), Success);
    EXPECT_EQ(ff->directoryExists(t.file("a\\").c_str()), Success);
    EXPECT_EQ(ff->directoryExists(t.file("z\\b.txt").c_str()), Failed);
    EXPECT_EQ(ff->directoryExists("b.txt"), Success);  // no directory part
    // A relative path now has a directory part, which is tested.
    EXPECT_EQ(ff->directoryExists("qrx2-no-such-folder\\b.txt"), Failed);
}

TEST_F(FileFuncTest, CreateDirectoryMakesEveryMissingLevel) {
    EXPECT_EQ(ff->createDirectory(t.file("n1\\n2\\n3\\").c_str()), Success);
    EXPECT_TRUE(TempDir::exists(t.file("n1\\n2\\n3")));
    // A file name at the end is not a level.
    EXPECT_EQ(ff->createDirectory(t.file("m1\\m2\\file.dat").c_str()), Success);
    EXPECT_TRUE(TempDir::exists(t.file("m1\\m2")));
    EXPECT_FALSE(TempDir::exists(t.file("m1\\m2\\file.dat")));
    EXPECT_EQ(ff->createDirectory(t.file("m1\\m2\\").c_str()), Success);  // already there
    // A level that is a file cannot hold a folder.
    t.put("plain", "x");
    EXPECT_EQ(ff->createDirectory(t.file("plain\\sub\\").c_str()), Failed);
}

TEST_F(FileFuncTest, RemoveDeleteAndRename) {
    std::string full = t.put("full\\f.txt", "x");
    EXPECT_EQ(ff->removeDirectory(t.file("full").c_str()), Failed);  // not empty: unchanged
    EXPECT_TRUE(TempDir::exists(full));
    ASSERT_EQ(ff->createDirectory(t.file("empty\\").c_str()), Success);
    EXPECT_EQ(ff->removeDirectory(t.file("empty").c_str()), Success);
    EXPECT_FALSE(TempDir::exists(t.file("empty")));

    EXPECT_EQ(ff->deleteFile(full.c_str()), Success);
    EXPECT_FALSE(TempDir::exists(full));
    EXPECT_EQ(ff->deleteFile(full.c_str()), Failed);

    std::string a = t.put("a.txt", "A"), b = t.put("b.txt", "B"), c = t.file("full\\c.txt");
    EXPECT_EQ(ff->renameFile(a.c_str(), b.c_str()), Failed);  // the destination exists
    EXPECT_EQ(TempDir::slurp(a), "A");
    EXPECT_EQ(TempDir::slurp(b), "B");
    EXPECT_EQ(ff->renameFile(a.c_str(), c.c_str()), Success);  // also into another folder
    EXPECT_FALSE(TempDir::exists(a));
    EXPECT_EQ(TempDir::slurp(c), "A");
    EXPECT_EQ(ff->renameFile(a.c_str(), t.file("d.txt").c_str()), Failed);
}

TEST_F(FileFuncTest, CreateEmptyFileCutsOrCreates) {
    std::string old = t.put("old.txt", "hello");
    EXPECT_EQ(ff->createEmptyFile(old.c_str()), Success);
    EXPECT_TRUE(TempDir::exists(old));
    EXPECT_EQ(TempDir::slurp(old), "");
    EXPECT_EQ(ff->createEmptyFile(t.file("new.txt").c_str()), Success);
    EXPECT_TRUE(TempDir::exists(t.file("new.txt")));
    EXPECT_EQ(ff->createEmptyFile(t.file("nofolder\\x.txt").c_str()), Success);  // always 0
    EXPECT_FALSE(TempDir::exists(t.file("nofolder\\x.txt")));
}

TEST_F(FileFuncTest, WriteFileLeavesExactlyTheBytes) {
    std::string path = t.put("w.bin", "a much longer old content");
    EXPECT_EQ(ff->writeFile(path.c_str(), "new", 3), Success);
    EXPECT_EQ(TempDir::slurp(path), "new");
    EXPECT_EQ(ff->writeFile(path.c_str(), "", 0), Success);
    EXPECT_TRUE(TempDir::exists(path));
    EXPECT_EQ(TempDir::slurp(path), "");
    EXPECT_EQ(ff->writeFile(t.file("fresh.bin").c_str(), "abc", 3), Success);
    EXPECT_EQ(TempDir::slurp(t.file("fresh.bin")), "abc");
    EXPECT_EQ(ff->writeFile(t.file("nofolder\\w.bin").c_str(), "abc", 3), Failed);
}

TEST_F(FileFuncTest, ReadFileWithSpare) {
    std::string path = t.put("r.txt", "some text");
    char* data = nullptr;
    unsigned size = 0;
    ASSERT_EQ(ff->readFile(path.c_str(), &data, &size, 1), Success);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, 9u);
    data[size] = '\0';  // the spare byte
    EXPECT_STREQ(data, "some text");
    std::free(data);

    data = reinterpret_cast<char*>(1);
    EXPECT_EQ(ff->readFile(t.file("missing.txt").c_str(), &data, &size, 1), Failed);
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(TempDir::exists(t.file("missing.txt")));

    ASSERT_EQ(ff->readFile(t.put("empty.txt", "").c_str(), &data, &size, 0), Success);
    EXPECT_EQ(size, 0u);
    std::free(data);
}

TEST_F(FileFuncTest, CopyFileMakesAnExactCopy) {
    // More than two 4096-byte chunks, over a longer destination.
    std::string bytes;
    for (int i = 0; i < 9000; ++i)
        bytes += static_cast<char>((i * 7 + i / 251) & 0xFF);
    std::string src = t.put("src.bin", bytes);
    std::string dst = t.put("dst.bin", bytes + bytes);
    EXPECT_EQ(ff->copyFile(src.c_str(), dst.c_str()), Success);
    EXPECT_EQ(TempDir::slurp(dst), bytes);
    EXPECT_EQ(TempDir::slurp(src), bytes);

    // An empty source leaves an empty destination, also over a longer one.
    std::string empty = t.put("empty.bin", "");
    EXPECT_EQ(ff->copyFile(empty.c_str(), dst.c_str()), Success);
    EXPECT_TRUE(TempDir::exists(dst));
    EXPECT_EQ(TempDir::slurp(dst), "");

    // A missing source fails before the destination is touched.
    std::string kept = t.put("kept.bin", "keep");
    EXPECT_EQ(ff->copyFile(t.file("missing.bin").c_str(), kept.c_str()), Failed);
    EXPECT_EQ(TempDir::slurp(kept), "keep");
    EXPECT_EQ(ff->copyFile(t.file("missing.bin").c_str(), t.file("new.bin").c_str()), Failed);
    EXPECT_FALSE(TempDir::exists(t.file("new.bin")));
    EXPECT_EQ(ff->copyFile(src.c_str(), t.file("nofolder\\x.bin").c_str()), Failed);
}

// Sizes travel as int. A source above INT_MAX is refused whole: nothing is read or packed, and
// the destination of a copy is not touched, whether it exists or not. (With the size's low 32
// bits a 4 GiB + 10 byte file copied, read and packed as 10 bytes, and a 3 GiB one left an
// empty destination behind a success.)
TEST_F(FileFuncTest, FilesAboveIntMaxAreRefusedWhole) {
    for (unsigned long long bytes : {1ULL << 31, 3ULL << 30, (4ULL << 30) + 10}) {
        SCOPED_TRACE(bytes);
        std::string big = t.file("big.bin");
        ASSERT_TRUE(test::makeSparseFile(big, bytes));

        std::string kept = t.put("kept.bin", "keep");
        EXPECT_EQ(ff->copyFile(big.c_str(), kept.c_str()), Failed);
        EXPECT_EQ(TempDir::slurp(kept), "keep");
        EXPECT_EQ(ff->copyFile(big.c_str(), t.file("new.bin").c_str()), Failed);
        EXPECT_FALSE(TempDir::exists(t.file("new.bin")));

        char* data = reinterpret_cast<char*>(1);
        unsigned size = 7;
        EXPECT_EQ(ff->readFile(big.c_str(), &data, &size, 1), Failed);
        EXPECT_EQ(data, nullptr);

        Archive* archive = make<Archive>(id_Archive);
        ASSERT_NE(archive, nullptr);
        ASSERT_EQ(archive->setOpenMode(2), Success);
        ASSERT_EQ(archive->open(t.file("big.zq").c_str()), Success);
        EXPECT_EQ(archive->addFile(big.c_str(), "big.bin"), Failed);
        EXPECT_EQ(archive->hasEntry("big.bin"), Failed);
        archive->close();
        release(archive);
    }
}

// A destination that cannot be cut keeps old bytes behind the new ones: that is neither the
// written file nor a copy.
TEST_F(FileFuncTest, ADestinationThatCannotBeCutFailsWriteAndCopy) {
    test::UncuttableFile target(t.path(), std::string(100, 'o'));
    if (!target.available())
        GTEST_SKIP() << "this system cuts the file whatever is done to it";
    EXPECT_EQ(ff->writeFile(target.path().c_str(), "new", 3), Failed);
    std::string source = t.put("source.bin", "copied");
    EXPECT_EQ(ff->copyFile(source.c_str(), target.path().c_str()), Failed);
    // Nothing to cut: the write succeeds.
    EXPECT_EQ(ff->writeFile(target.path().c_str(), std::string(100, 'n').data(), 100), Success);
}

} // namespace
