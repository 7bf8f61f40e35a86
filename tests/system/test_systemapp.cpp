// SystemApp against the real machine under Wine: the prefix's registry (both views seeded and
// cleaned with the plain registry API), real folders, and real message boxes (needs a display),
// which a second thread finds by caption, reads and dismisses. Every test builds the application
// object as the start-up code does and registers it with a fresh core, whose last release ends it.

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CoreFixture.h"
#include "SystemAppImp.h"
#include "TempDir.h"

using namespace QRX2;
using QRX2::test::TempDir;

namespace {

const char* const OstrelKey = "Software\\Ostrel";
const char* const VersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// The places a main path can be recorded. The user's Software key is one key in both views (as
// on Windows 7); the machine's has a separate 32-bit view.
struct Place {
    HKEY root;
    REGSAM view;
    const char* name;
};
const Place UserKey = {HKEY_CURRENT_USER, KEY_WOW64_32KEY, "HKCU"};
const Place Machine32 = {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "HKLM 32-bit view"};
const Place Machine64 = {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "HKLM 64-bit view"};

void removeOstrelKeys() {
    for (const Place& p : {UserKey, Machine32, Machine64})
        RegDeleteKeyExA(p.root, OstrelKey, p.view, 0);
}

// Creates the key when needed; a null value leaves the key empty.
void seed(const Place& p, const char* value, const char* key = OstrelKey,
          const char* valueName = "ZQ11Main") {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(p.root, key, 0, nullptr, 0, KEY_WRITE | p.view, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    if (value)
        RegSetValueExA(k, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>(std::strlen(value) + 1));
    RegCloseKey(k);
}

// What a place holds: the text, "<no key>" or "<no value>".
std::string recorded(const Place& p, const char* key = OstrelKey,
                     const char* valueName = "ZQ11Main") {
    HKEY k = nullptr;
    if (RegOpenKeyExA(p.root, key, 0, KEY_READ | p.view, &k) != ERROR_SUCCESS)
        return "<no key>";
    char data[512] = {};
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    LONG error =
        RegQueryValueExA(k, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(k);
    return error == ERROR_SUCCESS ? std::string(data) : "<no value>";
}

std::string text(const char* s) { return s ? s : "<null>"; }

bool folderExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string systemTempPath() {
    char buffer[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, buffer);
    return buffer;
}

std::string localAppData() {
    char buffer[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer);
    std::string path = buffer;
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return path;
}

std::string tempFolderName(uint32_t counter, uint32_t milliseconds) {
    return systemTempPath() + "QRX" +
           std::to_string(SystemAppImp::tempFolderNumber(counter, milliseconds)) + "\\";
}

class SystemAppTest : public QRX2::test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        removeOstrelKeys();
    }

    void TearDown() override {
        for (SystemAppImp* extra : extras)
            extra->exit();
        CoreTest::TearDown();
        removeOstrelKeys();
    }

    // The application object exactly as the start-up code makes it.
    SystemAppImp* start(const char* commandLine = "", int showState = SW_SHOWNORMAL) {
        SystemAppImp* app = construct(commandLine, showState);
        app->init();
        core->setSharedPointer(id_SystemApp, static_cast<Element*>(app));
        return app;
    }

    // A further, unregistered application object (to see what a new process would read); it is
    // ended with the test.
    SystemAppImp* another() {
        SystemAppImp* app = construct("", SW_SHOWNORMAL);
        app->init();
        extras.push_back(app);
        return app;
    }

    SystemAppImp* construct(const char* commandLine, int showState) {
        return new SystemAppImp(core, GetModuleHandleA(nullptr), commandLine, showState);
    }

    // The core's last release, as at the end of the program.
    void endCore() { destroyCore(core); }

    std::vector<SystemAppImp*> extras;
};

TEST_F(SystemAppTest, CommandLineIsKeptOnlyForAPositiveShowState) {
    struct Case {
        int showState;
        const char* expected;
    } cases[] = {{SW_SHOWNORMAL, "-nocheck x"}, {SW_HIDE, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        SystemAppImp* app = construct("-nocheck x", c.showState);
        EXPECT_EQ(text(app->getCommandLine()), text(c.expected)) << "show state " << c.showState;
        EXPECT_EQ(app->getApplicationHandle(), GetModuleHandleA(nullptr));
        EXPECT_EQ(app->getElementID(), id_SystemApp);
        app->exit();
    }
}

TEST_F(SystemAppTest, InitReadsVersionFoldersAndNames) {
    SystemAppImp* app = start();

    // Wine reports Windows 7.
    EXPECT_EQ(app->getOSMajorVersion(), 6);
    EXPECT_EQ(app->getOSMinorVersion(), 1);
    EXPECT_EQ(text(app->getOSName()), "Windows 7");

    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string exeFolder = module;
    exeFolder.erase(exeFolder.rfind('\\') + 1);
    EXPECT_EQ(text(app->getApplicationPath()), exeFolder);

    std::string desktop = text(app->getDesktopPath());
    EXPECT_EQ(desktop.back(), '\\');
    EXPECT_TRUE(folderExists(desktop)) << desktop;
    // From Vista on the local data folder is the system's temporary folder.
    EXPECT_EQ(text(app->getLocalAppDataPath()), systemTempPath());

    char name[64] = {};
    DWORD size = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &size));
    EXPECT_EQ(text(app->getComputerName()), size < 15 ? std::string(name) : "<null>");

    std::string main = text(app->getOstrelMainPath());
    EXPECT_EQ(text(app->getToolboxPath()), main + "OstrelBox2011\\");
    EXPECT_EQ(text(app->getViewerPath()), localAppData() + "Ostrel2011\\");
}

TEST_F(SystemAppTest, OSNameByMajorVersion) {
    struct Case {
        int major;
        const char* name;
    } cases[] = {{0, "Before Windows 2000"}, {3, "Before Windows 2000"}, {4, "Windows 2000"},
                 {5, "Windows XP"},          {6, "Windows 7"},           {7, nullptr},
                 {8, "After Windows 7"},     {10, "After Windows 7"}};
    for (const Case& c : cases)
        EXPECT_EQ(text(SystemAppImp::osNameForMajorVersion(c.major)), text(c.name)) << c.major;
}

// From Windows 8.1 on, GetVersionExA tells a program the running version only when its manifest
// names that version as supported, and 6.2 otherwise. Wine does the same for the version a
// program is set to run as (its AppDefaults key), so a program that carries the setup's
// manifest is run as each version and reports what the application object read. The name
// follows the major version alone; the one other thing the version decides, the local data
// folder, is the system's temporary folder from Vista on.
TEST_F(SystemAppTest, ReadsTheRunningWindowsVersionThroughTheSetupsManifest) {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string child = module;
    child.erase(child.rfind('\\') + 1);
    child += "version_child.exe";
    ASSERT_TRUE(TempDir::exists(child)) << child << " is built beside this suite";
    const char* const settings = "Software\\Wine\\AppDefaults\\version_child.exe";

    struct Case {
        const char* runAs;
        const char* read;
    } cases[] = {{"win7", "6.1 Windows 7"},
                 {"win8", "6.2 Windows 7"},
                 {"win81", "6.3 Windows 7"},
                 {"win10", "10.0 After Windows 7"}};
    TempDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runAs);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, settings, 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.runAs),
                       static_cast<DWORD>(std::strlen(c.runAs) + 1));
        RegCloseKey(key);

        std::string out = scratch.file(std::string(c.runAs) + ".txt");
        std::string commandLine = "\"" + child + "\" \"" + out + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessA(child.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, &startup, &process));
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(TempDir::slurp(out), std::string(c.read) + "\n" + systemTempPath());
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, settings);
}

TEST_F(SystemAppTest, TempFolderIsNewAndGoesWithTheCore) {
    DWORD before = GetTickCount();
    SystemAppImp* app = start();
    DWORD after = GetTickCount();
    uint32_t counter = SystemAppImp::tempNameCounter;

    // "QRX<n>\" under the system's temporary folder, n from this process's counter and the time.
    std::string temp = text(app->getTempPath());
    bool named = false;
    for (DWORD t = before; t <= after && !named; ++t)
        named = temp == tempFolderName(counter, t);
    EXPECT_TRUE(named) << temp;
    ASSERT_TRUE(folderExists(temp)) << temp;

    // The number is a signed 32-bit value that wraps, time included.
    EXPECT_EQ(SystemAppImp::tempFolderNumber(1, 0), -1514498386);
    EXPECT_EQ(SystemAppImp::tempFolderNumber(3, 0), 460810256);
    EXPECT_EQ(SystemAppImp::tempFolderNumber(5, 4000000000u), -1683795598);

    std::ofstream(temp + "install.xml") << "<propertyset/>";
    std::ofstream(temp + "Archive.DAT") << "ZQ11";
    ASSERT_TRUE(TempDir::exists(temp + "Archive.DAT"));

    endCore();
    EXPECT_FALSE(TempDir::exists(temp + "install.xml"));
    EXPECT_FALSE(folderExists(temp)) << temp;
}

// Folders made in advance under names the setup may generate, removed with their content.
struct PlantedFolders {
    std::vector<std::string> folders;
    ~PlantedFolders() {
        for (const std::string& folder : folders) {
            std::error_code ec;
            std::filesystem::remove_all(folder.substr(0, folder.size() - 1), ec);
        }
    }
};

// A folder planted under the name the setup is about to use must not become its temporary folder:
// the setup runs elevated and starts programs from there.
TEST_F(SystemAppTest, TempFolderSkipsAFolderThatAlreadyExists) {
    const DWORD window = 1000;
    const uint32_t next = SystemAppImp::tempNameCounter + 1;
    PlantedFolders planted;
    DWORD from = GetTickCount();
    // Latest first, down to the current time: earlier names can no longer come up.
    DWORD plantedFrom = from + window;
    for (DWORD t = from + window - 1; t >= from && t >= GetTickCount(); --t) {
        std::string name = tempFolderName(next, t);
        if (CreateDirectoryA(name.c_str(), nullptr))
            planted.folders.push_back(name);
        plantedFrom = t;
    }

    SystemAppImp* app = start();
    DWORD to = GetTickCount();
    ASSERT_LT(to, from + window) << "start-up took longer than the planted range covers";

    // The first attempt met a planted folder; the second made a new one.
    EXPECT_EQ(SystemAppImp::tempNameCounter, next + 1);
    std::string temp = text(app->getTempPath());
    EXPECT_TRUE(folderExists(temp)) << temp;
    for (const std::string& p : planted.folders)
        ASSERT_NE(p, temp);

    // Whatever is in the planted folder the first attempt hit stays when the setup ends.
    std::vector<std::string> markers;
    for (DWORD t = plantedFrom; t <= to; ++t) {
        markers.push_back(tempFolderName(next, t) + "tool.exe");
        std::ofstream(markers.back()) << "x";
    }
    endCore();
    EXPECT_FALSE(folderExists(temp));
    for (const std::string& marker : markers)
        EXPECT_TRUE(TempDir::exists(marker)) << marker;
}

// When no folder can be made the setup still starts; it gives up after 30 tries.
TEST_F(SystemAppTest, TempFolderGivesUpAfterThirtyAttempts) {
    TempDir dir;
    std::string blocker = dir.put("file", "not a folder");
    char saved[MAX_PATH] = {};
    DWORD savedLength = GetEnvironmentVariableA("TMP", saved, MAX_PATH);
    SetEnvironmentVariableA("TMP", (blocker + "\\sub").c_str());
    uint32_t counter = SystemAppImp::tempNameCounter;

    SystemAppImp* app = start();
    SetEnvironmentVariableA("TMP", savedLength ? saved : nullptr);

    EXPECT_EQ(SystemAppImp::tempNameCounter, counter + 30);
    // No folder, no path: nothing may be built on a folder that is not there.
    EXPECT_EQ(app->getTempPath(), nullptr);
    EXPECT_EQ(app->cleanUpTempDir(), Success);
    endCore();
    EXPECT_TRUE(TempDir::exists(blocker));
}

bool underWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

std::string sidText(PSID sid) {
    char* converted = nullptr;
    if (!ConvertSidToStringSidA(sid, &converted))
        return "<bad sid>";
    std::string result = converted;
    LocalFree(converted);
    return result;
}

// Only SYSTEM and the Administrators may use the folder the elevated setup runs programs from,
// and it stays where it is while the setup runs.
TEST_F(SystemAppTest, TempFolderIsPrivateAndCannotBeRenamed) {
    // The descriptor the folder is created with, read back as text before it is used.
    EXPECT_EQ(SystemAppImp::tempFolderSecurity(), "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");

    SystemAppImp* app = start();
    std::string temp = text(app->getTempPath());
    ASSERT_TRUE(folderExists(temp)) << temp;

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA(temp.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    std::vector<std::string> entries;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) &&
            ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE)
            entries.push_back(sidText(&ace->SidStart) + ":" + std::to_string(ace->Mask));
    }
    LocalFree(descriptor);
    const std::vector<std::string> intended = {"S-1-5-18:" + std::to_string(FILE_ALL_ACCESS),
                                               "S-1-5-32-544:" + std::to_string(FILE_ALL_ACCESS)};
    if (underWine()) {
        // Wine keeps no descriptor for folders: it shows one made from the Unix mode bits, never
        // protected. What the folder was created with is checked above.
        EXPECT_FALSE(control & SE_DACL_PROTECTED);
    } else {
        EXPECT_TRUE(control & SE_DACL_PROTECTED);
        EXPECT_EQ(entries, intended);
    }

    // Held open without shared delete access: the folder cannot be renamed and swapped.
    std::string folder = temp.substr(0, temp.size() - 1);
    std::string moved = folder + "-moved";
    EXPECT_FALSE(MoveFileA(folder.c_str(), moved.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(folderExists(temp));
    EXPECT_FALSE(folderExists(moved));

    endCore();
    EXPECT_FALSE(folderExists(temp));
}

// A folder other than the one this process made (here one put under the path as a swapped folder
// would be) is neither emptied nor removed.
TEST_F(SystemAppTest, CleanUpLeavesAFolderThatIsNotItsOwn) {
    SystemAppImp* app = start();
    std::string temp = text(app->getTempPath());
    TempDir other;
    std::vector<std::string> theirs = {other.put("a.txt", "a"), other.put("b.dll", "b"),
                                       other.put("Install.exe", "c")};
    std::ofstream(temp + "ours.txt") << "o";

    app->setTempPath(other.path().c_str());
    EXPECT_EQ(app->cleanUpTempDir(), Success);
    for (const std::string& file : theirs)
        EXPECT_TRUE(TempDir::exists(file)) << file;

    app->setTempPath(temp.c_str());
    EXPECT_EQ(app->cleanUpTempDir(), Success);
    EXPECT_FALSE(TempDir::exists(temp + "ours.txt"));

    app->setTempPath(other.path().c_str());
    endCore();
    for (const std::string& file : theirs)
        EXPECT_TRUE(TempDir::exists(file)) << file;
    EXPECT_TRUE(folderExists(other.path()));
    RemoveDirectoryA(temp.c_str());
}

TEST_F(SystemAppTest, CleanUpDeletesTheFilesDirectlyInTheTempFolder) {
    SystemAppImp* app = start();
    std::string temp = text(app->getTempPath());
    std::ofstream(temp + "a.txt") << "a";
    std::ofstream(temp + "update.dat") << "b";
    std::filesystem::create_directory(temp + "sub");
    std::ofstream(temp + "sub\\c.txt") << "c";

    EXPECT_EQ(app->cleanUpTempDir(), Success);
    EXPECT_FALSE(TempDir::exists(temp + "a.txt"));
    EXPECT_FALSE(TempDir::exists(temp + "update.dat"));
    EXPECT_TRUE(folderExists(temp));
    // Folders are not entered.
    EXPECT_TRUE(TempDir::exists(temp + "sub\\c.txt"));

    std::error_code ec;
    std::filesystem::remove_all(temp + "sub", ec);
}

// Reads the message box that `show` opens on this thread: caption, text, buttons and icon. The
// box is found by caption from a second thread and dismissed with its OK button.
struct ShownBox {
    bool found = false;
    bool ownerless = false;
    std::string text;
    std::vector<std::string> buttons;
    bool errorIcon = false;
    bool anyIcon = false;
};

BOOL CALLBACK collectButton(HWND child, LPARAM param) {
    char className[32] = {};
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Button") == 0 && IsWindowVisible(child)) {
        char label[64] = {};
        GetWindowTextA(child, label, sizeof label);
        reinterpret_cast<ShownBox*>(param)->buttons.push_back(label);
    }
    return TRUE;
}

BOOL CALLBACK findIcon(HWND child, LPARAM param) {
    char className[32] = {};
    GetClassNameA(child, className, sizeof className);
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if (lstrcmpiA(className, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(child)) {
        HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        ShownBox* box = reinterpret_cast<ShownBox*>(param);
        box->anyIcon = box->anyIcon || icon;
        box->errorIcon = box->errorIcon || (icon && icon == LoadIconA(nullptr, IDI_ERROR));
    }
    return TRUE;
}

template <class Show>
ShownBox watchBox(const char* caption, Show show) {
    ShownBox seen;
    std::thread watcher([&] {
        HWND box = nullptr;
        for (int i = 0; i < 500 && !box; ++i) {
            Sleep(10);
            box = FindWindowA("#32770", caption);
        }
        if (!box) {
            // A box under another caption must not leave the test waiting forever.
            HWND other = FindWindowA("#32770", nullptr);
            DWORD process = 0;
            GetWindowThreadProcessId(other, &process);
            if (other && process == GetCurrentProcessId())
                PostMessageA(other, WM_COMMAND, IDOK, 0);
            return;
        }
        seen.found = true;
        seen.ownerless = GetWindow(box, GW_OWNER) == nullptr;
        char message[256] = {};
        GetDlgItemTextA(box, 0xFFFF, message, sizeof message);
        seen.text = message;
        EnumChildWindows(box, collectButton, reinterpret_cast<LPARAM>(&seen));
        EnumChildWindows(box, findIcon, reinterpret_cast<LPARAM>(&seen));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    show();
    watcher.join();
    return seen;
}

TEST_F(SystemAppTest, MessageBoxesShowTextCaptionButtonsAndIcon) {
    SystemApp* app = start();
    struct Case {
        bool error;
        const char* title;
        const char* caption;
        const char* message;
    } cases[] = {
        {true, nullptr, "Error", "Could not write Archive.DAT."},
        {true, "Setup failed", "Setup failed", "Disk full."},
        {false, nullptr, "Info", "3ds Max 2010 (32 bit): successfully installed"},
        {false, "OstrelBox2011 Setup", "OstrelBox2011 Setup", "Done."},
    };
    for (const Case& c : cases) {
        ShownBox box = watchBox(c.caption, [&] {
            if (c.error)
                app->displayError(c.message, c.title);
            else
                app->displayInfo(c.message, c.title);
        });
        SCOPED_TRACE(c.caption);
        ASSERT_TRUE(box.found);
        EXPECT_TRUE(box.ownerless);
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(box.errorIcon, c.error);
        EXPECT_EQ(box.anyIcon, c.error);
    }
}

TEST_F(SystemAppTest, RecordedMainPathPrefersTheUserKeyPerViewAndIsCached) {
    seed(Machine32, "C:\\Max32\\");
    seed(Machine64, "C:\\Max64\\");
    SystemAppImp* app = start();
    EXPECT_EQ(text(app->getOstrelMainPath(pm_x32Reg)), "C:\\Max32\\");
    EXPECT_EQ(text(app->getOstrelMainPath(pm_x64Reg)), "C:\\Max64\\");
    EXPECT_EQ(app->getOstrelMainPath(static_cast<PathMode>(3)), nullptr);

    // Found once, kept: a later change in the registry is not seen by this process.
    seed(UserKey, "D:\\User\\");
    EXPECT_EQ(text(app->getOstrelMainPath(pm_x32Reg)), "C:\\Max32\\");
    EXPECT_EQ(text(app->getOstrelMainPath(pm_x64Reg)), "C:\\Max64\\");

    SystemAppImp* fresh = another();
    EXPECT_EQ(text(fresh->getOstrelMainPath(pm_x32Reg)), "D:\\User\\");
    EXPECT_EQ(text(fresh->getOstrelMainPath(pm_x64Reg)), "D:\\User\\");
}

TEST_F(SystemAppTest, RecordedMainPathStaysEmptyWithoutValueAndIsAskedForAgain) {
    seed(Machine64, nullptr); // a key without the value
    SystemAppImp* app = start();
    EXPECT_EQ(text(app->getOstrelMainPath(pm_x32Reg)), "");
    EXPECT_EQ(text(app->getOstrelMainPath(pm_x64Reg)), "");

    seed(Machine32, "C:\\Later\\");
    EXPECT_EQ(text(app->getOstrelMainPath(pm_x32Reg)), "C:\\Later\\");
    EXPECT_EQ(text(app->getOstrelMainPath(pm_x64Reg)), "");
    seed(Machine64, "C:\\Later64\\");
    EXPECT_EQ(text(app->getOstrelMainPath(pm_x64Reg)), "C:\\Later64\\");
}

TEST_F(SystemAppTest, SettingARecordedMainPathWritesItForUserAndMachineInItsView) {
    SystemAppImp* app = start();
    std::string toolbox = text(app->getToolboxPath());

    // No Ostrel key anywhere: it is created.
    app->setOstrelMainPath("C:\\Ostrel32\\", pm_x32Reg);
    EXPECT_EQ(recorded(UserKey), "C:\\Ostrel32\\");
    EXPECT_EQ(recorded(Machine32), "C:\\Ostrel32\\");
    EXPECT_EQ(recorded(Machine64), "<no key>");
    EXPECT_EQ(text(app->getOstrelMainPath(pm_x32Reg)), "C:\\Ostrel32\\");

    // On a machine without the key in the 64-bit view it is created there, not in the 32-bit
    // view, whose value stays as it was.
    app->setOstrelMainPath("C:\\Ostrel64\\", pm_x64Reg);
    EXPECT_EQ(recorded(UserKey), "C:\\Ostrel64\\");
    EXPECT_EQ(recorded(Machine32), "C:\\Ostrel32\\");
    EXPECT_EQ(recorded(Machine64), "C:\\Ostrel64\\");
    EXPECT_EQ(text(another()->getOstrelMainPath(pm_x64Reg)), "C:\\Ostrel64\\");

    // What was set is answered from the cache.
    seed(UserKey, "D:\\Elsewhere\\");
    seed(Machine64, "D:\\Elsewhere\\");
    EXPECT_EQ(text(app->getOstrelMainPath(pm_x64Reg)), "C:\\Ostrel64\\");
    EXPECT_EQ(text(app->getOstrelMainPath(pm_x32Reg)), "C:\\Ostrel32\\");

    // The toolbox follows the Program Files main path only.
    EXPECT_EQ(text(app->getToolboxPath()), toolbox);
}

TEST_F(SystemAppTest, NormalMainPathMovesToolboxAndViewerWithoutTheRegistry) {
    SystemAppImp* app = start();
    app->setOstrelMainPath("E:\\Tools\\", pm_Normal);
    EXPECT_EQ(text(app->getOstrelMainPath()), "E:\\Tools\\");
    EXPECT_EQ(text(app->getToolboxPath()), "E:\\Tools\\OstrelBox2011\\");
    EXPECT_EQ(text(app->getViewerPath()), localAppData() + "Ostrel2011\\");
    for (const Place& p : {UserKey, Machine32, Machine64})
        EXPECT_EQ(recorded(p), "<no key>") << p.name;

    // Setting it to nothing makes the next request read Program Files again.
    app->setOstrelMainPath(nullptr, pm_Normal);
    EXPECT_NE(text(app->getOstrelMainPath()), "E:\\Tools\\");
}

// Takes ProgramFilesDir out of the 32-bit view for one test and puts back what was there.
class ProgramFiles32 {
public:
    ProgramFiles32() : saved(recorded(Machine32, VersionKey, "ProgramFilesDir")) { set(nullptr); }
    ~ProgramFiles32() { set(saved == "<no value>" ? nullptr : saved.c_str()); }

    void set(const char* value) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, VersionKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &k) !=
            ERROR_SUCCESS)
            return;
        if (value)
            RegSetValueExA(k, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>(std::strlen(value) + 1));
        else
            RegDeleteValueA(k, "ProgramFilesDir");
        RegCloseKey(k);
    }

private:
    std::string saved;
};

// The setup finds Program Files where a 32-bit program sees it, never in the 64-bit view (where
// Wine keeps its only ProgramFilesDir). Without the registry value the shell names the folder;
// never the root of the current drive, where any user could plant a toolbox folder.
TEST_F(SystemAppTest, NormalMainPathComesFromProgramFilesInTheSetupsView) {
    ProgramFiles32 programFiles;
    ASSERT_NE(recorded(Machine64, VersionKey, "ProgramFilesDir"), "<no value>");

    programFiles.set("D:\\Programs (x86)");
    SystemAppImp* app = start();
    EXPECT_EQ(text(app->getOstrelMainPath()), "D:\\Programs (x86)\\Ostrel\\");
    EXPECT_EQ(text(app->getToolboxPath()), "D:\\Programs (x86)\\Ostrel\\OstrelBox2011\\");

    programFiles.set(nullptr);
    char shell[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, shell),
              S_OK);
    std::string expected = std::string(shell) + "\\Ostrel\\";
    ASSERT_EQ(expected.substr(1, 2), ":\\") << expected;
    SystemAppImp* fresh = another();
    EXPECT_EQ(text(fresh->getOstrelMainPath()), expected);
    EXPECT_EQ(text(fresh->getToolboxPath()), expected + "OstrelBox2011\\");
}

TEST_F(SystemAppTest, ShareTimeSliceWaitsUntilAMessageArrives) {
    SystemAppImp* app = start();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) { // also gives this thread its queue
    }

    auto elapsed = [&](unsigned int wait) {
        auto begin = std::chrono::steady_clock::now();
        app->shareTimeSlice(wait);
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - begin)
            .count();
    };

    EXPECT_GE(elapsed(200), 150);

    PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
    EXPECT_LT(elapsed(10000), 5000);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST_F(SystemAppTest, LaunchFileRunsTheFilesProgram) {
    SystemAppImp* app = start();
    TempDir dir;
    std::string marker = dir.file("launched.txt");
    std::string script = dir.put("make.bat", "@echo launched> \"" + marker + "\"\r\n");

    EXPECT_EQ(app->launchFile(script.c_str()), Success);
    for (int i = 0; i < 200 && !TempDir::exists(marker); ++i)
        Sleep(50);
    EXPECT_TRUE(TempDir::exists(marker));

    // Nothing to open is not an error either.
    EXPECT_EQ(app->launchFile(dir.file("missing.bat").c_str()), Success);

    // The started program works in the scratch folder; let it end before the folder goes.
    std::string folder = dir.path().substr(0, dir.path().size() - 1);
    for (int i = 0; i < 100 && TempDir::exists(folder); ++i) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        if (TempDir::exists(folder))
            Sleep(50);
    }
}

} // namespace
