// FilePath: a path with separators but no ':' gets no drive and a
// dir up to its last separator, so full path = drive + dir + file name always holds.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CoreFixture.h"
#include "QRX2_FilePath.h"

using namespace QRX2;

namespace {

// Expected components; null means absent (for fileName also: present without text).
struct Parts {
    // Null and "" are different answers here: a path that was never set has a null full path,
    // while setting null or "" leaves an empty text.
    const char* full;
    const char* drive;
    const char* dir;
    // A path that ends in a separator, such as "C:\" or "sub/", has the file name "", while
    // setFileName(nullptr) leaves null. In both cases name and ext are null.
    const char* fileName;
    const char* name;
    const char* ext;
};

// Compares text with text, but an expected null demands a null pointer, so an empty string does
// not pass for an absent component.
void expectText(const char* actual, const char* expected, const char* what) {
    if (expected) {
        EXPECT_STREQ(actual, expected) << what;
    } else {
        // The text is streamed only when the check fails, that is when actual is not null, so a
        // null pointer never reaches the message.
        EXPECT_EQ(actual, nullptr) << what << " is \"" << actual << "\"";
    }
}

// Checks the six getters against the row first and then against each other. The second part does
// not use the row, so a mistake in the table cannot hide a full path that disagrees with its
// components.
void expectParts(FilePath* p, const Parts& e) {
    expectText(p->getFullPath(), e.full, "full path");
    expectText(p->getDrive(), e.drive, "drive");
    expectText(p->getDir(), e.dir, "dir");
    expectText(p->getFileName(), e.fileName, "file name");
    expectText(p->getName(), e.name, "name");
    expectText(p->getExt(), e.ext, "ext");
    // The invariants: full = drive + dir + file name; a split file name = name + ext.
    std::string joined = std::string(p->getDrive() ? p->getDrive() : "") +
                         (p->getDir() ? p->getDir() : "") +
                         (p->getFileName() ? p->getFileName() : "");
    // Absent components count as empty text on both sides, because a std::string cannot be built
    // from or compared with a null pointer.
    EXPECT_EQ(joined, p->getFullPath() ? p->getFullPath() : "") << "full = drive + dir + file";
    // Without text in the file name there is nothing to split, and a null one must not reach the
    // comparison below.
    if (p->getFileName() && *p->getFileName()) {
        // The extension carries its own dot, so the two join without one: "pack.tar" + ".gz" gives
        // "pack.tar.gz".
        EXPECT_EQ(std::string(p->getName() ? p->getName() : "") + (p->getExt() ? p->getExt() : ""),
                  p->getFileName());
    }
}

class FilePathTest : public test::CoreTest {
protected:
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed creation is
    // only recorded here. Callers test the pointer again before using it, and give the object back
    // with release().
    FilePath* fresh() {
        FilePath* p = make<FilePath>(id_FilePath);
        EXPECT_NE(p, nullptr);
        return p;
    }
};

// One object goes through the whole table, so each row also has to overwrite what the row before
// it left behind.
TEST_F(FilePathTest, SplitsTheFullPath) {
    FilePath* p = fresh();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getElementID(), id_FilePath);
    EXPECT_EQ(p->setType(3), Failed);
    EXPECT_EQ(p->getType(), 0);
    EXPECT_EQ(p->getInterface(interface_Stream), nullptr);
    EXPECT_EQ(p->getFullPath(), nullptr);  // nothing set yet

    // The rows fix where the cuts fall. The drive ends at the last colon, so "C:\a:b\c.txt" splits
    // into "C:\a:", "b\" and "c.txt". Without a separator the whole text is the file name, even in
    // "C:file.txt". The extension starts at the last dot, so ".profile" has an empty name and
    // "file." has the extension ".".
    const struct {
        const char* path;
        Parts parts;
    } cases[] = {
        {"C:\\MyStuff\\Examples\\myText.txt",
         {"C:\\MyStuff\\Examples\\myText.txt", "C:", "\\MyStuff\\Examples\\", "myText.txt",
          "myText", ".txt"}},
        {"C:\\", {"C:\\", "C:", "\\", "", nullptr, nullptr}},
        {"D:/data/pack.tar.gz", {"D:/data/pack.tar.gz", "D:", "/data/", "pack.tar.gz", "pack.tar", ".gz"}},
        {".profile", {".profile", nullptr, nullptr, ".profile", "", ".profile"}},
        {"file.", {"file.", nullptr, nullptr, "file.", "file", "."}},
        {"readme", {"readme", nullptr, nullptr, "readme", "readme", nullptr}},
        {"C:file.txt", {"C:file.txt", nullptr, nullptr, "C:file.txt", "C:file", ".txt"}},
        {"C:\\a:b\\c.txt", {"C:\\a:b\\c.txt", "C:\\a:", "b\\", "c.txt", "c", ".txt"}},
        // Separators without a colon.
        {"docs\\file.txt", {"docs\\file.txt", nullptr, "docs\\", "file.txt", "file", ".txt"}},
        {"\\\\server\\share\\file.txt",
         {"\\\\server\\share\\file.txt", nullptr, "\\\\server\\share\\", "file.txt", "file", ".txt"}},
        {"/tmp/x/y.txt", {"/tmp/x/y.txt", nullptr, "/tmp/x/", "y.txt", "y", ".txt"}},
        {"sub/", {"sub/", nullptr, "sub/", "", nullptr, nullptr}},
        {nullptr, {"", nullptr, nullptr, nullptr, nullptr, nullptr}},
        {"", {"", nullptr, nullptr, nullptr, nullptr, nullptr}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        // Reusing one path also shows that a split removes every old component.
        ASSERT_EQ(p->setFullPath("Z:\\old\\stale.name.ext"), Success);
        ASSERT_EQ(p->setFullPath(c.path), Success);
        expectParts(p, c.parts);
    }
    release(p);
}

// A changed component must show up in the full path, and a changed name or extension in the file
// name as well. Changes to the file name or the full path work the other way and are split again:
// "y.dat" with ".gz" added becomes name "y.dat" and extension ".gz".
TEST_F(FilePathTest, RecomposesAfterEveryChange) {
    const struct {
        const char* start;  // null: a fresh path that was never set
        const char* what;
        // May make several changes in a row. Their results are not looked at, only the state after
        // the last one is compared with parts.
        std::function<void(FilePath*)> change;
        Parts parts;
    } cases[] = {
        {"C:\\x\\y.dat", "setFileName(null)", [](FilePath* p) { p->setFileName(nullptr); },
         {"C:\\x\\", "C:", "\\x\\", nullptr, nullptr, nullptr}},
        {"docs\\file.txt", "setExt(.bak) keeps the folder", [](FilePath* p) { p->setExt(".bak"); },
         {"docs\\file.bak", nullptr, "docs\\", "file.bak", "file", ".bak"}},
        {"\\\\server\\share\\file.txt", "UNC setExt", [](FilePath* p) { p->setExt(".bak"); },
         {"\\\\server\\share\\file.bak", nullptr, "\\\\server\\share\\", "file.bak", "file", ".bak"}},
        {"C:\\x\\a", "setExt inserts no dot", [](FilePath* p) { p->setExt("txt"); },
         {"C:\\x\\atxt", "C:", "\\x\\", "atxt", "a", "txt"}},
        {"C:\\x\\y.dat", "addToDir", [](FilePath* p) { p->addToDir("sub\\"); },
         {"C:\\x\\sub\\y.dat", "C:", "\\x\\sub\\", "y.dat", "y", ".dat"}},
        {"C:\\x\\y.dat", "setName", [](FilePath* p) { p->setName("z"); },
         {"C:\\x\\z.dat", "C:", "\\x\\", "z.dat", "z", ".dat"}},
        {"C:\\x\\y.dat", "setDrive(null)", [](FilePath* p) { p->setDrive(nullptr); },
         {"\\x\\y.dat", nullptr, "\\x\\", "y.dat", "y", ".dat"}},
        {"C:\\x\\y.dat", "setDir(null)", [](FilePath* p) { p->setDir(nullptr); },
         {"C:y.dat", "C:", nullptr, "y.dat", "y", ".dat"}},
        {"C:\\x\\y.dat", "setExt(null)", [](FilePath* p) { p->setExt(nullptr); },
         {"C:\\x\\y", "C:", "\\x\\", "y", "y", nullptr}},
        {"C:\\x\\y.dat", "neither name nor ext",
         [](FilePath* p) { p->setName(nullptr); p->setExt(nullptr); },
         {"C:\\x\\", "C:", "\\x\\", nullptr, nullptr, nullptr}},
        {"C:\\x\\y.dat", "addToFileName splits again", [](FilePath* p) { p->addToFileName(".gz"); },
         {"C:\\x\\y.dat.gz", "C:", "\\x\\", "y.dat.gz", "y.dat", ".gz"}},
        {"C:\\x\\y.dat", "addToName, addToExt",
         [](FilePath* p) { p->addToName("_1"); p->addToExt("x"); },
         {"C:\\x\\y_1.datx", "C:", "\\x\\", "y_1.datx", "y_1", ".datx"}},
        {"C:\\x\\", "addToFullPath splits again", [](FilePath* p) { p->addToFullPath("d\\e.f"); },
         {"C:\\x\\d\\e.f", "C:", "\\x\\d\\", "e.f", "e", ".f"}},
        {"\\x\\y.dat", "addToDrive", [](FilePath* p) { p->addToDrive("D:"); },
         {"D:\\x\\y.dat", "D:", "\\x\\", "y.dat", "y", ".dat"}},
        {nullptr, "components of a fresh path",
         [](FilePath* p) { p->setDir("/tmp/"); p->addToName("a"); p->addToExt(".b"); },
         {"/tmp/a.b", nullptr, "/tmp/", "a.b", "a", ".b"}},
        // A component's own text passed back in (the getters' answers are replaced).
        {"C:\\x\\y.dat", "own texts", [](FilePath* p) {
             p->setFullPath(p->getFullPath());
             // The name becomes the whole old file name "y.dat" while the extension ".dat" stays,
             // which gives "y.dat.dat".
             p->setName(p->getFileName());
             // Appending the folder to itself turns "\x\" into "\x\\x\". The doubled separator is
             // kept, not merged.
             p->addToDir(p->getDir());
         },
         {"C:\\x\\\\x\\y.dat.dat", "C:", "\\x\\\\x\\", "y.dat.dat", "y.dat", ".dat"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start ? c.start : "(fresh)") + ": " + c.what);
        // Each row gets its own object, so the row without a start really begins with no component
        // set.
        FilePath* p = fresh();
        ASSERT_NE(p, nullptr);
        if (c.start) {
            ASSERT_EQ(p->setFullPath(c.start), Success);
        }
        c.change(p);
        expectParts(p, c.parts);
        release(p);
    }
}

} // namespace
