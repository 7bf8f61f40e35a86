// The archive on real files in a scratch folder: the byte layout that close produces (header,
// directory, data moved up in place), reading it back, look-ups without case, extraction with
// and without a prefix, damaged files, hostile entry names, empty entries and failing copies.
// Natively the paths are POSIX paths under /tmp; under Wine 'C:\...' paths from GetTempPathA.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <csignal>
#include <unistd.h>
#endif

#include "CoreFixture.h"
#include "FileFaults.h"
#include "QRX2_Archive.h"
#include "QRX2_ArchiveEntry.h"
#include "QRX2_CompressStream.h"
#include "QRX2_IO.h"
#include "QRX2_MemoryStream.h"
#include "TempDir.h"
#include "TestElements.h"
#include "qrx2_os.h"

namespace QRX2 {
namespace {

using test::TempDir;
using Entries = std::vector<std::pair<std::string, std::string>>;

struct Record {
    std::string name;
    unsigned offset;
    unsigned size;
};

// A string literal with its embedded zero bytes.
template <size_t N>
std::string raw(const char (&text)[N]) {
    return std::string(text, N - 1);
}

unsigned u32At(const std::string& bytes, size_t at) {
    unsigned value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    return value;
}

void putU32(std::string& bytes, size_t at, unsigned value) {
    for (size_t i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<char>(value >> (8 * i));
}

// Bytes that deflate can hardly shrink, so the archive is about as large as the data.
std::string noise(size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    return s;
}

// Every path below root, relative to it, leaving out what lies inside `inside`.
std::set<std::string> treeOutside(const std::string& root, const std::string& inside) {
    namespace fs = std::filesystem;
    std::set<std::string> found;
    fs::path keep = fs::path(inside).lexically_normal();
    if (!keep.has_filename())
        keep = keep.parent_path();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        fs::path p = it->path().lexically_normal();
        std::string rel = p.lexically_relative(keep).string();
        if (!rel.empty() && rel != "." && rel.rfind("..", 0) != 0)
            continue;  // inside the destination
        if (rel == ".")
            continue;  // the destination itself
        found.insert(p.lexically_relative(root).string());
    }
    return found;
}

class ArchiveTest : public test::CoreTest {
protected:
    void TearDown() override {
        for (Archive*& a : held)
            release(a);
        CoreTest::TearDown();
    }

    Archive* archive() {
        Archive* a = make<Archive>(id_Archive);
        EXPECT_NE(a, nullptr);
        if (a) {
            a->addReference();
            held.push_back(a);
        }
        return a;
    }

    // Writes an archive with the entries through addEntry and answers close's result.
    TResult writeArchive(const std::string& path, const Entries& list,
                         unsigned short high = 0x0200, unsigned short low = 0) {
        Archive* a = archive();
        if (!a || a->setOpenMode(0) != Success || a->setVersionHigh(high) != Success ||
            a->setVersionLow(low) != Success || a->open(path.c_str()) != Success)
            return Failed;
        for (const auto& entry : list) {
            Stream* s = a->addEntry(entry.first.c_str());
            if (!s)
                return Failed;
            int size = static_cast<int>(entry.second.size());
            if (size > 0 && s->write(entry.second.data(), size) != size)
                return Failed;
            if (a->finishEntry() != Success)
                return Failed;
        }
        return a->close();
    }

    // An archive opened for reading, or null when open failed (the archive is then closed).
    Archive* readArchive(const std::string& path, TResult* result = nullptr) {
        Archive* a = archive();
        TResult opened = a->open(path.c_str());
        if (result)
            *result = opened;
        if (opened != Success) {
            a->close();
            return nullptr;
        }
        return a;
    }

    static std::vector<Record> records(Archive* a) {
        std::vector<Record> list;
        Iterator* it = a->getEntryIterator(eam_ReadOnly);
        if (!it)
            return list;
        for (it->begin(); !it->isEnd(); it->next()) {
            auto* e = static_cast<ArchiveEntry*>(safeElementCast(it->current(), id_ArchiveEntry));
            if (e)
                list.push_back({e->getName() ? e->getName() : "<null>", e->getOffset(),
                                e->getSize()});
        }
        a->releaseEntryIterator(it);
        EXPECT_EQ(it, nullptr);
        return list;
    }

    static std::string entryData(Archive* a, const char* name) {
        Stream* s = a->openEntry(name);
        if (!s)
            return "<not opened>";
        test::Bytes b = test::streamBytes(s);
        EXPECT_EQ(a->closeEntry(), Success);
        return std::string(b.begin(), b.end());
    }

    std::vector<Archive*> held;
    TempDir t;
};

TEST_F(ArchiveTest, ElementsAndEntryRecords) {
    Archive* a = archive();
    EXPECT_EQ(a->getElementID(), id_Archive);
    EXPECT_EQ(a->setType(1), Failed);
    EXPECT_EQ(a->getInterface(interface_IO), nullptr);
    EXPECT_EQ(a->reservedOne(nullptr), Failed);
    EXPECT_EQ(a->reservedTwo(nullptr, nullptr), Failed);
    EXPECT_EQ(a->getOpenMode(), 1);
    EXPECT_EQ(a->getVersionHigh(), 0x0200);
    EXPECT_EQ(a->isClosed(), 1);
    EXPECT_EQ(a->close(), Failed);  // not open
    EXPECT_EQ(a->getEntryIterator(eam_ArrayWrite), nullptr);
    EXPECT_EQ(a->setOpenMode(2), Success);
    EXPECT_EQ(a->getOpenMode(), 0);

    ArchiveEntry* e = make<ArchiveEntry>(id_ArchiveEntry);
    ASSERT_NE(e, nullptr);
    e->addReference();
    EXPECT_EQ(e->getElementID(), id_ArchiveEntry);
    IO* io = getElementInterface<IO>(e, interface_IO);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(e->getInterface(interface_IO), io);
    EXPECT_EQ(e->getInterface(interface_Stream), nullptr);
    EXPECT_EQ(e->getName(), nullptr);

    MemoryStream* m = make<MemoryStream>(id_MemoryStream);
    ASSERT_NE(m, nullptr);
    m->addReference();
    Stream* ms = getElementInterface<Stream>(m, interface_Stream);
    // A nameless entry is written with the empty name.
    e->setOffset(0x01020304);
    e->setSize(9);
    EXPECT_EQ(io->save(ms, 0), Success);
    ASSERT_NE(e->getName(), nullptr);
    EXPECT_STREQ(e->getName(), "");
    e->setName("ab");
    EXPECT_EQ(io->save(ms, 0), Success);
    const std::string expected = raw("\x01\x00\x00\x04\x03\x02\x01\x09\x00\x00\x00"
                                     "\x03\x00" "ab\x00\x04\x03\x02\x01\x09\x00\x00\x00");
    test::Bytes b = test::streamBytes(ms);
    EXPECT_EQ(std::string(b.begin(), b.end()), expected);

    // Read back; a count of 0 is the empty name; a record cut short fails.
    const std::string recordBytes = raw("\x03\x00" "xy\x00\x05\x00\x00\x00\x06\x00\x00\x00"
                                        "\x00\x00\x07\x00\x00\x00\x08\x00\x00\x00"
                                        "\x09\x00" "abc");
    m->setData(recordBytes.data(), static_cast<int>(recordBytes.size()));
    ms->setPosition(0);
    ArchiveEntry* r = make<ArchiveEntry>(id_ArchiveEntry);
    r->addReference();
    IO* rio = getElementInterface<IO>(r, interface_IO);
    EXPECT_EQ(rio->load(ms, 0), Success);
    EXPECT_STREQ(r->getName(), "xy");
    EXPECT_EQ(r->getOffset(), 5u);
    EXPECT_EQ(r->getSize(), 6u);
    ArchiveEntry* r2 = make<ArchiveEntry>(id_ArchiveEntry);
    r2->addReference();
    EXPECT_EQ(getElementInterface<IO>(r2, interface_IO)->load(ms, 0), Success);
    EXPECT_STREQ(r2->getName(), "");
    EXPECT_EQ(r2->getOffset(), 7u);
    EXPECT_EQ(r2->getSize(), 8u);
    EXPECT_EQ(rio->load(ms, 0), Failed);  // 9 name bytes announced, 3 left
    release(r2);
    release(r);
    release(m);
    release(e);
}

TEST_F(ArchiveTest, WrittenLayoutReadsBack) {
    const std::string path = t.file("three.zq");
    const Entries list = {
        {"a.txt", "alpha alpha alpha"}, {"b\\c.txt", "c"}, {"d.bin", noise(3000, 1)}};
    ASSERT_EQ(writeArchive(path, list), Success);

    const std::string bytes = TempDir::slurp(path);
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(0, 8), raw("ZQ11\x02\x00\x00\x00"));
    EXPECT_EQ(bytes.substr(8, 4), raw("RAW\0"));
    const unsigned d = u32At(bytes, 12);
    EXPECT_EQ(d, 12u + 3 * 10 + (6 + 8 + 6));
    EXPECT_EQ(u32At(bytes, 16), 3u);

    Archive* a = readArchive(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->isClosed(), 0);
    std::vector<Record> r = records(a);
    ASSERT_EQ(r.size(), 3u);
    unsigned expectedOffset = 8 + d;
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(list[i].first);
        EXPECT_EQ(r[i].name, list[i].first);
        EXPECT_EQ(r[i].offset, expectedOffset);
        EXPECT_EQ(bytes.substr(r[i].offset, 4), raw("PAC\0"));
        EXPECT_EQ(entryData(a, list[i].first.c_str()), list[i].second);
        expectedOffset += r[i].size;
    }
    EXPECT_EQ(bytes.size(), r.back().offset + r.back().size);
    EXPECT_EQ(a->close(), Success);
    EXPECT_EQ(a->isClosed(), 1);
    EXPECT_EQ(records(a).size(), 3u);  // the list outlives close
}

TEST_F(ArchiveTest, VersionHalvesAreBigEndian) {
    const std::string path = t.file("v.zq");
    ASSERT_EQ(writeArchive(path, {{"x", "y"}}, 0x0102, 3), Success);
    EXPECT_EQ(TempDir::slurp(path).substr(4, 4), raw("\x01\x02\x00\x03"));
    Archive* a = readArchive(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getVersionHigh(), 0x0102);
    EXPECT_EQ(a->getVersionLow(), 3);
}

// 128 names of 4393 bytes with their terminators: D = 12 + 128 * 10 + 4393. The header and
// directory then exceed one 4096-byte chunk, so the move works with 8192-byte buffers.
TEST_F(ArchiveTest, LargeDirectoryMovesDataWithLargerChunks) {
    Entries list;
    size_t nameBytes = 0;
    for (int i = 0; i < 128; ++i) {
        // 41 names of 34 characters and 87 of 33.
        char number[8];
        std::snprintf(number, sizeof number, "%03d", i);
        std::string n = std::string("folder\\entry_") + number;
        n.resize(i < 41 ? 34 : 33, 'x');
        list.push_back({n, noise(200 + static_cast<size_t>(i), static_cast<unsigned>(i))});
        nameBytes += n.size() + 1;
    }
    ASSERT_EQ(nameBytes, 4393u);
    const std::string path = t.file("big.zq");
    ASSERT_EQ(writeArchive(path, list), Success);

    const std::string bytes = TempDir::slurp(path);
    EXPECT_EQ(u32At(bytes, 12), 5685u);
    Archive* a = readArchive(path);
    ASSERT_NE(a, nullptr);
    std::vector<Record> r = records(a);
    ASSERT_EQ(r.size(), 128u);
    EXPECT_EQ(r[0].offset, 5693u);
    for (size_t i = 0; i < r.size(); ++i)
        ASSERT_EQ(entryData(a, r[i].name.c_str()), list[i].second) << r[i].name;
    EXPECT_EQ(bytes.size(), r.back().offset + r.back().size);
}

// A data area hundreds of times larger than the two buffers, written over a longer file that is
// no archive: every byte must come out where it belongs and the file must end with the data.
TEST_F(ArchiveTest, CloseMovesALargeDataAreaOverAnOldFile) {
    const std::string path = t.put("many.zq", noise(3 * 1024 * 1024, 99));
    Archive* probe = archive();
    EXPECT_EQ(probe->open(path.c_str()), Failed);  // not an archive
    EXPECT_EQ(records(probe).size(), 0u);
    EXPECT_EQ(probe->close(), Success);

    Entries list;
    for (unsigned i = 0; i < 40; ++i)
        list.push_back({"e" + std::to_string(i), noise(30000 + i * 777, i + 7)});
    ASSERT_EQ(writeArchive(path, list), Success);

    Archive* a = readArchive(path);
    ASSERT_NE(a, nullptr);
    std::vector<Record> r = records(a);
    ASSERT_EQ(r.size(), list.size());
    for (size_t i = 0; i < r.size(); ++i) {
        if (i > 0) {
            EXPECT_EQ(r[i].offset, r[i - 1].offset + r[i - 1].size);
        }
        ASSERT_EQ(entryData(a, list[i].first.c_str()), list[i].second) << list[i].first;
    }
    EXPECT_EQ(TempDir::slurp(path).size(), r.back().offset + r.back().size);
}

// An archive written over a longer file must end where its data ends; when the file cannot be
// cut there, stale bytes follow the archive and close must say so.
TEST_F(ArchiveTest, CloseFailsWhenTheOldFileCannotBeCut) {
    test::UncuttableFile target(t.path(), std::string(200000, 'o'));
    if (!target.available())
        GTEST_SKIP() << "this system cuts the file whatever is done to it";
    EXPECT_EQ(writeArchive(target.path(), {{"a.txt", "short"}}), Failed);
}

TEST_F(ArchiveTest, LookUpIgnoresCase) {
    const std::string path = t.file("sdk.zq");
    ASSERT_EQ(writeArchive(path, {{"SDK\\Include\\A.H", "#pragma once"}, {"B", "b"}}), Success);
    Archive* a = readArchive(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->hasEntry("sdk\\include\\a.h"), Success);
    EXPECT_EQ(a->hasEntry("SDK\\INCLUDE\\A.H"), Success);
    EXPECT_EQ(a->hasEntry("sdk\\include\\a.hh"), Failed);
    EXPECT_EQ(a->hasEntry("sdk\\include\\a"), Failed);
    EXPECT_EQ(a->hasEntry(nullptr), Failed);
    EXPECT_EQ(a->openEntry(nullptr), nullptr);
    EXPECT_EQ(a->openEntry("missing"), nullptr);

    Stream* s = a->openEntry("sdk\\include\\a.h");
    ASSERT_NE(s, nullptr);
    int size = 0;
    EXPECT_EQ(s->getSize(&size), Success);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(a->openEntry("b"), nullptr);  // one entry stream at a time
    EXPECT_EQ(a->closeEntry(), Success);
    EXPECT_EQ(a->closeEntry(), Failed);
    EXPECT_EQ(entryData(a, "b"), "b");
}

TEST_F(ArchiveTest, ExtractAllWithAndWithoutPrefix) {
    const std::string path = t.file("res.zq");
    ASSERT_EQ(writeArchive(path, {{"QRX2_Resources\\", ""},
                                  {"QRX2_Resources\\templates\\a.css", "body{}"},
                                  {"qrx2_resources\\b.txt", "bee"},
                                  {"Other\\c.txt", "sea"}}),
              Success);
    Archive* a = readArchive(path);
    ASSERT_NE(a, nullptr);
    // An older, longer file is cut to the entry's length.
    t.put("dest\\b.txt", "an older and much longer b.txt");
    const std::string dest = t.file("dest\\");
    EXPECT_EQ(a->extractAll(dest.c_str(), "QRX2_RESOURCES\\"), Success);
    EXPECT_EQ(TempDir::slurp(t.file("dest\\templates\\a.css")), "body{}");
    EXPECT_EQ(TempDir::slurp(t.file("dest\\b.txt")), "bee");
    EXPECT_FALSE(TempDir::exists(t.file("dest\\c.txt")));
    EXPECT_FALSE(TempDir::exists(t.file("dest\\Other")));

    const std::string all = t.file("all\\deeper\\");
    ASSERT_EQ(writeArchive(t.file("flat.zq"), {{"x\\y\\z.txt", "z"}, {"top.txt", "t"}}), Success);
    Archive* flat = readArchive(t.file("flat.zq"));
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->extractAll(all.c_str(), nullptr), Success);
    EXPECT_EQ(TempDir::slurp(t.file("all\\deeper\\x\\y\\z.txt")), "z");
    EXPECT_EQ(TempDir::slurp(t.file("all\\deeper\\top.txt")), "t");
}

TEST_F(ArchiveTest, ExtractFileNeedsTheFolderAndTheEntry) {
    const std::string path = t.file("one.zq");
    ASSERT_EQ(writeArchive(path, {{"Plug\\X.dlu", noise(5000, 3)}, {"empty", ""}}), Success);
    Archive* a = readArchive(path);
    ASSERT_NE(a, nullptr);

    const std::string target = t.put("x.dlu", noise(9000, 4));  // longer: must be cut
    EXPECT_EQ(a->extractFile(target.c_str(), "plug\\x.DLU"), Success);
    EXPECT_EQ(TempDir::slurp(target), noise(5000, 3));
    const std::string stale = t.put("stale.txt", "old");
    EXPECT_EQ(a->extractFile(stale.c_str(), "EMPTY"), Success);
    EXPECT_TRUE(TempDir::exists(stale));
    EXPECT_EQ(TempDir::slurp(stale), "");

    EXPECT_EQ(a->extractFile(t.file("nofolder\\x.dlu").c_str(), "Plug\\X.dlu"), Failed);
    EXPECT_FALSE(TempDir::exists(t.file("nofolder")));
    EXPECT_EQ(a->extractFile(t.file("y.dlu").c_str(), "Plug\\Y.dlu"), Failed);
    EXPECT_FALSE(TempDir::exists(t.file("y.dlu")));
}

// Damaged headers and directories fail cleanly: nothing is loaded, and a huge count neither
// allocates nor loops for records that are not there.
TEST_F(ArchiveTest, DamagedHeadersFailWithoutEntries) {
    const std::string path = t.file("good.zq");
    ASSERT_EQ(writeArchive(path, {{"a", "1"}, {"b", "2"}, {"c", "3"}}), Success);
    const std::string good = TempDir::slurp(path);

    struct Case {
        const char* what;
        size_t at;
        unsigned value;  // a u32 put at `at`
        size_t keep;     // bytes kept of the file
        TResult opens;
    };
    const size_t all = good.size();
    const Case cases[] = {
        {"wrong magic", 0, 0x31315159, all, Failed},  // "YQ11"
        {"wrong directory tag", 8, 0x01574152, all, Failed},  // "RAW\1"
        {"count 0x7FFFFFFF", 16, 0x7FFFFFFF, all, Failed},
        {"count one above what the file holds", 16, static_cast<unsigned>((all - 20) / 10 + 1), all,
         Failed},
        {"negative count: no entries", 16, 0x80000000u, all, Success},
        {"header cut short", 16, 3, 18, Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        putU32(bad, c.at, c.value);
        bad.resize(c.keep);
        const std::string badPath = t.put(std::string("bad-") + std::to_string(&c - cases), bad);
        Archive* a = archive();
        EXPECT_EQ(a->open(badPath.c_str()), c.opens);
        EXPECT_EQ(records(a).size(), 0u);
        EXPECT_EQ(a->hasEntry("a"), Failed);
    }

    // A record whose name runs past the end of the file ends the directory there.
    std::string cut = good;
    const size_t second = 20 + 2 + 2 + 8;  // behind the first record ("a")
    cut[second] = '\xFF';
    cut[second + 1] = '\xFF';
    Archive* a = readArchive(t.put("cut.zq", cut));
    ASSERT_NE(a, nullptr);
    std::vector<Record> r = records(a);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].name, "a");
    EXPECT_EQ(entryData(a, "a"), "1");
}

// Names that would place a file outside the destination are refused, counted as failed entries,
// and end the extraction like any failed entry; harmless look-alikes are written.
TEST_F(ArchiveTest, HostileNamesStayInsideTheDestination) {
    const char* hostile[] = {"..\\evil.txt",   "a\\..\\..\\evil.txt", "\\abs.txt",
                             "/abs.txt",       "C:\\evil.txt",        "x:y.txt",
                             "sub\\..",        "..",                  "a/../../evil.txt",
                             "sub\\..\\..\\evil.txt", "..\\",         "ok\\..\\evil.txt"};
    int serial = 0;
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        const std::string parent = t.file("p" + std::to_string(serial++) + "\\");
        const std::string dest = parent + "dest" + test::SEP;
        std::filesystem::create_directories(dest + "inner");
        const std::string path = parent + "h.zq";
        ASSERT_EQ(writeArchive(path, {{"first.txt", "1"}, {name, "evil"}, {"last.txt", "2"}}),
                  Success);
        const std::set<std::string> before = treeOutside(parent, dest);
        Archive* a = readArchive(path);
        ASSERT_NE(a, nullptr);
        // From inside a folder of the destination as well: one step up still leaves it.
        EXPECT_EQ(a->extractAll((dest + "inner" + test::SEP).c_str(), nullptr), Failed);
        EXPECT_EQ(a->extractAll(dest.c_str(), nullptr), Failed);
        EXPECT_EQ(treeOutside(parent, dest), before);
        EXPECT_EQ(TempDir::slurp(dest + "first.txt"), "1");
        EXPECT_FALSE(TempDir::exists(dest + "last.txt"));
        EXPECT_FALSE(TempDir::exists(dest + "evil.txt"));
        EXPECT_FALSE(TempDir::exists(dest + "abs.txt"));
    }

    const std::string path = t.file("fine.zq");
    ASSERT_EQ(writeArchive(path, {{"..a.txt", "1"}, {"a..b\\c..txt", "2"}, {"p\\.\\q.txt", "3"}}),
              Success);
    Archive* a = readArchive(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->extractAll(t.file("fine\\").c_str(), nullptr), Success);
    EXPECT_EQ(TempDir::slurp(t.file("fine\\..a.txt")), "1");
    EXPECT_EQ(TempDir::slurp(t.file("fine\\a..b\\c..txt")), "2");
    EXPECT_EQ(TempDir::slurp(t.file("fine\\p\\q.txt")), "3");
}

TEST_F(ArchiveTest, EmptyEntryExtractsAsEmptyFile) {
    const std::string empty = t.put("src\\empty.txt", "");
    const std::string path = t.file("e.zq");
    Archive* w = archive();
    ASSERT_EQ(w->setOpenMode(0), Success);
    ASSERT_EQ(w->open(path.c_str()), Success);
    Stream* s = w->addEntry("a.txt");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->write("A", 1), 1);
    EXPECT_EQ(w->finishEntry(), Success);
    EXPECT_EQ(w->addFile(empty.c_str(), "empty.txt"), Success);
    EXPECT_EQ(w->addFile(t.put("src\\c.txt", "C").c_str(), "c.txt"), Success);
    EXPECT_EQ(w->close(), Success);

    Archive* a = readArchive(path);
    ASSERT_NE(a, nullptr);
    t.put("out\\empty.txt", "stale content");
    EXPECT_EQ(a->extractAll(t.file("out\\").c_str(), nullptr), Success);
    EXPECT_EQ(TempDir::slurp(t.file("out\\a.txt")), "A");
    EXPECT_TRUE(TempDir::exists(t.file("out\\empty.txt")));
    EXPECT_EQ(TempDir::slurp(t.file("out\\empty.txt")), "");
    EXPECT_EQ(TempDir::slurp(t.file("out\\c.txt")), "C");
}

TEST_F(ArchiveTest, AFailedEntryEndsTheFolder) {
    const std::string path = t.file("f.zq");
    ASSERT_EQ(writeArchive(path, {{"e1", std::string(500, '1')}, {"e2", std::string(500, '2')},
                                  {"e3", "3"}, {"e4", "4"}}),
              Success);
    Archive* probe = readArchive(path);
    ASSERT_NE(probe, nullptr);
    std::vector<Record> r = records(probe);
    ASSERT_EQ(r.size(), 4u);
    std::string bytes = TempDir::slurp(path);
    // Spoil the zlib stream of e2 behind its blob header.
    bytes[r[1].offset + 8] = '\xFF';
    bytes[r[1].offset + 9] = '\xFF';
    const std::string spoiled = t.put("spoiled.zq", bytes);

    Archive* a = readArchive(spoiled);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->extractAll(t.file("out\\").c_str(), nullptr), Failed);
    EXPECT_EQ(TempDir::slurp(t.file("out\\e1")), std::string(500, '1'));
    EXPECT_FALSE(TempDir::exists(t.file("out\\e3")));
    EXPECT_FALSE(TempDir::exists(t.file("out\\e4")));
    EXPECT_EQ(a->extractFile(t.file("e2").c_str(), "e2"), Failed);
    EXPECT_EQ(a->openEntry("e2"), nullptr);
    EXPECT_EQ(entryData(a, "e3"), "3");  // a failed open leaves no entry stream behind
}

TEST_F(ArchiveTest, EntryStreamsOneAtATime) {
    const std::string kept = t.put("kept.zq", "not touched without entries");
    Archive* idle = archive();
    ASSERT_EQ(idle->setOpenMode(0), Success);
    ASSERT_EQ(idle->open(kept.c_str()), Success);
    EXPECT_EQ(idle->setOpenMode(1), Failed);  // only while closed
    EXPECT_EQ(idle->close(), Success);
    EXPECT_EQ(TempDir::slurp(kept), "not touched without entries");

    const std::string path = t.file("w.zq");
    Archive* a = archive();
    ASSERT_EQ(a->setOpenMode(0), Success);
    EXPECT_EQ(a->addEntry("early"), nullptr);  // not open
    ASSERT_EQ(a->open(path.c_str()), Success);
    EXPECT_EQ(a->open(path.c_str()), Failed);  // already open
    EXPECT_EQ(a->finishEntry(), Failed);
    Stream* s = a->addEntry("one");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->write("1", 1), 1);
    EXPECT_EQ(a->addEntry("two"), nullptr);
    EXPECT_EQ(a->openEntry("one"), nullptr);
    EXPECT_EQ(a->closeEntry(), Failed);  // an entry being added is ended by finishEntry only
    EXPECT_EQ(a->finishEntry(), Success);
    EXPECT_EQ(a->finishEntry(), Failed);
    s = a->addEntry("two");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->write("22", 2), 2);
    // close ends the entry being added.
    EXPECT_EQ(a->close(), Success);

    Archive* r = readArchive(path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(entryData(r, "one"), "1");
    EXPECT_EQ(entryData(r, "two"), "22");
}

TEST_F(ArchiveTest, AddFileReadsItsSourceOnly) {
    const std::string path = t.file("files.zq");
    const std::string locked = t.put("locked.txt", "read-only content");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    Archive* a = archive();
    ASSERT_EQ(a->setOpenMode(0), Success);
    ASSERT_EQ(a->open(path.c_str()), Success);
    EXPECT_EQ(a->addFile(t.file("missing.txt").c_str(), "missing.txt"), Failed);
    EXPECT_FALSE(TempDir::exists(t.file("missing.txt")));
    EXPECT_EQ(a->hasEntry("missing.txt"), Failed);
    EXPECT_EQ(a->addFile(locked.c_str(), "locked.txt"), Success);
    EXPECT_EQ(a->close(), Success);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);

    Archive* r = readArchive(path);
    ASSERT_NE(r, nullptr);
    std::vector<Record> rec = records(r);
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].name, "locked.txt");
    EXPECT_EQ(entryData(r, "locked.txt"), "read-only content");
}

TEST_F(ArchiveTest, AddDirectoryStoresVisibleFilesByRelativeName) {
    t.put("tree\\a.txt", "a");
    t.put("tree\\sub\\b.txt", noise(4000, 5));
    t.put("tree\\sub\\deep\\c.txt", "c");
    t.put("tree\\sub\\empty.txt", "");
    t.put("tree\\.hidden.txt", "h");
    t.put("tree\\.hid\\x.txt", "x");
#ifdef _WIN32
    // On Windows hiding is an attribute, not a name.
    SetFileAttributesA(t.file("tree\\.hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA(t.file("tree\\.hid").c_str(), FILE_ATTRIBUTE_HIDDEN);
#endif

    const std::string path = t.file("tree.zq");
    Archive* a = archive();
    ASSERT_EQ(a->setOpenMode(0), Success);
    ASSERT_EQ(a->open(path.c_str()), Success);
    EXPECT_EQ(a->addDirectory(t.file("tree").c_str()), Failed);  // no final separator
    EXPECT_EQ(a->addDirectory(t.file("tree\\").c_str()), Success);
    EXPECT_EQ(a->close(), Success);

    Archive* r = readArchive(path);
    ASSERT_NE(r, nullptr);
    std::set<std::string> names;
    for (const Record& rec : records(r))
        names.insert(rec.name);
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "sub\\b.txt", "sub\\deep\\c.txt",
                                            "sub\\empty.txt"}));
    EXPECT_EQ(entryData(r, "sub\\b.txt"), noise(4000, 5));
    EXPECT_EQ(entryData(r, "sub\\deep\\c.txt"), "c");
    EXPECT_EQ(entryData(r, "sub\\empty.txt"), "");
}

// Entries that a lone blob would load as no data or short data fail as entries, before their
// destination is touched: a file that was there keeps its bytes, a missing one is not created.
TEST_F(ArchiveTest, DamagedEntriesFailAndLeaveTheDestinationAlone) {
    const std::string text(3000, 't');
    const std::string path = t.file("good.zq");
    ASSERT_EQ(writeArchive(path, {{"x.dlu", text}, {"raw.txt", ""}}), Success);
    Archive* probe = readArchive(path);
    ASSERT_NE(probe, nullptr);
    const std::vector<Record> r = records(probe);
    ASSERT_EQ(r.size(), 2u);
    const std::string good = TempDir::slurp(path);

    struct Case {
        const char* what;
        size_t at;
        std::string bytes;
    };
    std::string longer(4, '\0');
    putU32(longer, 0, static_cast<unsigned>(text.size() + 1));
    const Case cases[] = {
        {"unknown tag", r[0].offset, raw("ZIP\0")},
        {"inflates to fewer bytes than recorded", r[0].offset + 4, longer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        bad.replace(c.at, c.bytes.size(), c.bytes);
        const std::string where = std::string("case") + std::to_string(&c - cases) + "\\";
        Archive* a = readArchive(t.put(where + "bad.zq", bad));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->openEntry("x.dlu"), nullptr);
        EXPECT_EQ(a->openEntryAt(0), nullptr);
        const std::string kept = t.put(where + "kept.dlu", "the installed version");
        EXPECT_EQ(a->extractFile(kept.c_str(), "x.dlu"), Failed);
        EXPECT_EQ(TempDir::slurp(kept), "the installed version");
        EXPECT_EQ(a->extractFileAt(t.file(where + "new.dlu").c_str(), 0), Failed);
        EXPECT_FALSE(TempDir::exists(t.file(where + "new.dlu")));
        const std::string installed = t.put(where + "all\\x.dlu", "the installed version");
        EXPECT_EQ(a->extractAll(t.file(where + "all\\").c_str(), nullptr), Failed);
        EXPECT_EQ(TempDir::slurp(installed), "the installed version");
        // The sound entry behind it still loads.
        EXPECT_EQ(entryData(a, "raw.txt"), "");
    }
}

// Names that differ only in case are two entries; by position each one is reached, where a
// name reaches only the first.
// With every write create-only, an entry whose destination name is taken fails, and the file
// that has the name is neither written into nor removed as a failed copy would be: it is not the
// extraction's.
TEST_F(ArchiveTest, ACreateOnlyExtractionLeavesATakenNameAlone) {
    const std::string path = t.file("a.zq");
    ASSERT_EQ(writeArchive(path, {{"x.dlu", "new bytes"}}), Success);
    Archive* a = readArchive(path);
    ASSERT_NE(a, nullptr);
    const std::string taken = t.put("taken.dlu", "someone else's");
    const std::string fresh = t.file("fresh.dlu");
    os::createOnly(true);
    const TResult onTaken = a->extractFileAt(taken.c_str(), 0);
    const TResult onFresh = a->extractFile(fresh.c_str(), "x.dlu");
    os::createOnly(false);
    EXPECT_EQ(onTaken, Failed);
    EXPECT_EQ(TempDir::slurp(taken), "someone else's");
    EXPECT_EQ(onFresh, Success);
    EXPECT_EQ(TempDir::slurp(fresh), "new bytes");
}

TEST_F(ArchiveTest, EntriesByPosition) {
    const std::string path = t.file("case.zq");
    ASSERT_EQ(writeArchive(path, {{"A.txt", "upper"}, {"a.txt", "lower"}, {"b", noise(5000, 2)}}),
              Success);
    Archive* a = readArchive(path);
    ASSERT_NE(a, nullptr);
    const std::string expected[] = {"upper", "lower", noise(5000, 2)};
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Stream* s = a->openEntryAt(i);
        ASSERT_NE(s, nullptr);
        test::Bytes b = test::streamBytes(s);
        EXPECT_EQ(std::string(b.begin(), b.end()), expected[i]);
        EXPECT_EQ(a->openEntryAt(i), nullptr);  // one entry stream at a time
        EXPECT_EQ(a->closeEntry(), Success);
        const std::string out = t.file("out" + std::to_string(i));
        EXPECT_EQ(a->extractFileAt(out.c_str(), i), Success);
        EXPECT_EQ(TempDir::slurp(out), expected[i]);
    }
    EXPECT_EQ(a->openEntryAt(3), nullptr);
    EXPECT_EQ(a->extractFileAt(t.file("none").c_str(), 3), Failed);
    EXPECT_FALSE(TempDir::exists(t.file("none")));
    EXPECT_EQ(entryData(a, "A.TXT"), "upper");
    // An empty destination would put the entries at the root of the drive.
    EXPECT_EQ(a->extractAll("", nullptr), Failed);
}

// A blob packed elsewhere and added as it is gives the very archive that writing the data
// through an entry stream gives.
TEST_F(ArchiveTest, AddedBlobsMakeTheSameArchive) {
    const Entries list = {{"a.txt", std::string(3000, 'a')}, {"sub\\n.bin", noise(7000, 3)},
                          {"empty", ""}};
    const std::string streamed = t.file("streamed.zq");
    ASSERT_EQ(writeArchive(streamed, list), Success);

    CompressDevice* device = make<CompressDevice>(id_CompressDevice);
    ASSERT_NE(device, nullptr);
    device->addReference();
    const std::string blobbed = t.file("blobbed.zq");
    Archive* w = archive();
    EXPECT_EQ(w->addBlob("early", "PAC\0\0\0\0\0", 8), Failed);  // not open
    ASSERT_EQ(w->setOpenMode(0), Success);
    ASSERT_EQ(w->open(blobbed.c_str()), Success);
    EXPECT_EQ(w->addBlob("short", "PAC", 3), Failed);
    for (const auto& entry : list) {
        int size = 0;
        char* blob = packBlob(device, entry.second.data(), static_cast<int>(entry.second.size()),
                              &size);
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(w->addBlob(entry.first.c_str(), blob, size), Success);
        std::free(blob);
    }
    EXPECT_EQ(w->close(), Success);
    release(device);
    EXPECT_EQ(TempDir::slurp(blobbed), TempDir::slurp(streamed));

    Archive* r = readArchive(blobbed);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->addBlob("x", "PAC\0\0\0\0\0", 8), Failed);  // open for reading
    EXPECT_EQ(entryData(r, "sub\\n.bin"), noise(7000, 3));
}

#ifndef _WIN32
// A device that refuses every write stands in for a full disk: the failed blob, the failed
// copy and the failed header write are all reported.
TEST_F(ArchiveTest, FullDiskFailsWritesAndCopies) {
    const char* full = "/dev/full";
    if (!TempDir::exists(full))
        GTEST_SKIP() << "no /dev/full";
    Archive* w = archive();
    ASSERT_EQ(w->setOpenMode(0), Success);
    ASSERT_EQ(w->open(full), Success);
    Stream* s = w->addEntry("x");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->write("data", 4), 4);
    EXPECT_EQ(w->finishEntry(), Failed);
    EXPECT_EQ(w->addFile(t.put("src.txt", "abc").c_str(), "src.txt"), Failed);
    EXPECT_EQ(w->close(), Failed);

    const std::string path = t.file("ok.zq");
    ASSERT_EQ(writeArchive(path, {{"x", noise(3000, 8)}, {"small", noise(1000, 9)}}), Success);
    Archive* r = readArchive(path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->extractFile(full, "x"), Failed);
    // Data that goes out in a single write: only the result of that last write can tell.
    EXPECT_EQ(r->extractFile(full, "small"), Failed);
    // A failed copy removes what it wrote, but a device is no file of ours.
    EXPECT_TRUE(TempDir::exists(full));
}

// A copy that stops half-way (here at a file size limit) leaves no partial file under the real
// name, neither a new one nor an older file it had begun to write over.
TEST_F(ArchiveTest, AFailedCopyLeavesNoPartialFile) {
    const std::string path = t.file("big.zq");
    ASSERT_EQ(writeArchive(path, {{"big.dlu", noise(300 * 1024, 6)}}), Success);
    Archive* a = readArchive(path);
    ASSERT_NE(a, nullptr);
    const std::string older = t.put("older\\big.dlu", "an older version");
    const std::string fresh = t.file("fresh.dlu");

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 100 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const TResult toFresh = a->extractFile(fresh.c_str(), "big.dlu");
    const TResult toOlder = a->extractAll(t.file("older\\").c_str(), nullptr);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_EQ(toFresh, Failed);
    EXPECT_FALSE(TempDir::exists(fresh));
    EXPECT_EQ(toOlder, Failed);
    EXPECT_FALSE(TempDir::exists(older));
}
#endif

} // namespace
} // namespace QRX2
