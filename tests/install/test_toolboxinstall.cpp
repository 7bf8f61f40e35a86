// The installation engine under Wine, run the way the setup drives it: a real payload archive
// written by the project's own writer, real target and toolbox folders in a scratch folder, the
// real removal record on disk, and the real report box, which a second thread finds by its
// caption, reads and dismisses. A run that dies half-way is a child process (install_child,
// built beside this suite) that is killed at a chosen point.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CoreFixture.h"
#include "QRX2_Archive.h"
#include "QRX2_ToolboxInstall.h"
#include "SystemAppImp.h"
#include "TempDir.h"
#include "ToolboxInstallImp.h"
#include "UpgradeJournal.h"

namespace QRX2 {
namespace {

using test::TempDir;
using Entries = std::vector<std::pair<std::string, std::string>>;
using Files = std::map<std::string, std::string>;  // relative path -> content

const char* const ReportCaption = "OstrelBox Installation Report";
const char* const RecordName = "Uninstall.info";

const char* const HostBuilds[] = {"3DSMax9",    "3DSMax9_x64",    "3DSMax2009",
                                  "3DSMax2009_x64", "3DSMax2010", "3DSMax2010_x64"};
const char* const PlugIns[] = {"OstrelCore.dll", "OstrelExport.dle", "OstrelBox.dlu",
                               "OstrelPrim.dlo"};
const char* const Resources[] = {"templates\\report.html", "templates\\css\\style.css",
                                 "templates\\images\\logo.png"};
const char* const Sdk[] = {"ReadMe.txt", "include\\QRX2_Core.h", "include\\QRX2_String.h",
                           "lib\\ostrel.lib", "lib\\images\\sample.png"};

// Target -> archive folder and host phrase, as the product defines them.
struct TargetInfo {
    const char* build;
    const char* host;
};
const TargetInfo Targets[20] = {
    {nullptr, nullptr},
    {"3DSMax9", "3ds Max 9 - 32 bit"},
    {"3DSMax9", "3ds Max 2008 - 32 bit"},
    {"3DSMax2009", "3ds Max 2009 - 32 bit"},
    {"3DSMax2010", "3ds Max 2010 - 32 bit"},
    {"3DSMax2010", "3ds Max 2011 - 32 bit"},
    {"3DSMax9_x64", "3ds Max 9 - 64 bit"},
    {"3DSMax9_x64", "3ds Max 2008 - 64 bit"},
    {"3DSMax2009_x64", "3ds Max 2009 - 64 bit"},
    {"3DSMax2010_x64", "3ds Max 2010 - 64 bit"},
    {"3DSMax2010_x64", "3ds Max 2011 - 64 bit"},
    {"3DSMax9", "3ds Max Design 2008 - 32 bit"},
    {"3DSMax9_x64", "3ds Max Design 2008 - 64 bit"},
    {"3DSMax2009", "3ds Max Design 2009 - 32 bit"},
    {"3DSMax2009_x64", "3ds Max Design 2009 - 64 bit"},
    {"3DSMax2010", "3ds Max Design 2010 - 32 bit"},
    {"3DSMax2010_x64", "3ds Max Design 2010 - 64 bit"},
    {"3DSMax2010", "3ds Max Design 2011 - 32 bit"},
    {"3DSMax2010_x64", "3ds Max Design 2011 - 64 bit"},
    {"SDK", nullptr},
};

std::string succeeded(int target) {
    if (target == 19)
        return "\nOstrel SDK is successfully installed.\nYou need a C++ compiler to use it.\n";
    return std::string("\nOstrelBox for ") + Targets[target].host +
           " is successfully installed.\nThe plug-in can now be found in the 'Utilities' "
           "panel.\n";
}

std::string failed(int target) {
    if (target == 19)
        return "\nThe installation of Ostrel SDK failed. Make sure that no files are in used "
               "before installing.\n";
    return std::string("\nThe installation of OstrelBox for ") + Targets[target].host +
           " failed. Make sure that the program is closed before installing.\n";
}

std::string contentOf(const std::string& entryName) { return "bytes of " + entryName; }

// A few files for every archive folder, with subfolders below the resources and the kit.
Entries payload() {
    Entries list;
    for (const char* build : HostBuilds)
        for (const char* file : PlugIns) {
            std::string name = std::string(build) + "\\" + file;
            list.emplace_back(name, contentOf(name));
        }
    for (const char* file : Resources) {
        std::string name = std::string("QRX2_Resources\\") + file;
        list.emplace_back(name, contentOf(name));
    }
    for (const char* file : Sdk) {
        std::string name = std::string("SDK\\") + file;
        list.emplace_back(name, contentOf(name));
    }
    return list;
}

// What an archive folder installs: its entries without the folder, by relative path.
Files filesOf(const Entries& list, const std::string& folder) {
    Files files;
    std::string prefix = folder + "\\";
    for (const auto& entry : list)
        if (entry.first.compare(0, prefix.size(), prefix) == 0)
            files[entry.first.substr(prefix.size())] = entry.second;
    return files;
}

// Every file below a folder (none when it is missing), by relative path.
Files filesBelow(const std::string& folder) {
    namespace fs = std::filesystem;
    Files found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file())
            found[it->path().lexically_relative(folder).string()] =
                TempDir::slurp(it->path().string());
    return found;
}

bool folderExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The removal record as it lies on disk.
struct Record {
    bool present = false;
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

Record readRecord(const std::string& path) {
    Record record;
    if (!TempDir::exists(path))
        return record;
    std::string bytes = TempDir::slurp(path);
    size_t at = 0;
    auto number = [&](size_t width) {
        unsigned value = 0;
        for (size_t i = 0; i < width && at + i < bytes.size(); ++i)
            value |= static_cast<unsigned>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        at += width;
        return value;
    };
    auto paths = [&](std::vector<std::string>& list) {
        for (unsigned count = number(4); count > 0 && at < bytes.size(); --count) {
            size_t length = number(2);
            list.push_back(length ? bytes.substr(at, length - 1) : std::string());
            at += length;
        }
    };
    record.present = number(4) == 0;
    paths(record.files);
    paths(record.folders);
    return record;
}

std::set<std::string> asSet(const std::vector<std::string>& list) {
    return std::set<std::string>(list.begin(), list.end());
}

// The folder part of each path, with its backslash.
std::set<std::string> foldersOf(const std::set<std::string>& paths) {
    std::set<std::string> folders;
    for (const std::string& path : paths)
        folders.insert(path.substr(0, path.rfind('\\') + 1));
    return folders;
}

std::string withoutTrailingSeparator(std::string path) {
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

// Runs `show` on this thread and reads the report box it opens, if any: found by caption from a
// second thread, its text read, dismissed with OK. No box is fine when `show` returns by itself.
struct ShownBox {
    bool found = false;
    std::string text;
};

template <class Show>
ShownBox watchReport(Show show) {
    ShownBox seen;
    std::atomic<bool> returned{false};
    std::thread watcher([&] {
        for (int i = 0; i < 1000 && !returned; ++i) {
            Sleep(10);
            HWND box = FindWindowA("#32770", ReportCaption);
            if (!box)
                continue;
            seen.found = true;
            char text[8192] = {};
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            seen.text = text;
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return;
        }
        if (returned)
            return;
        // A box under another caption must not leave the test waiting forever.
        HWND other = FindWindowA("#32770", nullptr);
        DWORD process = 0;
        GetWindowThreadProcessId(other, &process);
        if (other && process == GetCurrentProcessId())
            PostMessageA(other, WM_COMMAND, IDOK, 0);
    });
    show();
    returned = true;
    watcher.join();
    return seen;
}

// One target the user chose; a null folder is a folder field the dialog handed back empty.
struct Choice {
    int target;
    const char* folder;
    std::string archive;  // empty: the fixture's archive
};

struct Outcome {
    TResult resources = NeutralState;
    std::map<int, TResult> results;
    ShownBox report;
};

class ToolboxInstallTest : public test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        app = new SystemAppImp(core, GetModuleHandleA(nullptr), "", SW_SHOWNORMAL);
        app->init();
        core->setSharedPointer(id_SystemApp, static_cast<Element*>(app));
        mainPath = root.file("Ostrel\\");
        app->setOstrelMainPath(mainPath.c_str(), pm_Normal);
        toolbox = mainPath + "OstrelBox2011\\";
        ASSERT_EQ(std::string(app->getToolboxPath()), toolbox);
        archive = root.file("Archive.DAT");
        ASSERT_EQ(writeArchive(archive, payload()), Success);
    }

    TResult writeArchive(const std::string& path, const Entries& list) {
        Archive* a = make<Archive>(id_Archive);
        if (!a)
            return Failed;
        TResult result = a->setOpenMode(0) == Success && a->open(path.c_str()) == Success
                             ? Success
                             : Failed;
        for (const auto& entry : list) {
            Stream* s = result == Success ? a->addEntry(entry.first.c_str()) : nullptr;
            int size = static_cast<int>(entry.second.size());
            if (!s || s->write(entry.second.data(), size) != size || a->finishEntry() != Success)
                result = Failed;
        }
        if (a->close() != Success)
            result = Failed;
        release(a);
        return result;
    }

    // A target folder of the scratch tree, with its backslash.
    std::string folder(const std::string& name) { return root.file("hosts\\" + name + "\\"); }

    // One setup run as the driver makes it: create (which removes the previous installation);
    // the resources before the first chosen target, then every chosen target in ascending
    // order; the report; release (which writes the record).
    Outcome run(std::vector<Choice> choices) {
        Outcome outcome;
        ToolboxInstall* install = make<ToolboxInstall>(id_ToolboxInstall);
        EXPECT_NE(install, nullptr);
        if (!install)
            return outcome;
        std::stable_sort(choices.begin(), choices.end(),
                         [](const Choice& a, const Choice& b) { return a.target < b.target; });
        for (const Choice& c : choices) {
            if (outcome.resources == NeutralState)
                outcome.resources = install->installResources(archive.c_str());
            const std::string& from = c.archive.empty() ? archive : c.archive;
            outcome.results[c.target] = install->installTarget(c.target, from.c_str(), c.folder);
        }
        outcome.report = watchReport([&] { EXPECT_EQ(install->displayReport(), Success); });
        release(install);
        return outcome;
    }

    Record record() { return readRecord(toolbox + RecordName); }

    // Everything the resources put into the toolbox folder, the record included.
    Files toolboxFiles() {
        Files files = filesOf(payload(), "QRX2_Resources");
        files[RecordName] = TempDir::slurp(toolbox + RecordName);
        return files;
    }

    TempDir root;
    SystemAppImp* app = nullptr;
    std::string mainPath;
    std::string toolbox;
    std::string archive;
};

TEST_F(ToolboxInstallTest, EveryTargetGetsItsBuildInItsOwnFolderAndItsOwnLine) {
    std::vector<std::string> folders(20);
    std::vector<Choice> choices;
    for (int target = 0; target < 20; ++target) {
        folders[target] = folder(std::to_string(target));
        choices.push_back({target, folders[target].c_str(), ""});
    }
    Outcome outcome = run(choices);

    EXPECT_EQ(outcome.resources, Success);
    std::string report;
    std::set<std::string> written;
    for (int target = 1; target < 20; ++target) {
        EXPECT_EQ(outcome.results[target], Success) << target;
        // Targets that share a build get the same files, each in its own folder.
        Files expected = filesOf(payload(), Targets[target].build);
        EXPECT_EQ(filesBelow(folders[target]), expected) << "target " << target;
        for (const auto& file : expected)
            written.insert(folders[target] + file.first);
        report += succeeded(target);
    }
    // Target 0 succeeds without installing anything and has no line.
    EXPECT_EQ(outcome.results[0], Success);
    EXPECT_FALSE(TempDir::exists(folders[0]));
    ASSERT_TRUE(outcome.report.found);
    EXPECT_EQ(outcome.report.text, report);

    // The resources land in the toolbox folder itself, without their archive folder.
    EXPECT_EQ(filesBelow(toolbox), toolboxFiles());
    for (const char* file : Resources)
        written.insert(toolbox + file);

    // The record lists every extracted file once and every folder the run made (each file's
    // folder, the hosts' folder above them, the toolbox folder and the main folder above it:
    // none was there before), and it lists itself as a file.
    std::set<std::string> recordedFolders = foldersOf(written);
    recordedFolders.insert(root.file("hosts\\"));
    recordedFolders.insert(toolbox);
    recordedFolders.insert(toolbox.substr(0, toolbox.find_last_of('\\', toolbox.size() - 2) + 1));
    written.insert(toolbox + RecordName);
    Record saved = record();
    ASSERT_TRUE(saved.present);
    EXPECT_EQ(saved.files.size(), written.size());
    EXPECT_EQ(asSet(saved.files), written);
    EXPECT_EQ(saved.folders.size(), recordedFolders.size());
    EXPECT_EQ(asSet(saved.folders), recordedFolders);
    EXPECT_FALSE(TempDir::exists(toolbox + RecordName + ".new"));
}

TEST_F(ToolboxInstallTest, ReportForTheMax2009HostAndTheKit) {
    std::string max2009 = folder("Max2009"), sdk = folder("SDK");
    Outcome outcome = run({{19, sdk.c_str(), ""}, {3, max2009.c_str(), ""}});
    ASSERT_TRUE(outcome.report.found);
    EXPECT_EQ(outcome.report.text,
              "\nOstrelBox for 3ds Max 2009 - 32 bit is successfully installed.\n"
              "The plug-in can now be found in the 'Utilities' panel.\n"
              "\nOstrel SDK is successfully installed.\nYou need a C++ compiler to use it.\n");
}

TEST_F(ToolboxInstallTest, NextRunRemovesWhatItNoLongerInstalls) {
    std::string max2009 = folder("Max2009"), max2010 = folder("Max2010"), sdk = folder("SDK");
    // The hosts' own plug-in folders hold files of their own.
    std::string foreign = "the host's own plug-in";
    root.put("hosts\\Max2009\\host.dll", foreign);
    root.put("hosts\\Max2010\\host.dll", foreign);

    run({{3, max2009.c_str(), ""}, {4, max2010.c_str(), ""}, {19, sdk.c_str(), ""}});
    ASSERT_EQ(filesBelow(sdk), filesOf(payload(), "SDK"));

    // Fewer targets: the dropped ones lose their files and the folders that became empty;
    // a folder with foreign files stays.
    Outcome second = run({{3, max2009.c_str(), ""}});
    EXPECT_EQ(second.report.text, succeeded(3));
    Files kept = filesOf(payload(), "3DSMax2009");
    kept["host.dll"] = foreign;
    EXPECT_EQ(filesBelow(max2009), kept);
    EXPECT_EQ(filesBelow(max2010), (Files{{"host.dll", foreign}}));
    EXPECT_FALSE(TempDir::exists(sdk));
    EXPECT_EQ(filesBelow(toolbox), toolboxFiles());
    for (const std::string& file : record().files)
        EXPECT_EQ(file.find(withoutTrailingSeparator(sdk)), std::string::npos) << file;

    // Nothing chosen: everything goes, no report, and the toolbox folder keeps an empty record,
    // which names the folders of the product that are still there: the toolbox folder and the
    // main folder above it.
    Outcome third = run({});
    EXPECT_FALSE(third.report.found);
    EXPECT_EQ(filesBelow(max2009), (Files{{"host.dll", foreign}}));
    EXPECT_EQ(filesBelow(toolbox).size(), 1u);
    Record empty = record();
    EXPECT_TRUE(empty.present);
    EXPECT_TRUE(empty.files.empty());
    EXPECT_EQ(asSet(empty.folders),
              (std::set<std::string>{toolbox, toolbox.substr(0, toolbox.find_last_of('\\', toolbox.size() - 2) + 1)}));
    EXPECT_FALSE(folderExists(toolbox + "templates"));
}

TEST_F(ToolboxInstallTest, AFaultFailsItsTargetAndTheOthersGoOn) {
    // 3: a plug-in that the running host holds open without sharing.
    std::string max2009 = folder("Max2009");
    std::string held = root.put("hosts\\Max2009\\OstrelExport.dle", "loaded by the host");
    // Files of the same names that no record covers, before and after the held one: each is
    // moved aside in its turn, and none may be lost when the target rolls back.
    Files theirs = {{"OstrelExport.dle", "loaded by the host"}};
    for (const char* name : {"OstrelCore.dll", "OstrelBox.dlu", "OstrelPrim.dlo"})
        theirs[name] = TempDir::slurp(root.put(std::string("hosts\\Max2009\\") + name,
                                               std::string("someone's own ") + name));
    HANDLE hold = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    // 4: a folder that cannot be created, since a file has its parent's name.
    root.put("hosts\\blocked", "a file, not a folder");
    std::string blocked = folder("blocked\\plugins");
    // 5: an archive that is not there.
    std::string max2011 = folder("Max2011");
    std::string sdk = folder("SDK");

    Outcome outcome = run({{3, max2009.c_str(), ""},
                           {4, blocked.c_str(), ""},
                           {5, max2011.c_str(), root.file("Missing.DAT")},
                           {19, sdk.c_str(), ""}});
    CloseHandle(hold);

    EXPECT_EQ(outcome.results[3], Failed);
    EXPECT_EQ(outcome.results[4], Failed);
    EXPECT_EQ(outcome.results[5], Failed);
    EXPECT_EQ(outcome.results[19], Success);
    EXPECT_EQ(outcome.report.text, failed(3) + failed(4) + failed(5) + succeeded(19));
    EXPECT_EQ(filesBelow(sdk), filesOf(payload(), "SDK"));
    EXPECT_FALSE(TempDir::exists(max2011));

    // The held file cannot be moved aside, so nothing of the target is written: its folder is
    // as it was, and the record names none of its files.
    EXPECT_EQ(filesBelow(max2009), theirs);
    std::set<std::string> files = asSet(record().files);
    for (const std::string& file : files) {
        EXPECT_EQ(file.find(withoutTrailingSeparator(max2009)), std::string::npos) << file;
        EXPECT_EQ(file.find(withoutTrailingSeparator(max2011)), std::string::npos) << file;
    }
}

// Moving a file aside hides it. Whether it was hidden before must be in the journal before the
// move, since a run that ends right after the moves is put right from that journal alone: the
// owner's hidden file comes back hidden, every other file visible.
TEST_F(ToolboxInstallTest, TheJournalHasEachFilesHiddenStateBeforeItIsMoved) {
    std::string max2009 = folder("Max2009");
    run({{3, max2009.c_str(), ""}});
    const std::string hidden = max2009 + "OstrelCore.dll";
    ASSERT_TRUE(os::setHidden(hidden.c_str(), true, nullptr));

    ToolboxInstall* install = make<ToolboxInstall>(id_ToolboxInstall);
    ASSERT_NE(install, nullptr);
    UpgradeJournal journal;
    ASSERT_TRUE(UpgradeJournal::load(journalPath(toolbox), &journal));
    EXPECT_GT(journal.moves.size(), 4u);
    for (const UpgradeJournal::Move& move : journal.moves)
        EXPECT_EQ(move.wasHidden, move.original == hidden) << move.original;
    release(install);
}

// Hears the engine's notes on files moved aside and put back.
class NotesListener : public InstallListener {
public:
    void previousRemoved(int) override {}
    void fileWritten(const char*, unsigned long long) override {}
    void fileFailed(const char*, unsigned long) override {}
    void journalNote(const char* text) override { notes.push_back(text); }
    bool heard(const std::string& text) const {
        return std::find(notes.begin(), notes.end(), text) != notes.end();
    }
    std::vector<std::string> notes;
};

// The paths Windows is to delete at the next restart.
std::vector<std::string> pendingDeletions() {
    std::vector<std::string> paths;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_READ | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return paths;
    std::vector<char> data(65536);
    DWORD size = static_cast<DWORD>(data.size() - 2);
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS)
        for (size_t at = 0; at < size && data[at];) {
            const std::string source(data.data() + at);
            at += source.size() + 1;
            const std::string target(data.data() + at);
            at += target.size() + 1;
            if (target.empty())
                paths.push_back(source.compare(0, 4, "\\??\\") == 0 ? source.substr(4) : source);
        }
    // This machine never restarts: nothing is left for the next test to find.
    RegDeleteValueA(key, "PendingFileRenameOperations");
    RegCloseKey(key);
    return paths;
}

// A file moved aside that a host holds again when the run is over (it loaded the old plug-in
// meanwhile) cannot be deleted then: Windows is to delete it at the next restart, the listener
// hears so, and the run is complete all the same.
TEST_F(ToolboxInstallTest, AMovedFileHeldAtTheEndIsLeftForTheNextRestart) {
    std::string max2009 = folder("Max2009");
    run({{3, max2009.c_str(), ""}});
    pendingDeletions();

    NotesListener listener;
    ToolboxInstall* install = make<ToolboxInstall>(id_ToolboxInstall);
    ASSERT_NE(install, nullptr);
    install->setListener(&listener);
    std::string aside;
    os::FindData data;
    if (os::FindHandle find = os::findFirst((max2009 + ".~OstrelBox2011-aside-*").c_str(), &data)) {
        aside = max2009 + data.name;
        os::findClose(find);
    }
    ASSERT_FALSE(aside.empty());
    HANDLE hold = CreateFileA(aside.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    EXPECT_EQ(install->installResources(archive.c_str()), Success);
    EXPECT_EQ(install->installTarget(3, archive.c_str(), max2009.c_str()), Success);
    EXPECT_EQ(install->finish(), Success);
    install->setListener(nullptr);
    release(install);
    CloseHandle(hold);

    EXPECT_TRUE(listener.heard("left for deletion at the next restart: " + aside));
    const std::vector<std::string> pending = pendingDeletions();
    EXPECT_NE(std::find(pending.begin(), pending.end(), aside), pending.end());
    Files expected = filesOf(payload(), "3DSMax2009");
    expected[aside.substr(max2009.size())] = TempDir::slurp(aside);
    EXPECT_EQ(filesBelow(max2009), expected);
    EXPECT_FALSE(TempDir::exists(journalPath(toolbox)));
}

// Takes the name of the next file the moment the one before it is written, as another user can
// once the previous installation's file of that name is moved aside: a second name of someone
// else's file (a hard link), or a file of their own. What the name holds when the engine gives
// it up is kept.
class TakesTheNextName : public InstallListener {
public:
    TakesTheNextName(std::string after, std::string name, std::string victim)
        : after(std::move(after)), name(std::move(name)), victim(std::move(victim)) {}
    void previousRemoved(int) override {}
    void fileWritten(const char* path, unsigned long long) override {
        if (path != after)
            return;
        if (victim.empty())
            std::ofstream(name, std::ios::binary) << "put there by a user";
        else
            EXPECT_TRUE(CreateHardLinkA(name.c_str(), victim.c_str(), nullptr));
    }
    void fileFailed(const char* path, unsigned long) override {
        if (path == name)
            heldWhenFailed = TempDir::slurp(name);
    }
    std::string after, name, victim;
    std::string heldWhenFailed = "<never failed>";
};

// Once the previous files are moved aside, every file is written as a new one: a name taken in
// between fails its target, which gets its previous files back, and nothing is written into
// whatever took the name.
TEST_F(ToolboxInstallTest, ANameTakenBeforeItsFileIsWrittenFailsTheTargetAndIsNotWrittenInto) {
    const std::string max2009 = folder("Max2009");
    const std::string victim = root.put("theirs\\secret.dle", "theirs");
    for (bool hardLink : {true, false}) {
        run({{3, max2009.c_str(), ""}});
        const Files previous = filesBelow(max2009);
        TakesTheNextName listener(max2009 + PlugIns[0], max2009 + PlugIns[1],
                                  hardLink ? victim : std::string());
        ToolboxInstall* install = make<ToolboxInstall>(id_ToolboxInstall);
        ASSERT_NE(install, nullptr);
        install->setListener(&listener);
        EXPECT_EQ(install->installResources(archive.c_str()), Success);
        EXPECT_EQ(install->installTarget(3, archive.c_str(), max2009.c_str()), Failed) << hardLink;
        EXPECT_EQ(install->finish(), Success);
        install->setListener(nullptr);
        release(install);

        EXPECT_EQ(listener.heldWhenFailed, hardLink ? "theirs" : "put there by a user") << hardLink;
        EXPECT_EQ(TempDir::slurp(victim), "theirs") << hardLink;
        EXPECT_EQ(filesBelow(max2009), previous) << hardLink;
    }
}

// The attributes that matter to the owner of a file: whether it shows and whether it may be
// changed.
DWORD ownAttributes(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES
               ? attributes
               : attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
}

// Moving a file aside hides it; a target that fails gives each previous file its own attributes
// back with its bytes: hidden or visible, read-only or not, as the owner left it.
TEST_F(ToolboxInstallTest, AFailedTargetGivesEachPreviousFileItsOwnAttributesBack) {
    const std::string max2009 = folder("Max2009");
    run({{3, max2009.c_str(), ""}});
    const std::map<std::string, DWORD> given = {
        {PlugIns[0], FILE_ATTRIBUTE_HIDDEN},
        {PlugIns[1], 0},
        {PlugIns[2], FILE_ATTRIBUTE_READONLY},
        {PlugIns[3], FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
    };
    for (const auto& file : given)
        ASSERT_TRUE(SetFileAttributesA((max2009 + file.first).c_str(),
                                       file.second ? file.second : FILE_ATTRIBUTE_NORMAL));
    const Files previous = filesBelow(max2009);
    // A name taken half-way fails the target once every previous file is aside.
    TakesTheNextName listener(max2009 + PlugIns[0], max2009 + PlugIns[1], std::string());
    ToolboxInstall* install = make<ToolboxInstall>(id_ToolboxInstall);
    ASSERT_NE(install, nullptr);
    install->setListener(&listener);
    EXPECT_EQ(install->installResources(archive.c_str()), Success);
    EXPECT_EQ(install->installTarget(3, archive.c_str(), max2009.c_str()), Failed);
    EXPECT_EQ(install->finish(), Success);
    install->setListener(nullptr);
    release(install);

    EXPECT_EQ(filesBelow(max2009), previous);
    for (const auto& file : given) {
        EXPECT_EQ(ownAttributes(max2009 + file.first), file.second) << file.first;
        SetFileAttributesA((max2009 + file.first).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST_F(ToolboxInstallTest, MissingArchiveStillRecordsTheRecordItself) {
    ToolboxInstall* install = make<ToolboxInstall>(id_ToolboxInstall);
    ASSERT_NE(install, nullptr);
    std::string missing = root.file("Missing.DAT");
    EXPECT_EQ(install->installResources(missing.c_str()), Failed);
    // Keep the toolbox folder, so that the record can be written.
    root.put("Ostrel\\OstrelBox2011\\keep.txt", "");
    release(install);
    EXPECT_EQ(record().files, std::vector<std::string>{toolbox + RecordName});
}

// A folder that is not fully qualified would put the files below the elevated process's current
// folder (or its drive's root), and the record would name other files in a run started elsewhere.
// Files in a UNC folder or below "." or ".." the next run's record loader would drop, so that
// they could never be removed.
TEST_F(ToolboxInstallTest, AFolderThatIsNotFullyQualifiedInstallsNothingAndFails) {
    std::string working = root.file("working\\");
    std::filesystem::create_directories(working);
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(working.c_str()));
    std::string drive = std::string(working, 0, 2);
    std::string driveRelative = drive + "plugins\\";
    // At the root of the current drive, under a name no other run uses.
    std::string rooted = "\\OstrelTest" + std::to_string(GetCurrentProcessId()) + "\\";
    std::string dotted = working + "hosts\\..\\plugins\\", current = working + ".\\";
    Outcome outcome = run({{1, "", ""},
                           {2, "plugins\\", ""},
                           {3, ".\\", ""},
                           {4, rooted.c_str(), ""},
                           {5, driveRelative.c_str(), ""},
                           {6, "\\\\?\\C:\\x\\", ""},
                           {7, "\\\\.\\C:\\x\\", ""},
                           {8, "\\\\server\\", ""},
                           {9, "\\\\server\\share\\plugins\\", ""},
                           {10, dotted.c_str(), ""},
                           {11, current.c_str(), ""},
                           {19, nullptr, ""}});
    SetCurrentDirectoryA(previous);

    std::string report;
    for (int target : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 19}) {
        EXPECT_EQ(outcome.results[target], Failed) << target;
        report += failed(target);
    }
    EXPECT_EQ(outcome.report.text, report);
    EXPECT_TRUE(filesBelow(working).empty());
    EXPECT_FALSE(TempDir::exists(drive + rooted));
    EXPECT_FALSE(TempDir::exists(drive + "\\OstrelCore.dll"));
    EXPECT_FALSE(TempDir::exists(drive + "\\ReadMe.txt"));
    std::set<std::string> expected;
    for (const char* file : Resources)
        expected.insert(toolbox + file);
    expected.insert(toolbox + RecordName);
    EXPECT_EQ(asSet(record().files), expected);
}

TEST_F(ToolboxInstallTest, AnEntryThatWouldLeaveItsFolderIsNeitherWrittenNorRecorded) {
    Entries list = payload();
    list.emplace_back("3DSMax2009\\..\\neighbour.dll", "from the archive");
    std::string hostile = root.file("Hostile.DAT");
    ASSERT_EQ(writeArchive(hostile, list), Success);
    std::string neighbour = root.put("hosts\\neighbour.dll", "someone else's");
    std::string max2009 = folder("Max2009");

    Outcome outcome = run({{3, max2009.c_str(), hostile}});
    EXPECT_EQ(outcome.report.text, failed(3));
    // The target fails at that entry and takes back what it wrote before it.
    EXPECT_FALSE(TempDir::exists(max2009));
    for (const std::string& file : record().files)
        EXPECT_EQ(file.find(".."), std::string::npos) << file;

    // Had the run recorded it, this one would delete a file that was never installed.
    run({});
    EXPECT_EQ(TempDir::slurp(neighbour), "someone else's");
    EXPECT_FALSE(TempDir::exists(max2009));
}

// Bytes that deflate can hardly shrink, so that writing them takes a while.
std::string noise(size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 23);
    }
    return s;
}

// One command-line argument; a backslash before the closing quote would escape it.
std::string argument(const std::string& value) {
    std::string text = "\"" + value;
    for (size_t i = value.size(); i > 0 && value[i - 1] == '\\'; --i)
        text += '\\';
    return text + "\"";
}

TEST_F(ToolboxInstallTest, ARunKilledHalfWayIsRemovedByTheNextRun) {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string child = module;
    child.erase(child.rfind('\\') + 1);
    child += "install_child.exe";
    ASSERT_TRUE(TempDir::exists(child)) << child << " is built beside this suite";

    // The kit's read-me is its first entry; large files follow, so the kill usually lands while
    // the kit is being written.
    Entries list = payload();
    for (unsigned i = 0; i < 4; ++i)
        list.emplace_back("SDK\\data\\blob" + std::to_string(i) + ".bin", noise(1 << 20, i));
    std::string big = root.file("Big.DAT");
    ASSERT_EQ(writeArchive(big, list), Success);
    std::string foreign = "the host's own plug-in";
    root.put("hosts\\Max2009\\host.dll", foreign);
    std::string max2009 = folder("Max2009"), sdk = folder("SDK");
    std::string marker = sdk + "ReadMe.txt";

    std::string command = argument(child) + " " + argument(mainPath) + " " + argument(big) + " 3 " +
                          argument(max2009) + " 19 " + argument(sdk);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The child's private temporary folder outlives the kill: keep it in the scratch tree.
    std::string childTemp = root.file("childtemp\\");
    std::filesystem::create_directories(childTemp);
    char savedTemp[MAX_PATH] = {};
    GetEnvironmentVariableA("TMP", savedTemp, MAX_PATH);
    SetEnvironmentVariableA("TMP", childTemp.c_str());
    BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process);
    SetEnvironmentVariableA("TMP", *savedTemp ? savedTemp : nullptr);
    ASSERT_TRUE(started);
    bool ended = false;
    while (!TempDir::exists(marker) && !ended)
        ended = WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0;
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_FALSE(ended) << "the child ended before it reached the kit";
    // The first target was complete when the second began.
    Files written = filesOf(payload(), "3DSMax2009");
    written["host.dll"] = foreign;
    ASSERT_EQ(filesBelow(max2009), written);

    Outcome next = run({});
    EXPECT_FALSE(next.report.found);
    EXPECT_EQ(filesBelow(max2009), (Files{{"host.dll", foreign}}));
    EXPECT_FALSE(TempDir::exists(sdk));
    EXPECT_EQ(filesBelow(toolbox), (Files{{RecordName, TempDir::slurp(toolbox + RecordName)}}));
}

// The bytes of a removal record listing these files and no folders.
std::string recordBytes(const std::vector<std::string>& files) {
    auto u32 = [](size_t value) {
        std::string bytes(4, '\0');
        for (size_t i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>(value >> (8 * i));
        return bytes;
    };
    std::string bytes = u32(0) + u32(files.size());
    for (const std::string& file : files) {
        size_t size = file.size() + 1;
        bytes += std::string{static_cast<char>(size & 0xFF), static_cast<char>(size >> 8)};
        bytes += file + '\0';
    }
    return bytes + u32(0);
}

// A removal that dies half-way must leave the files it has not reached still recorded: the
// record file is deleted after every other file, even when it lists itself first.
TEST_F(ToolboxInstallTest, ARemovalKilledHalfWayLeavesTheRestRecorded) {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string child = module;
    child.erase(child.rfind('\\') + 1);
    child += "install_child.exe";
    ASSERT_TRUE(TempDir::exists(child)) << child << " is built beside this suite";

    std::string recordFile = toolbox + RecordName;
    std::vector<std::string> files = {recordFile};
    for (int i = 0; i < 300; ++i)
        files.push_back(root.put("old\\f" + std::to_string(i) + ".dll", "x"));
    root.put("Ostrel\\OstrelBox2011\\" + std::string(RecordName), recordBytes(files));

    // No archive and no target: the child only removes the previous installation, then waits.
    std::string command =
        argument(child) + " " + argument(mainPath) + " " + argument(root.file("Missing.DAT"));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string childTemp = root.file("childtemp\\");
    std::filesystem::create_directories(childTemp);
    char savedTemp[MAX_PATH] = {};
    GetEnvironmentVariableA("TMP", savedTemp, MAX_PATH);
    SetEnvironmentVariableA("TMP", childTemp.c_str());
    BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process);
    SetEnvironmentVariableA("TMP", *savedTemp ? savedTemp : nullptr);
    ASSERT_TRUE(started);
    bool ended = false;
    while (TempDir::exists(files[1]) && !ended)
        ended = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_FALSE(ended) << "the child ended before its removal was stopped";
    ASSERT_TRUE(TempDir::exists(files.back())) << "the removal was not stopped half-way";

    EXPECT_TRUE(TempDir::exists(recordFile));
    EXPECT_EQ(readRecord(recordFile).files, files);
    run({});
    for (const std::string& file : files) {
        if (file != recordFile) {
            EXPECT_FALSE(TempDir::exists(file)) << file;
        }
    }
}

unsigned long long bytesOf(const Files& files) {
    unsigned long long bytes = 0;
    for (const auto& file : files)
        bytes += file.second.size();
    return bytes;
}

TEST_F(ToolboxInstallTest, BytesToInstallCountWhatTheChosenTargetsWrite) {
    Entries list = payload();
    // Neither is ever written: the folder's own entry and a name that would leave the folder.
    list.emplace_back("3DSMax2009\\", "");
    list.emplace_back("3DSMax2009\\..\\neighbour.dll", "from the archive");
    const std::string odd = root.file("Odd.DAT");
    ASSERT_EQ(writeArchive(odd, list), Success);
    const Entries entries = payload();
    const unsigned long long resources = bytesOf(filesOf(entries, "QRX2_Resources"));
    const unsigned long long max9 = bytesOf(filesOf(entries, "3DSMax9"));
    const unsigned long long max2009 = bytesOf(filesOf(entries, "3DSMax2009"));
    const unsigned long long sdk = bytesOf(filesOf(entries, "SDK"));
    ASSERT_GT(resources * max9 * max2009 * sdk, 0u);
    struct Case {
        std::vector<int> targets;
        unsigned long long bytes;
    };
    const Case cases[] = {
        {{}, 0},
        // A host release without a build of its own still brings the shared resources.
        {{0}, resources},
        {{3}, resources + max2009},
        // Two releases that take the same build each get their own copy.
        {{1, 2}, resources + 2 * max9},
        {{3, 19}, resources + max2009 + sdk},
    };
    for (const Case& c : cases) {
        bool chosen[ToolboxInstallImp::TargetCount] = {};
        for (int target : c.targets)
            chosen[target] = true;
        EXPECT_EQ(ToolboxInstallImp::bytesToInstall(odd.c_str(), chosen), c.bytes)
            << c.targets.size();
        EXPECT_EQ(ToolboxInstallImp::bytesToInstall(root.file("missing.DAT").c_str(), chosen), 0u);
    }

    // What one run really writes is what was counted.
    const std::string max2009Folder = folder("Max2009");
    const std::string sdkFolder = folder("Sdk");
    run({{3, max2009Folder.c_str(), {}}, {19, sdkFolder.c_str(), {}}});
    Files toolboxWritten = filesBelow(toolbox);
    toolboxWritten.erase(RecordName);
    EXPECT_EQ(bytesOf(toolboxWritten) + bytesOf(filesBelow(max2009Folder)) +
                  bytesOf(filesBelow(sdkFolder)),
              resources + max2009 + sdk);
}

TEST(ToolboxInstallNames, EachTargetIsNamedAsItsReportLinesNameIt) {
    EXPECT_EQ(ToolboxInstallImp::displayName(0), nullptr);
    EXPECT_EQ(ToolboxInstallImp::displayName(20), nullptr);
    for (int target = 1; target < ToolboxInstallImp::TargetCount; ++target) {
        const char* name = ToolboxInstallImp::displayName(target);
        ASSERT_NE(name, nullptr) << target;
        EXPECT_EQ(succeeded(target).find(std::string("\n") + name + " is successfully installed"),
                  0u)
            << target;
        EXPECT_NE(failed(target).find(std::string(" of ") + name + " failed."), std::string::npos)
            << target;
    }
}

} // namespace
} // namespace QRX2
