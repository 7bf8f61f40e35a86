// The compressed stream and its zlib device: the blob a save leaves behind, what a load accepts
// and refuses (damaged, truncated or overstated blobs among them), the scratch and plain
// variants, and the open status that failures leave for close to report.

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BinaryStreamImp.h"
#include "CompressDeviceImp.h"
#include "CompressStreamImp.h"
#include "CoreFixture.h"
#include "MemoryStreamImp.h"
#include "TempDir.h"

namespace QRX2 {
namespace {

// The archive's entries are not built yet; a stream needs only an offset and a stored size.
class FakeEntry : public ArchiveEntry {
public:
    // For a tagged blob the size covers the 8-byte header as well as the payload, so a raw "hello"
    // needs 13. In plain mode it is the count of bare bytes.
    FakeEntry(unsigned offset, unsigned size) : offset(offset), size(size) {}
    ~FakeEntry() override {}

    TResult init() override { return Success; }
    TResult exit() override { return Success; }
    // The count is fixed and the two methods below do nothing, because the tests keep entries as
    // local variables and no reference count may delete them.
    int getReferenceCount() override { return 1; }
    void addReference() override {}
    void remReference() override {}
    ElementID getElementID() override { return id_ArchiveEntry; }
    int getType() override { return 0; }
    TResult setType(int) override { return Failed; }
    void* getInterface(InterfaceID) override { return nullptr; }

    const char* getName() override { return nullptr; }
    TResult setName(const char*) override { return Failed; }
    unsigned getOffset() override { return offset; }
    TResult setOffset(unsigned value) override {
        offset = value;
        return Success;
    }
    unsigned getSize() override { return size; }
    TResult setSize(unsigned value) override {
        size = value;
        return Success;
    }

    unsigned offset;
    unsigned size;
};

// Lowest byte first, whatever the host's byte order: 1000 is 0x3E8 and becomes E8 03 00 00.
std::string u32(unsigned v) {
    // Sized up front, so zero bytes count as data and a small value still takes four bytes.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

// Header and payload as a load expects them: three tag characters, a zero, the length in four
// bytes, then the payload. The length is not checked against the payload, which lets a test record
// a false one.
std::string blob(const char* tag, unsigned length, const std::string& payload) {
    return std::string(tag, 3) + '\0' + u32(length) + payload;
}

// Highly repetitive text that packs well. The sentence has 45 characters, so 1000 takes 23 copies
// (1035) and the resize cuts off the last 35.
std::string repeatedText(size_t n) {
    std::string s;
    while (s.size() < n)
        s += "The quick brown fox jumps over the lazy dog. ";
    s.resize(n);
    return s;
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Such data hardly
// compresses, which makes it the counterpart of repeatedText.
std::string randomBytes(size_t n) {
    std::mt19937 rng(12345);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

class CompressTest : public test::CoreTest {
protected:
    // The compressing streams go first, as they still hold pointers to the memory streams released
    // after them. The base fixture is torn down last.
    void TearDown() override {
        for (CompressStream* c : compressed)
            release(c);
        for (MemoryStreamImp* m : memories)
            release(m);
        CoreTest::TearDown();
    }

    // The element goes on the list that TearDown releases, so callers use the returned interface
    // and must not release it. The new stream stands at position 0.
    Stream* memory(const std::string& contents = std::string()) {
        MemoryStreamImp* m = make<MemoryStreamImp>(id_MemoryStream);
        EXPECT_NE(m, nullptr);
        memories.push_back(m);
        m->setData(contents.data(), static_cast<int>(contents.size()));
        return getElementInterface<Stream>(m, interface_Stream);
    }

    CompressStream* compressStream(int openMode) {
        CompressStream* c = make<CompressStream>(id_CompressStream);
        EXPECT_NE(c, nullptr);
        compressed.push_back(c);
        // Set here because an open stream refuses a new mode. EXPECT is used since gtest's ASSERT
        // macros need a function that returns void.
        EXPECT_EQ(streamOf(c)->setOpenMode(openMode), Success);
        return c;
    }

    static Stream* streamOf(CompressStream* c) {
        return getElementInterface<Stream>(c, interface_Stream);
    }

    // Reads the whole stream from position 0 and leaves it at its end. A test that wants to know
    // where an operation left a stream must therefore ask for the position before calling this.
    static std::string contents(Stream* s) {
        int size = 0;
        s->getSize(&size);
        std::string out(static_cast<size_t>(size), '\0');
        // An empty stream is not read or moved; the result is simply the empty string.
        if (size > 0) {
            s->setPosition(0);
            EXPECT_EQ(s->read(&out[0], size), size);
        }
        return out;
    }

    // The blob a save of `data` writes to an empty memory stream.
    std::string save(const std::string& data) {
        // The data is only buffered by write; the blob reaches the destination in close. The
        // destination is therefore read back after the close.
        CompressStream* c = compressStream(som_Write);
        Stream* destination = memory();
        c->setDestinationStream(destination);
        Stream* s = streamOf(c);
        EXPECT_EQ(s->open(), Success);
        EXPECT_EQ(s->write(data.data(), static_cast<int>(data.size())),
                  static_cast<int>(data.size()));
        EXPECT_EQ(s->close(), Success);
        return contents(destination);
    }

    // Loads `bytes` as a blob whose entry records `stored` bytes; *data is what was loaded.
    TResult load(const std::string& bytes, unsigned stored, std::string* data) {
        // Returns the result of open. On failure *data keeps what the caller put there, so a
        // preset such as "unset" shows that nothing was loaded.
        CompressStream* c = compressStream(som_Read);
        FakeEntry entry(0, stored);
        c->setSourceStream(memory(bytes));
        c->setArchiveEntry(&entry);
        Stream* s = streamOf(c);
        // The loaded bytes have to be copied out before the close, which discards them. After a
        // successful open that close also drops the link to the local entry.
        TResult result = s->open();
        if (result == Success)
            *data = contents(s);
        s->close();
        return result;
    }

    // Cuts off the 8 header bytes and leaves the bare zlib stream, so that a test can put a
    // different tag or length in front of it.
    std::string packed(const std::string& data) { return save(data).substr(8); }

    // Whatever the helpers make is listed here for TearDown. An element made directly in a test
    // must be added by hand or released by that test.
    std::vector<CompressStream*> compressed;
    std::vector<MemoryStreamImp*> memories;
};

// ---------------------------------------------------------------------------------------------
// CompressDevice

TEST_F(CompressTest, DeviceWrapsZlibOneShotCalls) {
    CompressDevice* device = make<CompressDevice>(id_CompressDevice);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getElementID(), id_CompressDevice);
    EXPECT_EQ(device->getType(), 0);
    EXPECT_EQ(device->setType(1), Failed);
    EXPECT_EQ(device->getInterface(interface_Stream), nullptr);

    const std::string text = repeatedText(1000);
    std::vector<char> zipped(2000);
    // The length goes both ways: it holds the room in the buffer before the call and the number of
    // bytes produced after it.
    int zippedLength = static_cast<int>(zipped.size());
    ASSERT_EQ(device->compress(zipped.data(), &zippedLength, text.data(), 1000), 0);
    EXPECT_LT(zippedLength, 200);
    // The two bytes are the zlib header. Read as one big-endian number they give 0x78DA = 30938 =
    // 31 * 998, and a zlib header has to be a multiple of 31.
    EXPECT_EQ(static_cast<unsigned char>(zipped[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(zipped[1]), 0xDA);  // level 9

    std::string back(1000, '\0');
    int backLength = 1000;
    EXPECT_EQ(device->uncompress(&back[0], &backLength, zipped.data(), zippedLength), 0);
    EXPECT_EQ(backLength, 1000);
    EXPECT_EQ(back, text);

    // One byte less than the 1000 the stream unpacks to.
    int small = 999;  // Z_BUF_ERROR: the data does not fit
    EXPECT_EQ(device->uncompress(&back[0], &small, zipped.data(), zippedLength), -5);
    // There is room enough here, so the error can only come from the input: its first two bytes do
    // not form a zlib header.
    int room = 1000;  // Z_DATA_ERROR: not a zlib stream
    EXPECT_EQ(device->uncompress(&back[0], &room, "not zlib data", 13), -3);
    // Too small for any zlib stream, whose header and checksum alone take 6 bytes.
    int tiny = 4;
    EXPECT_EQ(device->compress(zipped.data(), &tiny, text.data(), 1000), -5);
    // The device is on neither of the fixture's lists, so it is released here.
    release(device);
}

// ---------------------------------------------------------------------------------------------
// CompressStream as an element and a stream

TEST_F(CompressTest, StartsClosedAndTakesPropertiesOnlyWhileClosed) {
    CompressStream* c = make<CompressStream>(id_CompressStream);
    ASSERT_NE(c, nullptr);
    // Made without compressStream, which would already set an open mode, and so listed by hand.
    // Doing it before the next ASSERT means TearDown releases the stream even if that check ends
    // the test.
    compressed.push_back(c);
    Stream* s = streamOf(c);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(c->getElementID(), id_CompressStream);
    // The type is accepted but not kept: getType still gives 0. The device above refuses the call
    // instead.
    EXPECT_EQ(c->setType(7), Success);
    EXPECT_EQ(c->getType(), 0);
    EXPECT_EQ(c->getInterface(interface_IO), nullptr);

    Stream* a = memory();
    Stream* b = memory();
    FakeEntry entry(0, 0);
    EXPECT_EQ(c->setSourceStream(a), Success);
    EXPECT_EQ(c->setDestinationStream(b), Success);
    EXPECT_EQ(c->setArchiveEntry(&entry), Success);
    EXPECT_EQ(c->setPlainMode(1), Success);
    EXPECT_EQ(c->getSourceStream(), a);
    EXPECT_EQ(c->getDestinationStream(), b);
    EXPECT_EQ(c->getArchiveEntry(), &entry);
    EXPECT_EQ(c->getPlainMode(), 1);

    // Closed: no transfers, no position.
    int position = -1;
    // isClosed gives 1 for closed and 0 for open, but a failed open makes it return an error code,
    // so it should not be treated as a plain yes or no.
    EXPECT_EQ(s->isClosed(), 1);
    EXPECT_EQ(s->write("x", 1), 0);
    char byte;
    EXPECT_EQ(s->read(&byte, 1), 0);
    EXPECT_EQ(s->getPosition(&position), Failed);
    EXPECT_EQ(s->setPosition(0), Failed);

    EXPECT_EQ(s->setOpenMode(som_Write), Success);
    EXPECT_EQ(s->setUserFlags(9), Success);
    EXPECT_EQ(s->setAccessMode(sam_Plain), Success);
    ASSERT_EQ(s->open(), Success);
    EXPECT_EQ(s->isClosed(), 0);
    // Each setter is refused while the stream is open, and the getters below confirm that the
    // earlier values survived the attempt.
    EXPECT_EQ(s->setOpenMode(som_Read), Failed);
    EXPECT_EQ(s->setUserFlags(1), Failed);
    EXPECT_EQ(s->setAccessMode(sam_Random), Failed);
    EXPECT_EQ(s->getOpenMode(), som_Write);
    EXPECT_EQ(s->getUserFlags(), 9);
    EXPECT_EQ(s->getAccessMode(), sam_Plain);
    // Nothing was written and plain mode is on, which would make this close fail if it had to
    // save. It succeeds because sam_Plain access turns saving off.
    EXPECT_EQ(s->close(), Success);
    // The entry link is dropped by close; the streams stay.
    EXPECT_EQ(c->getArchiveEntry(), nullptr);
    EXPECT_EQ(c->getSourceStream(), a);
}

TEST_F(CompressTest, ScratchStreamIsMemoryOnly) {
    CompressStream* c = compressStream(som_ReadWrite);
    Stream* source = memory(blob("RAW", 3, "abc"));
    Stream* destination = memory("keep");
    // 8 header bytes and 3 of payload. Source, entry and destination are all valid, so without
    // sam_Plain this stream would have something to load and somewhere to save.
    FakeEntry entry(0, 11);
    c->setSourceStream(source);
    c->setDestinationStream(destination);
    c->setArchiveEntry(&entry);
    Stream* s = streamOf(c);
    ASSERT_EQ(s->setAccessMode(sam_Plain), Success);
    ASSERT_EQ(s->open(), Success);

    int size = -1, position = -1;
    EXPECT_EQ(s->getSize(&size), Success);
    EXPECT_EQ(size, 0);  // nothing loaded
    // The typed writes return the number of bytes they stored: 4 here and 2 for the short, which
    // gives the size and position of 6 checked below.
    EXPECT_EQ(s->writeInt(0x11223344), 4);
    EXPECT_EQ(s->writeShort(0x5566), 2);
    EXPECT_EQ(s->getSize(&size), Success);
    EXPECT_EQ(s->getPosition(&position), Success);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(position, 6);
    // Writing left the position at 6, so it has to go back before the integer can be read.
    ASSERT_EQ(s->setPosition(0), Success);
    int value = 0;
    EXPECT_EQ(s->readInt(&value), 4);
    EXPECT_EQ(value, 0x11223344);

    EXPECT_EQ(s->close(), Success);
    // Neither end was touched: the destination keeps its text and the source has not moved from 0.
    EXPECT_EQ(contents(destination), "keep");
    EXPECT_EQ(source->getPosition(&position), Success);
    EXPECT_EQ(position, 0);
}

TEST_F(CompressTest, ReadingToTheEndStopsTransfersUntilThePositionMovesBack) {
    CompressStream* c = compressStream(som_Read);
    FakeEntry entry(0, 13);
    c->setSourceStream(memory(blob("RAW", 5, "hello")));
    c->setArchiveEntry(&entry);
    Stream* s = streamOf(c);
    ASSERT_EQ(s->open(), Success);

    char buffer[8] = {};
    EXPECT_EQ(s->read(buffer, 3), 3);
    EXPECT_EQ(s->getError(), 0);
    // Asks for 8 with 2 of the 5 bytes left. The call returns what there is rather than failing.
    EXPECT_EQ(s->read(buffer, 8), 2);  // the rest, and the end is marked
    EXPECT_EQ(s->getError(), 1);
    s->setPosition(5);  // at the end: nothing to clear the mark
    EXPECT_EQ(s->getError(), 1);
    EXPECT_EQ(s->read(buffer, 1), 0);
    EXPECT_EQ(s->write("!", 1), 0);
    // Position 6 lies past the 5 loaded bytes and is refused.
    EXPECT_EQ(s->setPosition(6), Failed);

    // Position 0 has data ahead of it again, so this move clears the mark and reading can go on.
    EXPECT_EQ(s->setPosition(0), Success);
    EXPECT_EQ(s->getError(), 0);
    EXPECT_EQ(s->read(buffer, 5), 5);  // exactly to the end marks it too
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(s->getError(), 1);
}

// ---------------------------------------------------------------------------------------------
// Saving and loading blobs

TEST_F(CompressTest, SavedTextIsPackedAndLoadsBackFromWhereTheCallerPlacedTheSource) {
    const std::string text = repeatedText(1000);

    // Both ends are used at their positions and left after the blob.
    CompressStream* writer = compressStream(som_Write);
    Stream* destination = memory("ab");
    // The blob has to go behind "ab". Moving to the end does not stop writes to a memory stream,
    // whereas reading up to it does, as the test of a refusing destination relies on.
    ASSERT_EQ(destination->setPosition(2), Success);
    writer->setDestinationStream(destination);
    Stream* w = streamOf(writer);
    ASSERT_EQ(w->open(), Success);
    ASSERT_EQ(w->write(text.data(), 1000), 1000);
    ASSERT_EQ(w->close(), Success);
    EXPECT_EQ(w->isClosed(), 1);
    int size = 0;
    w->getSize(&size);
    EXPECT_EQ(size, 0);  // the data went with the close

    // Taken before contents moves the position to the end, which would hide where the save had
    // left it.
    int end = 0;
    destination->getPosition(&end);
    const std::string file = contents(destination);
    ASSERT_EQ(end, static_cast<int>(file.size()));
    const std::string saved = file.substr(2);
    // Stops the test here if the blob is too short for the header and zlib bytes compared next.
    ASSERT_GT(saved.size(), 10u);
    // The header records the unpacked length, 1000, and not the size of the packed payload.
    EXPECT_EQ(saved.substr(0, 8), blob("PAC", 1000, ""));
    EXPECT_EQ(saved.substr(8, 2), "\x78\xDA");
    EXPECT_LT(saved.size(), 200u);

    CompressStream* reader = compressStream(som_Read);
    // The extra 8 bytes stand for whatever follows an entry in an archive. The entry's size
    // excludes them, and the load must stop in front of them.
    Stream* source = memory(file + "trailing");
    ASSERT_EQ(source->setPosition(2), Success);
    FakeEntry entry(2, static_cast<unsigned>(saved.size()));
    reader->setSourceStream(source);
    reader->setArchiveEntry(&entry);
    Stream* r = streamOf(reader);
    ASSERT_EQ(r->open(), Success);
    EXPECT_EQ(contents(r), text);
    int after = 0;
    source->getPosition(&after);
    // The source stands right behind the blob, with "trailing" still unread.
    EXPECT_EQ(after, static_cast<int>(file.size()));
    EXPECT_EQ(r->close(), Success);
    EXPECT_EQ(source->isClosed(), 0);
}

TEST_F(CompressTest, SavesRoundTrip) {
    // Covers no data, a single byte, text that packs well, bytes that do not, and a run of zeros
    // that would come back empty if lengths were found by a terminator.
    const std::string cases[] = {std::string(), std::string("x"), repeatedText(100000),
                                 randomBytes(5000), std::string(300, '\0')};
    for (const std::string& data : cases) {
        SCOPED_TRACE(data.size());
        const std::string saved = save(data);
        // The count of 4 takes in the literal's closing zero, which is the fourth byte of the tag.
        EXPECT_EQ(saved.substr(0, 4), std::string("PAC", 4));
        // Preset so that the empty case passes only if the load really replaces the text with an
        // empty one.
        std::string back = "unset";
        ASSERT_EQ(load(saved, static_cast<unsigned>(saved.size()), &back), Success);
        EXPECT_EQ(back, data);
    }
}

// An empty file packed into an archive extracts as an empty file.
TEST_F(CompressTest, EmptyStreamSavesSixteenBytesAndLoadsAsEmpty) {
    const std::string saved = save(std::string());
    // The header takes 8 bytes and zlib's form of no data another 8: 2 of header, 2 for an empty
    // block and 4 of checksum.
    ASSERT_EQ(saved.size(), 16u);
    EXPECT_EQ(saved.substr(0, 8), blob("PAC", 0, ""));
    EXPECT_EQ(saved.substr(8, 2), "\x78\xDA");

    CompressStream* c = compressStream(som_Read);
    FakeEntry entry(0, 16);
    c->setSourceStream(memory(saved));
    c->setArchiveEntry(&entry);
    Stream* s = streamOf(c);
    ASSERT_EQ(s->open(), Success);
    EXPECT_EQ(s->isClosed(), 0);
    int size = -1;
    s->getSize(&size);
    EXPECT_EQ(size, 0);
    char byte;
    // An open stream without data gives 0 bytes, the same answer as a closed one; isClosed is what
    // tells them apart.
    EXPECT_EQ(s->read(&byte, 1), 0);
    EXPECT_EQ(s->close(), Success);
}

TEST_F(CompressTest, LoadAcceptsWhatItCanTrustAndRefusesTheRest) {
    // Real zlib payloads that the table puts behind true and false headers.
    const std::string hello = packed("hello");
    const std::string big = packed(repeatedText(5000));
    const std::string empty = packed(std::string());
    struct Case {
        const char* name;
        std::string bytes;
        // Wide enough for both the -1 marker and the largest unsigned size, 0xFFFFFFFF, which one
        // row uses.
        long long stored;  // -1: the whole of bytes
        TResult result;
        std::string data;
    };
    // For a packed blob the recorded length is an upper bound: 1000 over "hello" loads 5 bytes,
    // while 4 is too small and fails. A raw length must be fully backed by both the entry and the
    // source: an entry of 10 leaves 2 bytes after the header, and one of 13 promises 5 where "hel"
    // has 3. An unknown tag loads nothing, so its length does not matter, not even 0xFFFFFFFF.
    const Case cases[] = {
        {"raw blob", blob("RAW", 5, "hello"), -1, Success, "hello"},
        {"raw blob of length 0", blob("RAW", 0, ""), -1, Success, ""},
        {"unknown tag loads nothing", blob("ZIP", 5, "hello"), -1, Success, ""},
        {"unknown tag with an absurd length", blob("ZIP", 0xFFFFFFFFu, ""), -1, Success, ""},
        {"recorded length above the real data", blob("PAC", 1000, hello), -1, Success, "hello"},
        {"packed length 0 with a stream that is not empty", blob("PAC", 0, hello), -1, Failed,
         ""},
        {"packed length 0 with garbage", blob("PAC", 0, "garbage!"), -1, Failed, ""},
        {"payload zlib rejects", blob("PAC", 5, "this is not zlib"), -1, Failed, ""},
        {"recorded length below the real data", blob("PAC", 4, hello), -1, Failed, ""},
        {"recorded length no payload could hold", blob("PAC", 0x7FFFFFF0u, hello), -1, Failed,
         ""},
        {"recorded length beyond an int", blob("PAC", 0xFFFFFFFFu, big), -1, Failed, ""},
        {"truncated packed payload", blob("PAC", 5000, big.substr(0, big.size() / 2)),
         static_cast<long long>(8 + big.size()), Failed, ""},
        {"no payload", blob("PAC", 5, ""), -1, Failed, ""},
        {"entry shorter than a header", blob("PAC", 0, empty), 4, Failed, ""},
        {"truncated raw payload", blob("RAW", 5, "hel"), 13, Failed, ""},
        {"raw length beyond the entry", blob("RAW", 5, "hello"), 10, Failed, ""},
        {"raw length no source could hold", blob("RAW", 0x7FFFFFF0u, "hello"), 0xFFFFFFFFLL,
         Failed, ""},
        {"header cut short", std::string("PAC\0\5", 5), 13, Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A negative value means the entry tells the truth about the blob. Any other value can
        // promise more or less than the source holds.
        unsigned stored = static_cast<unsigned>(c.stored < 0 ? c.bytes.size() : c.stored);
        std::string data = "unset";
        EXPECT_EQ(load(c.bytes, stored, &data), c.result);
        // A failed load leaves the preset text alone, so there is nothing to compare.
        if (c.result == Success) {
            EXPECT_EQ(data, c.data);
        }
    }
}

TEST_F(CompressTest, LoadWithoutEntryOrSourceAndOpeningTwice) {
    // No entry: nothing to load, but the stream opens.
    CompressStream* noEntry = compressStream(som_Read);
    // The source holds a complete raw blob, so the size of 0 below shows that it was ignored.
    noEntry->setSourceStream(memory(blob("RAW", 5, "hello")));
    EXPECT_EQ(streamOf(noEntry)->open(), Success);
    int size = -1;
    streamOf(noEntry)->getSize(&size);
    EXPECT_EQ(size, 0);

    CompressStream* noSource = compressStream(som_Read);
    EXPECT_EQ(streamOf(noSource)->open(), Failed);
    CompressStream* noDestination = compressStream(som_ReadWrite);
    // A read-write stream needs both ends. With the source given, the missing destination is what
    // makes the open fail.
    noDestination->setSourceStream(memory());
    EXPECT_EQ(streamOf(noDestination)->open(), Failed);

    // A second open neither reloads nor drops what the first loaded.
    CompressStream* twice = compressStream(som_Read);
    FakeEntry entry(0, 13);
    // Two blobs, of 13 and 11 bytes. If the second open loaded again it would pick up "abc" and
    // move the source from 13 to 24.
    Stream* source = memory(blob("RAW", 5, "hello") + blob("RAW", 3, "abc"));
    twice->setSourceStream(source);
    twice->setArchiveEntry(&entry);
    Stream* s = streamOf(twice);
    ASSERT_EQ(s->open(), Success);
    EXPECT_EQ(s->open(), Failed);
    EXPECT_EQ(s->isClosed(), 0);
    EXPECT_EQ(contents(s), "hello");
    int position = -1;
    source->getPosition(&position);
    EXPECT_EQ(position, 13);
}

// With plain mode 1 an entry is its bytes: no tag, no length.
TEST_F(CompressTest, PlainModeLoadsAndSavesBareBytes) {
    struct Case {
        const char* name;
        unsigned offset;
        unsigned stored;
        TResult result;
        std::string data;
    };
    // The source below has 15 bytes, with "hello" at 4 and "world" at 10. An entry of 5 at offset
    // 10 ends exactly at 15 and loads; one of 6 would need a sixteenth byte and fails as a whole
    // instead of loading less.
    const Case cases[] = {
        {"inside", 4, 5, Success, "hello"},
        {"up to the end", 10, 5, Success, "world"},
        {"empty", 3, 0, Success, ""},
        {"beyond the end", 10, 6, Failed, ""},
        {"offset beyond the end", 40, 1, Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompressStream* cs = compressStream(som_Read);
        FakeEntry entry(c.offset, c.stored);
        Stream* source = memory("....hello.world");
        // Reading 5 bytes from position 7 would give "lo.wo" in the first case.
        source->setPosition(7);  // the entry's offset decides, not the position
        cs->setSourceStream(source);
        cs->setArchiveEntry(&entry);
        cs->setPlainMode(1);
        Stream* s = streamOf(cs);
        EXPECT_EQ(s->open(), c.result);
        if (c.result == Success) {
            EXPECT_EQ(contents(s), c.data);
        }
    }

    CompressStream* writer = compressStream(som_Write);
    Stream* destination = memory();
    writer->setDestinationStream(destination);
    writer->setPlainMode(1);
    Stream* w = streamOf(writer);
    ASSERT_EQ(w->open(), Success);
    EXPECT_EQ(w->write("bare bytes", 10), 10);
    EXPECT_EQ(w->close(), Success);
    EXPECT_EQ(contents(destination), "bare bytes");

    // Without any data there is no buffer to save.
    ASSERT_EQ(w->open(), Success);
    EXPECT_EQ(w->close(), Failed);
    EXPECT_EQ(contents(destination), "bare bytes");
}

// A destination that stops taking bytes must not leave a damaged blob behind a success.
TEST_F(CompressTest, CloseFailsWhenTheDestinationRefusesTheBlob) {
    // Tagged and bare saves write different things to the destination, so the refusal is tried
    // with both.
    for (int plain = 0; plain <= 1; ++plain) {
        SCOPED_TRACE(plain);
        CompressStream* c = compressStream(som_Write);
        Stream* destination = memory("x");
        char byte;
        ASSERT_EQ(destination->read(&byte, 1), 1);  // at its end: the memory stream refuses writes
        c->setDestinationStream(destination);
        c->setPlainMode(plain);
        Stream* s = streamOf(c);
        ASSERT_EQ(s->open(), Success);
        // Succeeds although the destination takes nothing, because the bytes go into the stream's
        // own buffer. The refusal first shows in close.
        EXPECT_EQ(s->write("data", 4), 4);
        EXPECT_EQ(s->close(), Failed);
        // A failed save still closes the stream, unlike a failed open, whose error stays visible
        // in isClosed.
        EXPECT_EQ(s->isClosed(), 1);
    }
}

// The archive hands over its file stream; a closed one is opened and then left open.
TEST_F(CompressTest, OpensClosedFileStreamsAndLeavesThemOpen) {
    test::TempDir dir;
    const std::string path = dir.path() + "entry.bin";

    BinaryStreamImp* file = make<BinaryStreamImp>(id_BinaryStream);
    ASSERT_NE(file, nullptr);
    Stream* fs = getElementInterface<Stream>(file, interface_Stream);
    file->setFileName(path.c_str());
    // The file stream keeps its own open mode, so the test sets it to suit the direction: writing
    // here, reading before the load below.
    fs->setOpenMode(som_Write);

    CompressStream* writer = compressStream(som_Write);
    writer->setDestinationStream(fs);
    Stream* w = streamOf(writer);
    ASSERT_EQ(w->open(), Success);
    // The destination is already opened by open, before any data is written.
    EXPECT_EQ(fs->isClosed(), 0);
    const std::string text = repeatedText(3000);
    w->write(text.data(), 3000);
    EXPECT_EQ(w->close(), Success);
    EXPECT_EQ(fs->isClosed(), 0);
    int written = 0;
    // Read while the file is still open. The blob starts at 0, so this position is also its size,
    // and the entry below uses it as such.
    fs->getPosition(&written);
    EXPECT_EQ(fs->close(), Success);

    fs->setOpenMode(som_Read);
    CompressStream* reader = compressStream(som_Read);
    FakeEntry entry(0, static_cast<unsigned>(written));
    reader->setSourceStream(fs);
    reader->setArchiveEntry(&entry);
    Stream* r = streamOf(reader);
    ASSERT_EQ(r->open(), Success);
    EXPECT_EQ(fs->isClosed(), 0);
    EXPECT_EQ(contents(r), text);
    EXPECT_EQ(r->close(), Success);
    EXPECT_EQ(fs->isClosed(), 0);
    // The compressing stream left the file open, so closing it is up to the test.
    fs->close();

    // A destination that cannot be opened: its result is the open status until close.
    BinaryStreamImp* missing = make<BinaryStreamImp>(id_BinaryStream);
    Stream* ms = getElementInterface<Stream>(missing, interface_Stream);
    // The folder does not exist, so the file cannot be created and the destination's own open
    // fails.
    const std::string nowhere = dir.path() + "no such folder" + test::SEP + "x.bin";
    missing->setFileName(nowhere.c_str());
    CompressStream* failing = compressStream(som_Write);
    failing->setDestinationStream(ms);
    Stream* f = streamOf(failing);
    EXPECT_EQ(f->open(), FileGeneralError);
    EXPECT_EQ(f->isClosed(), FileGeneralError);
    EXPECT_EQ(f->write("x", 1), 0);
    EXPECT_EQ(f->open(), Failed);  // a failed stream is not retried
    // The stored error is returned by close and outlasts it: isClosed still gives FileGeneralError
    // afterwards and not 1.
    EXPECT_EQ(f->close(), FileGeneralError);
    EXPECT_EQ(f->isClosed(), FileGeneralError);

    // File streams are not on the lists TearDown walks, so the test releases them itself.
    release(missing);
    release(file);
}

// Decompression is serialised process-wide; a lock that stayed taken would hang the other
// thread here.
TEST_F(CompressTest, ConcurrentLoadsBothSucceed) {
    const std::string text = repeatedText(20000);
    const std::string saved = save(text);
    const int rounds = 40;
    struct Worker {
        CompressStream* stream;
        Stream* source;
        // Each thread counts in its own worker, and the main thread reads the counts after the
        // joins, so they need no lock.
        int loaded = 0;
    };
    Worker workers[2];
    // Set up before the threads start, because the helpers add to the fixture's unguarded lists.
    // Each worker has its own source, since a load moves the source's position.
    for (Worker& w : workers) {
        w.stream = compressStream(som_Read);
        w.source = memory(saved);
        w.stream->setSourceStream(w.source);
    }
    // Captures by reference, which works because both threads are joined before the test's locals
    // go away.
    auto run = [&](Worker* w) {
        FakeEntry entry(0, static_cast<unsigned>(saved.size()));
        Stream* s = streamOf(w->stream);
        for (int i = 0; i < rounds; ++i) {
            // The previous round left the source behind the blob, so it has to go back to the
            // start.
            w->source->setPosition(0);
            // Needed in each round because close drops the entry. Without it open would still
            // succeed but load nothing, and the size check below would fail.
            w->stream->setArchiveEntry(&entry);
            int size = 0;
            if (s->open() == Success && s->getSize(&size) == Success &&
                size == static_cast<int>(text.size()))
                ++w->loaded;
            // Closes whatever the result was; a stream left open would refuse the open of the next
            // round.
            s->close();
        }
    };
    std::thread first(run, &workers[0]);
    std::thread second(run, &workers[1]);
    first.join();
    second.join();
    EXPECT_EQ(workers[0].loaded, rounds);
    EXPECT_EQ(workers[1].loaded, rounds);
}

} // namespace
} // namespace QRX2
