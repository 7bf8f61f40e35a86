// Removal from "Apps & features": the setup leaves its uninstaller in the toolbox folder and
// registers it; the real uninstaller, started from there under Wine, takes the installation
// away again, or keeps exactly what it could not remove.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EndToEnd.h"

namespace QRX2 {
namespace test {
namespace {

const std::string BuiltUninstaller = windowsPathOf(QRX2_UNINSTALL_EXE);
const std::string Uninstaller = Toolbox + "Uninstall.exe";
const std::string Record = Toolbox + "Uninstall.info";
const std::string Plugins2009 = Scratch + "Max2009\\Plugins\\";
const std::string SdkFolder = Scratch + "sdk\\";
const Host Max2009 = {"3dsMax", 11, false, Scratch + "Max2009\\", nullptr};

const char* const RemovalCaption = "OstrelBox2011 Uninstall";
const char* const Question = "Remove OstrelBox2011 and all of its components?";
const char* const SessionManager = "System\\CurrentControlSet\\Control\\Session Manager";

std::set<std::string> payloadFiles(const char* folder) { return filesBelow(Payload + folder); }

bool folderExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool logHas(const std::string& log, const std::string& part) {
    return readFile(log).find(part) != std::string::npos;
}

// The files Windows is to delete at the next restart (sources with an empty target).
std::vector<std::string> pendingDeletions() {
    std::vector<std::string> paths;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return paths;
    std::vector<char> data(65536);
    DWORD size = static_cast<DWORD>(data.size() - 2);
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
        std::vector<std::string> strings;
        for (size_t at = 0; at < size;) {
            std::string text(data.data() + at);
            at += text.size() + 1;
            strings.push_back(text);
        }
        for (size_t i = 0; i + 1 < strings.size(); i += 2)
            if (strings[i + 1].empty())
                paths.push_back(strings[i]);
    }
    RegCloseKey(key);
    return paths;
}

void clearPendingDeletions() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManager, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "PendingFileRenameOperations");
        RegCloseKey(key);
    }
}

// The package manifest the build wrote beside the setup: its top-level values by name, and those
// of its "Apps & features" entry as "AppsAndFeaturesEntries.<name>". Reads the flat YAML the
// build writes, quoted scalars included; the CI check reads it with a full parser.
std::map<std::string, std::string> packageManifest() {
    std::map<std::string, std::string> values;
    std::istringstream lines(readFile(windowsPathOf(QRX2_WINGET_MANIFEST)));
    std::string section;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const bool nested = line[0] == ' ' || line[0] == '-';
        const size_t start = line.find_first_not_of("- ");
        const size_t colon = line.find(':', start == std::string::npos ? 0 : start);
        if (start == std::string::npos || colon == std::string::npos)
            continue;
        const std::string name = line.substr(start, colon - start);
        std::string value = line.substr(std::min(colon + 2, line.size()));
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
            value = value.substr(1, value.size() - 2);
        if (!nested)
            section = name;
        if (!nested && !value.empty())
            values[name] = value;
        else if (nested && section == "AppsAndFeaturesEntries")
            values[section + "." + name] = value;
    }
    return values;
}

class RemovalRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        startWithoutProduct();
        clearPendingDeletions();
        tempBefore = privateTempFolders();
    }

    void TearDown() override {
        // Left to the next restart by removals; this machine never restarts.
        for (const std::string& folder : privateTempFolders())
            if (!tempBefore.count(folder))
                removeTree(folder);
        leaveWithoutProduct();
        clearPendingDeletions();
    }

    // One run without a window: its exit code.
    int runSilently(const std::string& program, const std::string& arguments) {
        SetupRun run(program, arguments);
        bool windowSeen = false;
        int code = run.waitForExitWatchingWindows(&windowSeen);
        EXPECT_FALSE(windowSeen) << program << " " << arguments;
        expectNoPrivateFolderLeft();
        return code;
    }

    // Every private folder made since the test began is gone, or (holding the uninstaller that
    // ran from the toolbox folder) scheduled for deletion at the next restart.
    void expectNoPrivateFolderLeft() {
        const std::vector<std::string> pending = pendingDeletions();
        for (const std::string& folder : privateTempFolders()) {
            if (tempBefore.count(folder))
                continue;
            const std::string name = folder.substr(0, folder.size() - 1);
            bool scheduled = false;
            for (const std::string& path : pending)
                scheduled = scheduled || (path.size() >= name.size() &&
                                          lstrcmpiA(path.substr(path.size() - name.size()).c_str(),
                                                    name.c_str()) == 0);
            EXPECT_TRUE(scheduled) << folder;
        }
    }

    std::set<std::string> tempBefore;
};

TEST_F(RemovalRunTest, TheEntryNamesTheUninstallerAndASilentRemovalLeavesNothing) {
    seedHosts({Max2009});
    ASSERT_EQ(runSilently(Program, "/S"), 0);
    ASSERT_TRUE(fileExists(Uninstaller));
    EXPECT_EQ(readFile(Uninstaller), readFile(BuiltUninstaller));
    // The record covers the uninstaller, so that the next setup run replaces it too.
    EXPECT_NE(readFile(Record).find(Uninstaller), std::string::npos);

    const unsigned long long installed = bytesBelow(Plugins2009) + bytesBelow(Toolbox);
    const std::map<std::string, std::string> expected = {
        {"DisplayName", "REG_SZ OstrelBox2011"},
        {"DisplayVersion", "REG_SZ 1.0.0.7"},
        {"Publisher", "REG_SZ Ostrel"},
        {"InstallLocation", "REG_SZ " + Toolbox},
        {"DisplayIcon", "REG_SZ " + Uninstaller},
        {"UninstallString", "REG_SZ \"" + Uninstaller + "\""},
        {"QuietUninstallString", "REG_SZ \"" + Uninstaller + "\" /S"},
        {"EstimatedSize", "REG_DWORD " + std::to_string((installed + 1023) / 1024)},
        {"NoModify", "REG_DWORD 1"},
        {"NoRepair", "REG_DWORD 1"},
    };
    std::map<std::string, std::string> entry = removalEntryValues();
    EXPECT_EQ(entry, expected);
    // The package manager finds this installation by the manifest beside the setup: the key's
    // name and the entry's values as this run wrote them, its version the package's.
    std::map<std::string, std::string> listed = packageManifest();
    const std::string key = RemovalEntryKey;
    const std::string keyName = key.substr(key.rfind('\\') + 1);
    EXPECT_EQ(listed["ProductCode"], keyName);
    EXPECT_EQ(listed["AppsAndFeaturesEntries.ProductCode"], keyName);
    EXPECT_EQ("REG_SZ " + listed["AppsAndFeaturesEntries.DisplayName"], entry["DisplayName"]);
    EXPECT_EQ("REG_SZ " + listed["AppsAndFeaturesEntries.Publisher"], entry["Publisher"]);
    EXPECT_EQ("REG_SZ " + listed["PackageVersion"], entry["DisplayVersion"]);

    const std::string log = Logs + "removal.log";
    EXPECT_EQ(runSilently(Uninstaller, "/S \"/LOG=" + log + "\""), 0) << readFile(log);
    EXPECT_TRUE(filesBelow(Plugins2009).empty());
    EXPECT_FALSE(folderExists(Toolbox));
    EXPECT_FALSE(removalEntryExists());
    // Other products of the maker share the main folder's values.
    EXPECT_EQ(recordedMainFolder(HKEY_LOCAL_MACHINE, false), MainFolder);
    EXPECT_EQ(recordedMainFolder(HKEY_CURRENT_USER, true), MainFolder);
    // The working copy ran from a private temporary folder and left itself to the restart.
    bool copyScheduled = false;
    for (const std::string& path : pendingDeletions())
        copyScheduled = copyScheduled || (path.find("\\QRX") != std::string::npos &&
                                          path.size() > 14 &&
                                          path.compare(path.size() - 14, 14, "\\Uninstall.exe") == 0);
    EXPECT_TRUE(copyScheduled);
    for (const char* line : {"start: OstrelBox2011 uninstaller 1.0.0.7 (working copy)",
                             "removed the removal record", "the copy answered 0", "exit code 0"})
        EXPECT_TRUE(logHas(log, line)) << line << "\n" << readFile(log);

    // A new installation after the removal starts from nothing and registers again.
    ASSERT_EQ(runSilently(Program, "/S /TARGETS=19 /DIR19=" + SdkFolder), 0);
    EXPECT_EQ(filesBelow(SdkFolder), payloadFiles("SDK"));
    EXPECT_TRUE(filesBelow(Plugins2009).empty());
    EXPECT_TRUE(removalEntryExists());
    // A second installation over it, the kit in a folder named with forward slashes; the
    // removal then takes exactly that one away.
    ASSERT_EQ(runSilently(Program, "/S /TARGETS=3,19 /DIR19=C:/e2e/kit"), 0);
    EXPECT_TRUE(filesBelow(SdkFolder).empty());
    EXPECT_EQ(filesBelow(Plugins2009), payloadFiles("3DSMax2009"));
    EXPECT_EQ(filesBelow(Scratch + "kit\\"), payloadFiles("SDK"));
    EXPECT_EQ(runSilently(Uninstaller, "/S"), 0);
    EXPECT_TRUE(filesBelow(Plugins2009).empty());
    EXPECT_FALSE(folderExists(Scratch + "kit"));
    EXPECT_FALSE(folderExists(Toolbox));
    EXPECT_FALSE(removalEntryExists());
}

TEST_F(RemovalRunTest, NoChangesNothingAndYesRemovesWithAReport) {
    seedHosts({Max2009});
    ASSERT_EQ(runSilently(Program, "/S"), 0);
    const std::set<std::string> installed = filesBelow(Scratch);
    const std::set<std::string> toolbox = filesBelow(Toolbox);
    const std::string record = readFile(Record);
    const std::map<std::string, std::string> entry = removalEntryValues();

    {
        SetupRun run(Uninstaller, "");
        HWND box = run.waitForWindow(RemovalCaption);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(SetupRun::boxText(box), Question);
        SetupRun::click(box, IDNO);
        EXPECT_EQ(run.waitForExit(), 2);
    }
    EXPECT_EQ(filesBelow(Scratch), installed);
    EXPECT_EQ(filesBelow(Toolbox), toolbox);
    EXPECT_EQ(readFile(Record), record);
    EXPECT_EQ(removalEntryValues(), entry);
    EXPECT_EQ(privateTempFolders(), tempBefore);

    SetupRun run(Uninstaller, "");
    HWND box = run.waitForWindow(RemovalCaption);
    ASSERT_NE(box, nullptr);
    SetupRun::click(box, IDYES);
    for (int i = 0; i < 200 && IsWindow(box); ++i)
        Sleep(50);
    HWND report = run.waitForWindow(RemovalCaption);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(SetupRun::boxText(report), "OstrelBox2011 was removed from this computer.");
    PostMessageA(report, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.waitForExit(), 0);
    EXPECT_TRUE(filesBelow(Plugins2009).empty());
    EXPECT_FALSE(folderExists(Toolbox));
    EXPECT_FALSE(removalEntryExists());
    expectNoPrivateFolderLeft();
}

TEST_F(RemovalRunTest, AHeldFileStopsTheRemovalAndAnUndeletableOneStaysRecorded) {
    seedHosts({Max2009});
    ASSERT_EQ(runSilently(Program, "/S"), 0);
    const std::set<std::string> plugins = payloadFiles("3DSMax2009");
    ASSERT_GE(plugins.size(), 2u);
    const std::string locked = Plugins2009 + *plugins.begin();
    const std::string removed = Plugins2009 + *plugins.rbegin();
    // Held by another program: nothing at all is removed, and /S does not wait.
    const std::set<std::string> installed = filesBelow(Scratch);
    const std::set<std::string> toolbox = filesBelow(Toolbox);
    const std::string recordBefore = readFile(Record);
    const std::map<std::string, std::string> entry = removalEntryValues();
    HANDLE holder = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const std::string heldLog = Logs + "held.log";
    const int heldCode = runSilently(Uninstaller, "/S /LOG=" + heldLog);
    CloseHandle(holder);
    EXPECT_EQ(heldCode, 7) << readFile(heldLog);
    EXPECT_TRUE(logHas(heldLog, "in use: " + locked)) << readFile(heldLog);
    EXPECT_TRUE(logHas(heldLog, "exit code 7"));
    EXPECT_EQ(filesBelow(Scratch), installed);
    EXPECT_EQ(filesBelow(Toolbox), toolbox);
    EXPECT_EQ(readFile(Record), recordBefore);
    EXPECT_EQ(removalEntryValues(), entry);

    // One that cannot be deleted for another reason (read-only) stays; the rest goes.
    ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string log = Logs + "locked.log";
    const int code = runSilently(Uninstaller, "/S /LOG=" + log);
    SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(code, 1) << readFile(log);
    EXPECT_TRUE(logHas(log, "FAILED to remove " + locked + ": error 5")) << readFile(log);
    EXPECT_TRUE(logHas(log, "exit code 1"));

    // The rest is gone; the locked file, the uninstaller, the record and the entry stay.
    EXPECT_EQ(filesBelow(Plugins2009), std::set<std::string>{*plugins.begin()});
    EXPECT_EQ(filesBelow(Toolbox), (std::set<std::string>{"Uninstall.exe", "Uninstall.info"}));
    EXPECT_TRUE(removalEntryExists());
    const std::string record = readFile(Record);
    for (const std::string& kept : {locked, Uninstaller, Record})
        EXPECT_NE(record.find(kept + '\0'), std::string::npos) << kept;
    EXPECT_EQ(record.find(removed), std::string::npos);

    // Once the file is free, the next try finishes the removal.
    EXPECT_EQ(runSilently(Uninstaller, "/S"), 0);
    EXPECT_FALSE(folderExists(Plugins2009));
    EXPECT_FALSE(folderExists(Toolbox));
    EXPECT_FALSE(removalEntryExists());
}

// The targets install, but the uninstaller cannot be written beside the record (a program holds
// a file of that name open): the installation could not be removed from "Apps & features", so
// the run cannot be made final. It is undone whole: nothing installed, no entry, and the file
// that stood there stays as it was.
TEST_F(RemovalRunTest, AnUninstallerThatCannotBeWrittenUndoesTheRunAndRegistersNothing) {
    seedHosts({Max2009});
    writeFile(Uninstaller, "held by another program");
    HANDLE holder = CreateFileA(Uninstaller.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const std::string log = Logs + "unregistered.log";
    const int code = runSilently(Program, "/S /LOG=" + log);
    CloseHandle(holder);
    EXPECT_EQ(code, 1) << readFile(log);
    EXPECT_EQ(filesBelow(Plugins2009), std::set<std::string>());
    EXPECT_EQ(readFile(Uninstaller), "held by another program");
    EXPECT_FALSE(fileExists(Record));
    EXPECT_TRUE(logHas(log, "FAILED to write " + Uninstaller)) << readFile(log);
    EXPECT_TRUE(logHas(log, "the run was undone")) << readFile(log);
    EXPECT_TRUE(logHas(log, "exit code 1"));
    EXPECT_FALSE(removalEntryExists());
}

// The record keeps every folder the setup made and only those: the removal takes away the kit's
// folders that held only folders, the toolbox folder with its templates and the main folder it
// made, each logged, and leaves a host's plug-in folder that was there before, empty or not.
TEST_F(RemovalRunTest, TheRemovalTakesAwayTheFoldersTheSetupMadeAndNoOthers) {
    seedHosts({Max2009});
    ASSERT_TRUE(CreateDirectoryA((Scratch).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((Scratch + "Max2009").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(Plugins2009.c_str(), nullptr));
    const std::string kit = Scratch + "deep\\kit\\sdk\\";
    ASSERT_EQ(runSilently(Program, "/S /TARGETS=3,19 /DIR19=" + kit), 0);
    ASSERT_FALSE(filesBelow(kit).empty());
    const std::string log = Logs + "folders.log";
    EXPECT_EQ(runSilently(Uninstaller, "/S /LOG=" + log), 0) << readFile(log);
    for (const std::string& gone : {Scratch + "deep\\", kit, kit + "include\\", Toolbox,
                                    Toolbox + "templates\\", MainFolder}) {
        EXPECT_FALSE(folderExists(gone)) << gone;
        EXPECT_TRUE(logHas(log, "removed the folder " + gone)) << gone << "\n" << readFile(log);
    }
    EXPECT_TRUE(folderExists(Plugins2009));
    EXPECT_FALSE(logHas(log, "removed the folder " + Plugins2009)) << readFile(log);
}

// The entry is part of what the run makes final, so it is there before the report shows: a
// run ended while the user reads the report still leaves an installation that can be removed.
TEST_F(RemovalRunTest, TheEntryIsThereWhileTheReportShows) {
    seedHosts({Max2009});
    SetupRun run(Program, "-nocheck");
    HWND dialog = run.waitForWindow(InstallerCaption);
    ASSERT_NE(dialog, nullptr);
    SetupRun::click(dialog, AgreementBox);
    for (int i = 0; i < 100 && !SetupRun::isEnabled(dialog, InstallButton); ++i)
        Sleep(50);
    SetupRun::click(dialog, InstallButton);
    HWND report = run.waitForWindow(ReportCaption);
    ASSERT_NE(report, nullptr);
    const bool entered = removalEntryExists();
    const bool uninstallerThere = fileExists(Uninstaller);
    PostMessageA(report, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.waitForExit(), 0);
    EXPECT_TRUE(entered);
    EXPECT_TRUE(uninstallerThere);
}

TEST_F(RemovalRunTest, WithoutARecordNothingIsRemovedAndSwitchesAreChecked) {
    // An entry left without an installation behind it goes, and nothing else is touched.
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, RemovalEntryKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    writeFile(Toolbox + "kept.txt", "not the product's");
    EXPECT_EQ(runSilently(BuiltUninstaller, "/S"), 2);
    EXPECT_FALSE(removalEntryExists());
    EXPECT_TRUE(fileExists(Toolbox + "kept.txt"));

    seedHosts({Max2009});
    ASSERT_EQ(runSilently(Program, "/S"), 0);
    const std::set<std::string> installed = filesBelow(Scratch);
    for (const char* arguments : {"/S /x", "/S /TARGETS=3", "/S /DIR3=C:\\e2e\\x", "/S /LOG="})
        EXPECT_EQ(runSilently(Uninstaller, arguments), 3) << arguments;
    EXPECT_EQ(filesBelow(Scratch), installed);
    EXPECT_TRUE(removalEntryExists());
}

} // namespace
} // namespace test
} // namespace QRX2
