// The file and memory streams: the bytes values travel as, when a file is created or cut, which
// transfers mark an error and what clears it, and how the memory stream grows and stops.

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "BinaryStreamImp.h"
#include "CoreFixture.h"
#include "FileFaults.h"
#include "MemoryStreamImp.h"
#include "TempDir.h"

namespace QRX2 {
namespace {

std::string bytes(const std::vector<int>& values) {
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// 100 distinct bytes, so a cut or an overwrite shows where it happened.
std::string hundred() {
    std::string s;
    for (int i = 0; i < 100; ++i)
        s += static_cast<char>('0' + i % 64);
    return s;
}

// What writeShort(0x1234), writeInt(0x11223344), writeFloat(1.5f), writeDouble(-2.25) and
// write("xyz") leave behind.
const std::string VALUE_BYTES = bytes({0x34, 0x12,                              // short
                                       0x44, 0x33, 0x22, 0x11,                  // int
                                       0x00, 0x00, 0xC0, 0x3F,                  // float 1.5
                                       0, 0, 0, 0, 0, 0, 0x02, 0xC0,            // double -2.25
                                       'x', 'y', 'z'});

void writeValues(Stream* s) {
    EXPECT_EQ(s->writeShort(0x1234), 2);
    EXPECT_EQ(s->writeInt(0x11223344), 4);
    EXPECT_EQ(s->writeFloat(1.5f), 4);
    EXPECT_EQ(s->writeDouble(-2.25), 8);
    EXPECT_EQ(s->write("xyz", 3), 3);
}

void readValuesBack(Stream* s) {
    ASSERT_EQ(s->setPosition(0), Success);
    short sh = 0;
    int in = 0;
    float fl = 0;
    double db = 0;
    char block[4] = {};
    EXPECT_EQ(s->readShort(&sh), 2);
    EXPECT_EQ(s->readInt(&in), 4);
    EXPECT_EQ(s->readFloat(&fl), 4);
    EXPECT_EQ(s->readDouble(&db), 8);
    EXPECT_EQ(s->read(block, 3), 3);
    EXPECT_EQ(sh, 0x1234);
    EXPECT_EQ(in, 0x11223344);
    EXPECT_EQ(fl, 1.5f);
    EXPECT_EQ(db, -2.25);
    EXPECT_STREQ(block, "xyz");
    EXPECT_EQ(s->getError(), 0);
}

// ---------------------------------------------------------------------------------------------
// MemoryStream

class MemoryStreamTest : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        memory = make<MemoryStreamImp>(id_MemoryStream);
        ASSERT_NE(memory, nullptr);
        stream = getElementInterface<Stream>(memory, interface_Stream);
        ASSERT_NE(stream, nullptr);
    }

    void TearDown() override {
        release(memory);
        CoreTest::TearDown();
    }

    std::string contents() {
        int size = -1, position = -1;
        EXPECT_EQ(stream->getSize(&size), Success);
        EXPECT_EQ(stream->getPosition(&position), Success);
        std::string s(static_cast<size_t>(size), '\0');
        stream->setPosition(0);
        EXPECT_EQ(stream->read(&s[0], size), size);
        stream->setPosition(position);
        return s;
    }

    MemoryStreamImp* memory = nullptr;
    Stream* stream = nullptr;
};

TEST_F(MemoryStreamTest, IsAlwaysOpenAndHasNoProperties) {
    EXPECT_EQ(memory->getElementID(), id_MemoryStream);
    EXPECT_EQ(memory->setType(5), Success);
    EXPECT_EQ(memory->getType(), 0);
    EXPECT_EQ(memory->getInterface(interface_Stream), memory->getInterface(interface_Stream));
    EXPECT_EQ(memory->getInterface(interface_IO), nullptr);
    EXPECT_EQ(memory->getInterface(interface_Void), nullptr);

    EXPECT_EQ(stream->open(), Success);
    EXPECT_EQ(stream->isClosed(), 0);
    EXPECT_EQ(stream->setOpenMode(1), Failed);
    EXPECT_EQ(stream->setAccessMode(2), Failed);
    EXPECT_EQ(stream->setUserFlags(7), Failed);
    EXPECT_EQ(stream->getOpenMode(), 0);
    EXPECT_EQ(stream->getAccessMode(), 0);
    EXPECT_EQ(stream->getUserFlags(), 0);

    // Closing keeps the data.
    EXPECT_EQ(stream->write("abc", 3), 3);
    EXPECT_EQ(stream->close(), Success);
    EXPECT_EQ(stream->isClosed(), 0);
    EXPECT_EQ(contents(), "abc");
}

TEST_F(MemoryStreamTest, ValuesTravelAsLittleEndianBytes) {
    writeValues(stream);
    EXPECT_EQ(contents(), VALUE_BYTES);
    readValuesBack(stream);
}

TEST_F(MemoryStreamTest, GrowsInPowersOfTwo) {
    struct Case {
        const char* name;
        std::vector<int> writes;  // sizes of consecutive writes from position 0
        int capacity;
    };
    const Case cases[] = {
        {"one byte", {1}, 4096},
        {"exactly the first block", {4096}, 4096},
        {"larger first write", {5000}, 8192},
        {"one past the first block doubles", {4096, 1}, 8192},
        {"far past the first block", {4096, 20000 - 4096}, 32768},
        {"many small writes", std::vector<int>(300, 100), 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStreamImp* m = make<MemoryStreamImp>(id_MemoryStream);
        Stream* s = getElementInterface<Stream>(m, interface_Stream);
        int total = 0;
        for (int n : c.writes) {
            std::string chunk(static_cast<size_t>(n), static_cast<char>('a' + total % 26));
            EXPECT_EQ(s->write(chunk.data(), n), n);
            total += n;
        }
        EXPECT_EQ(m->getCapacity(), c.capacity);
        int size = 0;
        s->getSize(&size);
        EXPECT_EQ(size, total);
        // Growing must carry the earlier data over.
        s->setPosition(0);
        char first = 0;
        EXPECT_EQ(s->read(&first, 1), 1);
        EXPECT_EQ(first, 'a');
        release(m);
    }
}

// setData gives a block of exactly the data's size; the next growth doubles that.
TEST_F(MemoryStreamTest, SetDataReplacesContentsButKeepsPosition) {
    EXPECT_EQ(stream->write("0123456789", 10), 10);
    stream->setPosition(2);
    memory->setData("abcdef", 6);
    EXPECT_EQ(memory->getCapacity(), 6);
    char two[2];
    EXPECT_EQ(stream->read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "cd");

    stream->setPosition(6);
    EXPECT_EQ(stream->write("g", 1), 1);
    EXPECT_EQ(memory->getCapacity(), 12);
    EXPECT_EQ(contents(), "abcdefg");

    memory->setData(nullptr, 0);
    int size = -1;
    stream->getSize(&size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(memory->getCapacity(), 0);
}

TEST_F(MemoryStreamTest, ReadingToTheEndRefusesWritesUntilThePositionMovesBack) {
    memory->setData("0123456789", 10);
    char buffer[16];
    EXPECT_EQ(stream->read(buffer, 4), 4);  // not at the end yet: writing still works
    EXPECT_EQ(stream->write("x", 1), 1);

    stream->setPosition(0);
    EXPECT_EQ(stream->read(buffer, 10), 10);  // exactly the whole data
    EXPECT_EQ(memory->getState(), MemoryStreamImp::ms_EndOfData);
    EXPECT_EQ(stream->write("y", 1), 0);
    int value = 42;
    EXPECT_EQ(stream->readInt(&value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(stream->getError(), 0);
    EXPECT_EQ(stream->setPosition(10), Success);  // not below the size: still refused
    EXPECT_EQ(stream->write("y", 1), 0);
    EXPECT_EQ(stream->setPosition(9), Success);
    EXPECT_EQ(stream->write("y", 1), 1);
    EXPECT_EQ(contents(), "0123x5678y");

    // A read past the end answers what is left; getPosition clears the state once the data
    // has grown beyond the position again.
    stream->setPosition(6);
    EXPECT_EQ(stream->read(buffer, 16), 4);
    EXPECT_EQ(stream->write("z", 1), 0);
    memory->setData("0123456789ABCDEF", 16);
    int position = 0;
    EXPECT_EQ(stream->getPosition(&position), Success);
    EXPECT_EQ(position, 10);
    EXPECT_EQ(stream->write("z", 1), 1);
}

// Positions are never checked on entry: a write before the start or one whose end an int cannot
// hold must write nothing instead of touching memory or overflowing.
TEST_F(MemoryStreamTest, WritesOutsideTheIntRangeWriteNothing) {
    stream->setPosition(-1);
    EXPECT_EQ(stream->write("a", 1), 0);
    char c;
    EXPECT_EQ(stream->read(&c, 1), 0);

    stream->setPosition(INT_MAX - 3);
    EXPECT_EQ(stream->write("abcdefgh", 8), 0);
    EXPECT_EQ(memory->getState(), MemoryStreamImp::ms_OutOfMemory);
    int size = -1;
    stream->getSize(&size);
    EXPECT_EQ(size, 0);
    // Nothing below the size to return to: writes stay refused.
    stream->setPosition(0);
    EXPECT_EQ(stream->write("a", 1), 0);
}

// Fresh heap memory is often zero by chance, which would hide a gap that was never cleared. Here
// every block the stream gets holds other bytes first: glibc fills new blocks when asked to (the
// sanitizer's allocator does so on its own), and elsewhere blocks of the sizes the stream asks
// for are filled and given back just before, for it to be handed the same memory.
class DirtyHeap {
public:
    DirtyHeap() {
#ifdef __GLIBC__
        mallopt(M_PERTURB, 0x5A);  // new blocks hold 0xA5
#endif
        for (size_t size : {4096u, 8192u, 16384u}) {
            void* block = std::malloc(size);
            if (block)
                std::memset(block, 0xA5, size);
            std::free(block);
        }
    }
    ~DirtyHeap() {
#ifdef __GLIBC__
        mallopt(M_PERTURB, 0);
#endif
    }
};

TEST_F(MemoryStreamTest, WritingPastTheEndZeroesTheGap) {
    DirtyHeap dirty;
    // A gap inside the first block, then one that makes the block grow.
    EXPECT_EQ(stream->write("ab", 2), 2);
    stream->setPosition(3000);
    EXPECT_EQ(stream->write("c", 1), 1);
    stream->setPosition(6000);
    EXPECT_EQ(stream->write("d", 1), 1);
    EXPECT_EQ(memory->getCapacity(), 8192);
    std::string expected(6001, '\0');
    expected.replace(0, 2, "ab");
    expected[3000] = 'c';
    expected[6000] = 'd';
    EXPECT_EQ(contents(), expected);
}

// ---------------------------------------------------------------------------------------------
// BinaryStream

class BinaryStreamTest : public test::CoreTest {
protected:
    void TearDown() override {
        for (BinaryStream*& b : streams)
            release(b);
        CoreTest::TearDown();
    }

    // A new file stream on `path`, opened in `mode` unless open is false.
    Stream* fileStream(const std::string& path, int mode, bool doOpen = true,
                       TResult expected = Success) {
        BinaryStream* b = make<BinaryStream>(id_BinaryStream);
        EXPECT_NE(b, nullptr);
        if (!b)
            return nullptr;
        streams.push_back(b);
        EXPECT_EQ(b->setFileName(path.c_str()), Success);
        Stream* s = getElementInterface<Stream>(b, interface_Stream);
        EXPECT_EQ(s->setOpenMode(mode), Success);
        if (doOpen) {
            EXPECT_EQ(s->open(), expected);
        }
        return s;
    }

    test::TempDir dir;
    std::vector<BinaryStream*> streams;
};

TEST_F(BinaryStreamTest, IsAFileStreamWithoutVariant) {
    BinaryStream* b = make<BinaryStream>(id_BinaryStream);
    streams.push_back(b);
    EXPECT_EQ(b->getElementID(), id_BinaryStream);
    EXPECT_EQ(b->setType(5), Failed);
    EXPECT_EQ(b->getType(), 0);
    EXPECT_NE(b->getInterface(interface_Stream), nullptr);
    EXPECT_EQ(b->getInterface(interface_IO), nullptr);

    Stream* s = getElementInterface<Stream>(b, interface_Stream);
    EXPECT_EQ(s->isClosed(), 1);
    EXPECT_EQ(s->getOpenMode(), 0);
    EXPECT_EQ(s->getAccessMode(), 0);
    EXPECT_EQ(s->getUserFlags(), 0);
    EXPECT_EQ(s->getError(), 0);

    EXPECT_EQ(b->getFileName(), nullptr);
    std::string name = dir.file("a.bin");
    EXPECT_EQ(b->setFileName(name.c_str()), Success);
    EXPECT_STREQ(b->getFileName(), name.c_str());
    EXPECT_NE(b->getFileName(), name.c_str());
    EXPECT_EQ(b->setFileName(nullptr), Success);
    EXPECT_EQ(b->getFileName(), nullptr);
    // Without a name there is nothing to open.
    EXPECT_EQ(s->open(), FileGeneralError);
    EXPECT_EQ(s->isClosed(), 1);
}

TEST_F(BinaryStreamTest, ValuesTravelAsLittleEndianBytes) {
    std::string path = dir.file("values.bin");
    Stream* s = fileStream(path, som_ReadWrite);
    writeValues(s);
    int size = 0;
    EXPECT_EQ(s->getSize(&size), Success);
    EXPECT_EQ(size, static_cast<int>(VALUE_BYTES.size()));
    readValuesBack(s);
    EXPECT_EQ(s->close(), Success);
    EXPECT_EQ(test::TempDir::slurp(path), VALUE_BYTES);
}

// A stream that wrote is cut at its file pointer when it closes; one that did not write leaves
// the file as it was, whatever its mode or position.
TEST_F(BinaryStreamTest, CloseCutsTheFileOnlyAfterAWrite) {
    const std::string old = hundred();
    struct Case {
        const char* name;
        int mode;
        std::function<void(Stream*)> work;
        std::string expected;
    };
    const Case cases[] = {
        {"write mode, 10 bytes", som_Write,
         [](Stream* s) { EXPECT_EQ(s->write("ABCDEFGHIJ", 10), 10); }, "ABCDEFGHIJ"},
        {"read-write mode, 3 bytes", som_ReadWrite,
         [](Stream* s) { EXPECT_EQ(s->write("ABC", 3), 3); }, "ABC"},
        {"read-write mode, read 5", som_ReadWrite,
         [](Stream* s) {
             char b[5];
             EXPECT_EQ(s->read(b, 5), 5);
         },
         old},
        {"write mode, moved but not written", som_Write,
         [](Stream* s) { EXPECT_EQ(s->setPosition(20), Success); }, old},
        {"write in the middle", som_ReadWrite,
         [](Stream* s) {
             EXPECT_EQ(s->setPosition(50), Success);
             EXPECT_EQ(s->write("ABCDE", 5), 5);
         },
         old.substr(0, 50) + "ABCDE"},
        {"cut at the last position, not the last write", som_Write,
         [](Stream* s) {
             EXPECT_EQ(s->write("ABCDEFGHIJ", 10), 10);
             EXPECT_EQ(s->setPosition(40), Success);
         },
         "ABCDEFGHIJ" + old.substr(10, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.put("cut.bin", old);
        Stream* s = fileStream(path, c.mode);
        c.work(s);
        EXPECT_EQ(s->close(), Success);
        EXPECT_EQ(test::TempDir::slurp(path), c.expected);
    }
}

TEST_F(BinaryStreamTest, OpeningAMissingFile) {
    struct Case {
        int mode;
        int accessMode;
        TResult result;
        bool created;
    };
    const Case cases[] = {
        {som_Read, sam_Default, Failed, false},
        {som_ReadWrite, sam_Default, Success, true},
        {som_Write, sam_Default, Success, true},
        {som_Write, sam_Sequential, Success, true},
        {som_ReadWrite, sam_Random, Success, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", access " +
                     std::to_string(c.accessMode));
        std::string path = dir.file("missing" + std::to_string(n++) + ".bin");
        Stream* s = fileStream(path, c.mode, false);
        EXPECT_EQ(s->setAccessMode(c.accessMode), Success);
        EXPECT_EQ(s->open(), c.result);
        EXPECT_EQ(s->isClosed(), c.result == Success ? 0 : 1);
        if (c.result == Success) {
            EXPECT_EQ(s->close(), Success);
        }
        EXPECT_EQ(test::TempDir::exists(path), c.created);
        if (c.created) {
            EXPECT_EQ(test::TempDir::slurp(path), "");
        }
    }
}

TEST_F(BinaryStreamTest, AFileInAMissingFolderCannotBeOpened) {
    std::string path = dir.file("no-such-folder/file.bin");
    EXPECT_EQ(fileStream(path, som_Write, true, FileGeneralError)->isClosed(), 1);
    EXPECT_EQ(fileStream(path, som_ReadWrite, true, FileGeneralError)->isClosed(), 1);
    // Reading fails on the existence test, before the system is asked.
    EXPECT_EQ(fileStream(path, som_Read, true, Failed)->isClosed(), 1);
    EXPECT_FALSE(test::TempDir::exists(dir.file("no-such-folder")));
}

TEST_F(BinaryStreamTest, ReadMode) {
    std::string path = dir.put("r.bin", "abcd");
    Stream* s = fileStream(path, som_Read);
    EXPECT_EQ(s->write("xy", 2), 0);  // a read-only handle refuses
    EXPECT_EQ(s->getError(), 1);
    EXPECT_EQ(s->close(), Success);
    EXPECT_EQ(test::TempDir::slurp(path), "abcd");
}

// Only a short block read is an error; value reads leave the count to the caller. Nothing but
// setPosition clears the mark.
TEST_F(BinaryStreamTest, ErrorMarkFollowsTransfersAndSetPosition) {
    std::string path = dir.put("e.bin", "abcd");
    Stream* s = fileStream(path, som_Read);
    int value = 0;
    EXPECT_EQ(s->readInt(&value), 4);
    EXPECT_EQ(value, 0x64636261);
    EXPECT_EQ(s->readInt(&value), 0);
    short sh = 0;
    EXPECT_EQ(s->readShort(&sh), 0);
    EXPECT_EQ(s->getError(), 0);

    EXPECT_EQ(s->setPosition(0), Success);
    char block[10];
    EXPECT_EQ(s->read(block, 10), 4);
    EXPECT_EQ(s->getError(), 1);
    EXPECT_EQ(s->setPosition(1), Success);
    EXPECT_EQ(s->getError(), 0);
    EXPECT_EQ(s->read(block, 3), 3);
    EXPECT_EQ(s->getError(), 0);
    int position = -1;
    EXPECT_EQ(s->getPosition(&position), Success);
    EXPECT_EQ(position, 4);

    // A failed move leaves the pointer where it was, and a good read does not clear the mark.
    EXPECT_EQ(s->setPosition(2), Success);
    EXPECT_EQ(s->setPosition(-1), Failed);
    EXPECT_EQ(s->getError(), 1);
    EXPECT_EQ(s->readShort(&sh), 2);
    EXPECT_EQ(sh, 0x6463);
    EXPECT_EQ(s->getError(), 1);
}

TEST_F(BinaryStreamTest, ClosedStreamTransfersFailAndMarkTheError) {
    Stream* s = fileStream(dir.file("c.bin"), som_ReadWrite, false);
    int size = 77, position = 77;
    EXPECT_EQ(s->getSize(&size), Failed);
    EXPECT_EQ(size, 77);
    EXPECT_EQ(s->getPosition(&position), Success);
    EXPECT_EQ(position, 77);
    EXPECT_EQ(s->close(), Failed);

    EXPECT_EQ(s->writeInt(5), 0);
    EXPECT_EQ(s->getError(), 1);
    EXPECT_EQ(s->setPosition(0), Failed);
    char b[4];
    EXPECT_EQ(s->read(b, 4), 0);
    EXPECT_EQ(s->readDouble(nullptr), 0);
    EXPECT_EQ(s->getError(), 1);

    // open neither clears nor sets the mark; a write that cannot happen does not count.
    ASSERT_EQ(s->open(), Success);
    EXPECT_EQ(s->getError(), 1);
    EXPECT_EQ(s->close(), Success);
    EXPECT_EQ(test::TempDir::slurp(dir.file("c.bin")), "");
}

TEST_F(BinaryStreamTest, PropertiesChangeOnlyWhileClosed) {
    std::string path = dir.put("p.bin", "data");
    Stream* s = fileStream(path, som_Read, false);
    EXPECT_EQ(s->setAccessMode(sam_Sequential), Success);
    EXPECT_EQ(s->setUserFlags(0x55), Success);
    ASSERT_EQ(s->open(), Success);

    EXPECT_EQ(s->setOpenMode(som_Write), Failed);
    EXPECT_EQ(s->setAccessMode(sam_Random), Failed);
    EXPECT_EQ(s->setUserFlags(1), Failed);
    EXPECT_EQ(s->getOpenMode(), som_Read);
    EXPECT_EQ(s->getAccessMode(), sam_Sequential);
    EXPECT_EQ(s->getUserFlags(), 0x55);
    // A second open would lose the first handle; the open file stays usable.
    EXPECT_EQ(s->open(), Failed);
    char b[4];
    EXPECT_EQ(s->read(b, 4), 4);

    EXPECT_EQ(s->close(), Success);
    EXPECT_EQ(s->close(), Failed);
    EXPECT_EQ(s->setOpenMode(som_Write), Success);
    EXPECT_EQ(s->getOpenMode(), som_Write);
}

// The name only matters to the next open: renaming an open stream keeps writing the old file.
TEST_F(BinaryStreamTest, ReopensUnderANewName) {
    std::string first = dir.file("first.bin"), second = dir.file("second.bin");
    Stream* s = fileStream(first, som_Write);
    BinaryStream* b = streams.back();
    EXPECT_EQ(b->setFileName(second.c_str()), Success);
    EXPECT_EQ(s->write("one", 3), 3);
    EXPECT_EQ(s->close(), Success);
    EXPECT_FALSE(test::TempDir::exists(second));

    ASSERT_EQ(s->open(), Success);
    EXPECT_EQ(s->write("two", 3), 3);
    EXPECT_EQ(s->close(), Success);
    EXPECT_EQ(test::TempDir::slurp(first), "one");
    EXPECT_EQ(test::TempDir::slurp(second), "two");
}

TEST_F(BinaryStreamTest, DestroyingAnOpenStreamClosesIt) {
    std::string path = dir.put("d.bin", hundred());
    Stream* s = fileStream(path, som_Write);
    EXPECT_EQ(s->write("0123456789", 10), 10);
    release(streams.back());
    streams.pop_back();
    // The close ran: the file was cut, and it can be opened for writing again.
    EXPECT_EQ(test::TempDir::slurp(path), "0123456789");
    Stream* again = fileStream(path, som_Write);
    EXPECT_EQ(again->write("x", 1), 1);
    EXPECT_EQ(again->close(), Success);
    EXPECT_EQ(test::TempDir::slurp(path), "x");
}

// Sizes and positions travel as int. A file above INT_MAX has no size the stream can tell; the
// low 32 bits would make a 4 GiB + 10 byte file look like 10 bytes.
TEST_F(BinaryStreamTest, SizesAboveIntMaxAreRefused) {
    struct Case {
        const char* name;
        unsigned long long bytes;
        TResult result;
        int size;
    };
    const Case cases[] = {
        {"INT_MAX", INT_MAX, Success, INT_MAX},
        {"INT_MAX + 1", 1ULL << 31, Failed, 77},
        {"3 GiB", 3ULL << 30, Failed, 77},
        {"4 GiB", 4ULL << 30, Failed, 77},
        {"4 GiB + 10", (4ULL << 30) + 10, Failed, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("big.bin");
        ASSERT_TRUE(test::makeSparseFile(path, c.bytes));
        Stream* s = fileStream(path, som_Read);
        int size = 77;
        EXPECT_EQ(s->getSize(&size), c.result);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(s->close(), Success);
    }
}

// Read mode tests for the name itself. A pattern that matches another file is not that file,
// and opening it must neither succeed nor leave a file of that name behind.
TEST_F(BinaryStreamTest, ReadModeOpensOnlyTheNamedFile) {
    dir.put("abc", "abc");
    for (const char* name : {"a?c", "A?C", "a*", "*", "ab*"}) {
        SCOPED_TRACE(name);
        std::string path = dir.file(name);
        Stream* s = fileStream(path, som_Read, true, Failed);
        EXPECT_EQ(s->isClosed(), 1);
        EXPECT_FALSE(test::TempDir::exists(path));
    }
    EXPECT_EQ(test::TempDir::slurp(dir.file("abc")), "abc");
}

// A stream that wrote less than the file held must cut it at close. When the system refuses the
// cut, the old bytes stay behind the new ones, and close must say so; a close that has nothing
// to cut still succeeds.
TEST_F(BinaryStreamTest, CloseReportsACutThatFailed) {
    const std::string old = hundred();
    test::UncuttableFile file(dir.path(), old);
    if (!file.available())
        GTEST_SKIP() << "this system cuts the file whatever is done to it";

    Stream* s = fileStream(file.path(), som_Write);
    EXPECT_EQ(s->write("ABCDEFGHIJ", 10), 10);
    EXPECT_EQ(s->close(), Failed);
    EXPECT_EQ(s->isClosed(), 1);  // the handle is gone all the same
    EXPECT_EQ(s->setOpenMode(som_ReadWrite), Success);
    EXPECT_EQ(s->open(), Success);
    std::string content(100, '\0');
    EXPECT_EQ(s->read(&content[0], 100), 100);
    EXPECT_EQ(content, "ABCDEFGHIJ" + old.substr(10));
    // Reading cuts nothing; writing the whole length leaves nothing to cut.
    EXPECT_EQ(s->close(), Success);
    EXPECT_EQ(s->open(), Success);
    EXPECT_EQ(s->write(old.data(), 100), 100);
    EXPECT_EQ(s->close(), Success);
}

#ifdef _WIN32
// Windows only: other handles share an open stream's file for reading, never for writing.
TEST_F(BinaryStreamTest, WindowsOnlyOthersMayReadButNotWriteAnOpenFile) {
    std::string path = dir.put("shared.bin", "shared");
    for (int mode : {som_Read, som_Write, som_ReadWrite}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Stream* s = fileStream(path, mode);

        HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE);
        if (reader != INVALID_HANDLE_VALUE) {
            char b[6];
            DWORD n = 0;
            EXPECT_TRUE(ReadFile(reader, b, 6, &n, nullptr));
            EXPECT_EQ(std::string(b, n), "shared");
            CloseHandle(reader);
        }

        HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (writer != INVALID_HANDLE_VALUE)
            CloseHandle(writer);

        EXPECT_EQ(s->close(), Success);
    }
}
#endif

} // namespace
} // namespace QRX2
