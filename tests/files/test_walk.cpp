// FileSystemIterator on real folder trees in a scratch folder. The system's listing order is not
// fixed, so collected paths are compared as sets plus the one order the walk promises: a folder
// comes after everything inside it. Paths below the root are built with '\' on every platform.
// Hidden entries: a leading dot natively (POSIX), the hidden attribute under Windows.

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "ElementImp.h"
#include "QRX2_Archive.h"
#include "QRX2_ElementFilter.h"
#include "QRX2_FileSystemIterator.h"
#include "QRX2_String.h"
#include "TempDir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace QRX2;
using QRX2::test::TempDir;

namespace {

using Paths = std::vector<std::string>;
using PathSet = std::set<std::string>;

PathSet asSet(const Paths& paths) { return PathSet(paths.begin(), paths.end()); }

// Every folder path (ending with '\') comes after each path that lies inside it.
void expectFoldersAfterContent(const Paths& paths) {
    for (size_t f = 0; f < paths.size(); ++f) {
        const std::string& folder = paths[f];
        if (folder.empty() || folder.back() != '\\')
            continue;
        for (size_t i = f + 1; i < paths.size(); ++i)
            EXPECT_NE(paths[i].compare(0, folder.size(), folder), 0)
                << paths[i] << " reported after its folder " << folder;
    }
}

// Keeps the strings that end with '\' and counts how often its life ended.
class FolderOnlyFilter : public ElementImp<ElementFilter, id_Void> {
public:
    explicit FolderOnlyFilter(int* exits) : ElementImp(nullptr), exits(exits) {}
    int checkElement(Element* value) override {
        String* s = static_cast<String*>(safeElementCast(value, id_String));
        const char* text = s ? s->getString() : nullptr;
        size_t n = text ? std::string(text).size() : 0;
        return n > 0 && text[n - 1] == '\\' ? 0 : 1;
    }
    TResult exit() override {
        ++*exits;
        return ElementImp::exit();
    }

private:
    ~FolderOnlyFilter() override {}
    int* exits;
};

// What the callbacks saw, in order; the callbacks answer `stopAt`'s verdict.
struct Recorder {
    Paths files;
    Paths folders;
    Paths all;
    std::string root;
    int (*stopAt)(Recorder&, const std::string&, bool) = nullptr;
};

int onFile(const char* path, void* userData) {
    Recorder& r = *static_cast<Recorder*>(userData);
    r.files.push_back(path);
    r.all.push_back(path);
    return r.stopAt ? r.stopAt(r, path, false) : 0;
}

int onFolder(const char* path, void* userData) {
    Recorder& r = *static_cast<Recorder*>(userData);
    r.folders.push_back(path);
    r.all.push_back(path);
    return r.stopAt ? r.stopAt(r, path, true) : 0;
}

#ifdef _WIN32
// A chain of folders with 200-character names, so deep that its lower folders lie beyond the
// longest path the ANSI calls accept. It is built and removed through the wide calls with the
// "\\?\" prefix, the only way to reach them.
class TooDeepChain {
public:
    TooDeepChain(const std::string& base, int levels) {
        std::wstring path = L"\\\\?\\" + std::wstring(base.begin(), base.end());
        for (int i = 0; i <= levels; ++i) {
            if (!CreateDirectoryW(path.c_str(), nullptr))
                return;
            made.push_back(path);
            path += L"\\" + std::wstring(200, L'd');
        }
        built = true;
    }
    ~TooDeepChain() {
        for (size_t i = made.size(); i-- > 0;)
            RemoveDirectoryW(made[i].c_str());
    }
    TooDeepChain(const TooDeepChain&) = delete;
    TooDeepChain& operator=(const TooDeepChain&) = delete;

    bool built = false;

private:
    std::vector<std::wstring> made;
};
#else
// A chain of folders with 200-character names, so deep that its lower folders lie beyond the
// longest path the system accepts. It is built and removed relative to open folders, the only
// way to reach them.
class TooDeepChain {
public:
    TooDeepChain(const std::string& base, int levels) : base(base) {
        if (mkdir(base.c_str(), 0777) != 0)
            return;
        folders.push_back(open(base.c_str(), O_RDONLY | O_DIRECTORY));
        for (int i = 0; i < levels && folders.back() >= 0; ++i) {
            if (mkdirat(folders.back(), name.c_str(), 0777) != 0)
                return;
            folders.push_back(openat(folders.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        }
        int file = folders.back() >= 0 ? openat(folders.back(), "bottom.txt", O_CREAT | O_WRONLY, 0666)
                                       : -1;
        if (file >= 0)
            close(file);
        built = file >= 0;
    }
    ~TooDeepChain() {
        if (!folders.empty() && folders.back() >= 0)
            unlinkat(folders.back(), "bottom.txt", 0);
        for (size_t i = folders.size(); i-- > 1;) {
            if (folders[i] >= 0)
                close(folders[i]);
            unlinkat(folders[i - 1], name.c_str(), AT_REMOVEDIR);
        }
        if (!folders.empty() && folders[0] >= 0)
            close(folders[0]);
        rmdir(base.c_str());
    }
    TooDeepChain(const TooDeepChain&) = delete;
    TooDeepChain& operator=(const TooDeepChain&) = delete;

    bool built = false;

private:
    std::string base;
    const std::string name = std::string(200, 'd');
    std::vector<int> folders;
};
#endif

class WalkTest : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        walker = make<FileSystemIterator>(id_FileSystemIterator);
        ASSERT_NE(walker, nullptr);
        walker->addReference();
    }
    void TearDown() override {
        release(walker);
        CoreTest::TearDown();
    }

    // a.txt, b.DLL and s\c.txt: the small tree most cases walk.
    void smallTree() {
        t.put("a.txt", "a");
        t.put("b.DLL", "b");
        t.put("s\\c.txt", "c");
    }

    // The collected paths in collected order; empty when there are none.
    Paths collected() {
        Paths out;
        Iterator* it = walker->getResultIterator(nullptr);
        if (!it)
            return out;
        for (it->begin(); !it->isEnd(); it->next()) {
            String* s = static_cast<String*>(safeElementCast(it->current(), id_String));
            out.push_back(s && s->getString() ? s->getString() : "<not a string>");
        }
        walker->releaseResultIterator(it);
        return out;
    }

    Paths walkAndCollect() {
        walker->setRootPath(t.path().c_str());
        walker->setCollectPaths(true);
        EXPECT_EQ(walker->walk(nullptr), Success);
        Paths paths = collected();
        expectFoldersAfterContent(paths);
        return paths;
    }

    FileSystemIterator* walker = nullptr;
    TempDir t;
};

TEST_F(WalkTest, IsAnElementWithItsDefaults) {
    EXPECT_EQ(walker->getElementID(), id_FileSystemIterator);
    EXPECT_EQ(static_cast<int>(id_FileSystemIterator), 15);
    EXPECT_EQ(walker->getType(), 0);
    EXPECT_EQ(walker->setType(1), Failed);
    EXPECT_EQ(walker->getRootPath(), nullptr);
    EXPECT_EQ(walker->getExtensionFilter(), nullptr);
    EXPECT_EQ(walker->getMaxDepth(), INT_MAX);
    EXPECT_EQ(walker->getDepthFilter(), -1);
    EXPECT_FALSE(walker->getHiddenOnly());
    EXPECT_TRUE(walker->getReportDirectories());
    EXPECT_TRUE(walker->getReportFiles());
    EXPECT_FALSE(walker->getCollectPaths());
    EXPECT_EQ(walker->getFileCallback(), nullptr);
    EXPECT_EQ(walker->getDirectoryCallback(), nullptr);
    EXPECT_EQ(walker->getResultIterator(nullptr), nullptr);  // nothing walked yet

    EXPECT_EQ(walker->setRootPath("C:\\w\\"), Success);
    EXPECT_STREQ(walker->getRootPath(), "C:\\w\\");
    EXPECT_EQ(walker->setRootPath(nullptr), Success);
    EXPECT_EQ(walker->getRootPath(), nullptr);
    EXPECT_EQ(walker->setExtensionFilter(""), Success);  // empty is present, not absent
    EXPECT_STREQ(walker->getExtensionFilter(), "");
    EXPECT_EQ(walker->setExtensionFilter(nullptr), Success);
    EXPECT_EQ(walker->getExtensionFilter(), nullptr);
}

struct FilterCase {
    const char* name;
    int maxDepth;
    bool reportFolders;
    bool reportFiles;
    const char* extension;  // null: no filter
    PathSet expected;
};

TEST_F(WalkTest, ReportsWhatPassesDepthKindAndExtension) {
    smallTree();
    const FilterCase cases[] = {
        {"everything", INT_MAX, true, true, nullptr, {"a.txt", "b.DLL", "s\\c.txt", "s\\"}},
        {"root only: s reported, not entered", 0, true, true, nullptr, {"a.txt", "b.DLL", "s\\"}},
        {"files with .txt", INT_MAX, false, true, ".txt", {"a.txt", "s\\c.txt"}},
        {"suffix folds case", INT_MAX, false, true, ".TxT", {"a.txt", "s\\c.txt"}},
        {"plain suffix, not an extension", INT_MAX, false, true, "ll", {"b.DLL"}},
        {"the filter spares folders", INT_MAX, true, true, ".dll", {"b.DLL", "s\\"}},
        {"empty filter passes no file", INT_MAX, true, true, "", {"s\\"}},
        {"filter longer than every name", INT_MAX, true, true, "much-longer-a.txt", {"s\\"}},
        {"folders only", INT_MAX, true, false, nullptr, {"s\\"}},
        {"nothing", INT_MAX, false, false, nullptr, {}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        walker->setMaxDepth(c.maxDepth);
        walker->setReportDirectories(c.reportFolders);
        walker->setReportFiles(c.reportFiles);
        walker->setExtensionFilter(c.extension);
        Paths paths = walkAndCollect();
        EXPECT_EQ(asSet(paths), c.expected);
        EXPECT_EQ(paths.size(), c.expected.size());  // nothing twice
    }
}

struct DepthCase {
    int maxDepth;
    int depthFilter;
    PathSet expected;
};

// The depth filter counts what is left of the max depth, not the distance from the root.
TEST_F(WalkTest, DepthFilterMatchesTheLevelCounter) {
    t.put("s\\t\\u\\v\\f.txt", "f");
    walker->setReportFiles(false);
    const DepthCase cases[] = {
        {2, -1, {"s\\", "s\\t\\", "s\\t\\u\\"}},  // u is at counter 0: reported, not entered
        {2, 2, {"s\\"}},
        {2, 1, {"s\\t\\"}},
        {2, 0, {"s\\t\\u\\"}},
        {1, 0, {"s\\t\\"}},
        {2, 5, {}},
        {INT_MAX, INT_MAX - 1, {"s\\t\\"}},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE("max depth " + std::to_string(c.maxDepth) + ", filter " +
                     std::to_string(c.depthFilter));
        walker->setMaxDepth(c.maxDepth);
        walker->setDepthFilter(c.depthFilter);
        EXPECT_EQ(asSet(walkAndCollect()), c.expected);
    }
}

// Creates a file that the walk must see as hidden; answers the name it got.
std::string putHidden(const TempDir& t, const std::string& folder, const std::string& name) {
#ifdef _WIN32
    std::string path = t.put(folder + name, "h");
    EXPECT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    return folder + name;
#else
    t.put(folder + "." + name, "h");
    return folder + "." + name;
#endif
}

// Creates a hidden folder holding one visible file; answers the folder's name with '\'.
std::string makeHiddenFolder(const TempDir& t, const std::string& name) {
#ifdef _WIN32
    t.put(name + "\\in.txt", "i");
    EXPECT_TRUE(SetFileAttributesA(t.file(name).c_str(), FILE_ATTRIBUTE_HIDDEN));
    return name + "\\";
#else
    t.put("." + name + "\\in.txt", "i");
    return "." + name + "\\";
#endif
}

TEST_F(WalkTest, HiddenOnlyChoosesBetweenVisibleAndHiddenEntries) {
    t.put("a.txt", "a");
    t.put("v\\w.txt", "w");
    const std::string hiddenFile = putHidden(t, "", "h.txt");
    putHidden(t, "v\\", "hv.txt");  // must stay unseen: its folder is visible
    const std::string hiddenFolder = makeHiddenFolder(t, "hd");
    const std::string hiddenInHidden = putHidden(t, hiddenFolder, "deep.txt");

    // Hidden entries are skipped, a hidden folder with everything in it.
    EXPECT_EQ(asSet(walkAndCollect()), (PathSet{"a.txt", "v\\w.txt", "v\\"}));

    // Only hidden entries: the visible folder v is neither entered nor reported, and the
    // visible file inside the hidden folder is skipped.
    walker->setHiddenOnly(true);
    EXPECT_EQ(asSet(walkAndCollect()), (PathSet{hiddenFile, hiddenInHidden, hiddenFolder}));
}

TEST_F(WalkTest, CallbacksGetFullPathsAndUserData) {
    smallTree();
    Recorder r;
    walker->setRootPath(t.path().c_str());
    walker->setFileCallback(onFile);
    walker->setDirectoryCallback(onFolder);
    EXPECT_EQ(walker->getFileCallback(), &onFile);
    EXPECT_EQ(walker->getDirectoryCallback(), &onFolder);
    ASSERT_EQ(walker->walk(&r), Success);

    const std::string root = t.path();
    EXPECT_EQ(asSet(r.files), (PathSet{root + "a.txt", root + "b.DLL", root + "s\\c.txt"}));
    EXPECT_EQ(r.folders, (Paths{root + "s\\"}));  // a folder's path ends with '\'
    EXPECT_EQ(walker->getResultIterator(nullptr), nullptr);  // not collecting
}

// A nonzero answer ends the listing of the folder being listed; the folder above goes on.
TEST_F(WalkTest, NonzeroCallbackEndsOnlyTheCurrentFolder) {
    smallTree();
    t.put("s\\d.txt", "d");
    t.put("s\\e.txt", "e");
    t.put("s\\f.txt", "f");
    t.put("z\\y.txt", "y");
    const std::string root = t.path();
    // The first file listed in s stops s, whichever the system lists first.
    Recorder r;
    r.root = root;
    r.stopAt = [](Recorder& rec, const std::string& path, bool folder) {
        return !folder && path.compare(0, rec.root.size() + 2, rec.root + "s\\") == 0 ? 1 : 0;
    };
    walker->setRootPath(root.c_str());
    walker->setCollectPaths(true);
    walker->setFileCallback(onFile);
    walker->setDirectoryCallback(onFolder);
    ASSERT_EQ(walker->walk(&r), Success);

    Paths inS;
    for (const std::string& p : r.files)
        if (p.compare(0, root.size() + 2, root + "s\\") == 0)
            inS.push_back(p.substr(root.size()));
    ASSERT_EQ(inS.size(), 1u);
    // The stopping file was collected before its callback ran; the rest goes on as usual.
    EXPECT_EQ(asSet(collected()),
              (PathSet{"a.txt", "b.DLL", inS[0], "s\\", "z\\y.txt", "z\\"}));

    // A folder callback stopping at s ends the root listing: nothing comes after s.
    Recorder top;
    top.root = root;
    top.stopAt = [](Recorder& rec, const std::string& path, bool folder) {
        return folder && path == rec.root + "s\\" ? 1 : 0;
    };
    ASSERT_EQ(walker->walk(&top), Success);
    ASSERT_FALSE(top.all.empty());
    EXPECT_EQ(top.all.back(), root + "s\\");
    EXPECT_EQ(collected().back(), "s\\");
}

TEST_F(WalkTest, EachWalkStartsItsResultsAfresh) {
    smallTree();
    walker->setReportDirectories(false);
    walker->setExtensionFilter(".txt");
    EXPECT_EQ(asSet(walkAndCollect()), (PathSet{"a.txt", "s\\c.txt"}));
    walker->setExtensionFilter(".dll");
    EXPECT_EQ(walkAndCollect(), (Paths{"b.DLL"}));

    // A walk that does not collect leaves no results from the one before.
    walker->setCollectPaths(false);
    ASSERT_EQ(walker->walk(nullptr), Success);
    EXPECT_EQ(walker->getResultIterator(nullptr), nullptr);
}

TEST_F(WalkTest, MissingRootIsAnEmptyWalkAndNoRootFails) {
    Recorder r;
    walker->setFileCallback(onFile);
    walker->setDirectoryCallback(onFolder);
    walker->setCollectPaths(true);

    EXPECT_EQ(walker->walk(&r), Failed);  // no root path

    walker->setRootPath(t.file("missing\\").c_str());
    EXPECT_EQ(walker->walk(&r), Success);
    EXPECT_TRUE(r.all.empty());
    Iterator* it = walker->getResultIterator(nullptr);
    ASSERT_NE(it, nullptr);  // collecting was on: an empty result, not none
    EXPECT_TRUE(it->isEnd());
    walker->releaseResultIterator(it);

    walker->setRootPath(nullptr);
    EXPECT_EQ(walker->walk(&r), Failed);
}

// A filter is handed over with the request, also when there is nothing to read.
TEST_F(WalkTest, FilteredResultsAreReadOnlyAndTakeTheFilter) {
    smallTree();
    int exits = 0;
    FolderOnlyFilter* none = new FolderOnlyFilter(&exits);
    EXPECT_EQ(walker->getResultIterator(none), nullptr);
    EXPECT_EQ(exits, 1);

    walkAndCollect();
    Iterator* it = walker->getResultIterator(new FolderOnlyFilter(&exits));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(exits, 2);
    ASSERT_EQ(it->getCount(), 1u);
    it->begin();
    EXPECT_STREQ(static_cast<String*>(it->current())->getString(), "s\\");
    EXPECT_EQ(it->append(nullptr), Failed);
    walker->releaseResultIterator(it);

    // Without a filter the iterator edits the results themselves.
    it = walker->getResultIterator(nullptr);
    ASSERT_NE(it, nullptr);
    it->begin();
    ASSERT_EQ(it->erase(), Success);
    walker->releaseResultIterator(it);
    EXPECT_EQ(collected().size(), 3u);
}

// A folder that cannot be listed is walked as empty, as before, but the walk remembers it, and
// an archive built from the tree fails instead of leaving its files out.
TEST_F(WalkTest, AFolderThatCannotBeListedIsRemembered) {
    smallTree();
#ifdef _WIN32
    // Past MAX_PATH after two levels; more would also pass the host's limit under Wine.
    const int levels = 3;
#else
    const int levels = 24;
#endif
    TooDeepChain chain(t.file("deep"), levels);
    ASSERT_TRUE(chain.built);
    const PathSet listed = asSet(walkAndCollect());
    EXPECT_TRUE(listed.count("a.txt") && listed.count("s\\c.txt"));
    EXPECT_EQ(listed.count("deep\\"), 1u);
    const char* unlisted = walker->getUnlistedFolder();
    ASSERT_NE(unlisted, nullptr);
    const std::string prefix = t.path() + "deep\\" + std::string(200, 'd') + "\\";
    EXPECT_EQ(std::string(unlisted).compare(0, prefix.size(), prefix), 0) << unlisted;
    EXPECT_EQ(std::string(unlisted).back(), '\\');

    Archive* archive = make<Archive>(id_Archive);
    ASSERT_NE(archive, nullptr);
    archive->addReference();
    ASSERT_EQ(archive->setOpenMode(0), Success);
    ASSERT_EQ(archive->open(t.file("out.zq").c_str()), Success);
    EXPECT_EQ(archive->addDirectory(t.path().c_str()), Failed);
    archive->close();
    release(archive);

    // Each walk starts afresh; a missing root is an empty walk, not an unlisted folder.
    for (const std::string& root : {t.file("s\\"), t.file("missing\\")}) {
        SCOPED_TRACE(root);
        walker->setRootPath(root.c_str());
        EXPECT_EQ(walker->walk(nullptr), Success);
        EXPECT_EQ(walker->getUnlistedFolder(), nullptr);
    }
}

#ifndef _WIN32
int onLink(const char* path, void* userData) {
    static_cast<Recorder*>(userData)->all.push_back(std::string("link ") + path);
    return 1;
}

// Links to folders are passed over (and told to the link callback), so a link back up the tree
// cannot make the walk endless; a link to a file is a file.
TEST_F(WalkTest, FolderLinksAreNotFollowed) {
    smallTree();
    ASSERT_EQ(symlink("..", t.file("s/up").c_str()), 0);
    ASSERT_EQ(symlink(".", t.file("s/self").c_str()), 0);
    ASSERT_EQ(symlink("../a.txt", t.file("s/a-link.txt").c_str()), 0);
    Recorder r;
    walker->setRootPath(t.path().c_str());
    walker->setCollectPaths(true);
    walker->setLinkCallback(onLink);
    EXPECT_EQ(walker->getLinkCallback(), onLink);
    EXPECT_EQ(walker->walk(&r), Success);
    EXPECT_EQ(asSet(collected()),
              (PathSet{"a.txt", "b.DLL", "s\\c.txt", "s\\a-link.txt", "s\\"}));
    EXPECT_EQ(asSet(r.all), (PathSet{"link " + t.path() + "s\\up\\", "link " + t.path() + "s\\self\\"}));
    EXPECT_EQ(walker->getUnlistedFolder(), nullptr);
}
#endif

} // namespace
