// What the setup makes sure of before it changes anything: a file of the previous installation
// held by another program, or a volume without room, ends the run (or, with someone at the
// screen, waits for Retry) with the previous installation, its record and its entry in
// "Apps & features" exactly as they were.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EndToEnd.h"

namespace QRX2 {
namespace test {
namespace {

const Host Max2009 = {"3dsMax", 11, false, Scratch + "Max2009\\", nullptr};
const Host Max2011x64 = {"3dsMax", 13, true, Scratch + "Max2011\\", nullptr};
const std::string Plugins2011 = Scratch + "Max2011\\Plugins\\";
const char* const HostLabel = "3D Studio Max 2011 - 64 bit";
const char* const SetupCaption = "OstrelBox2011 Setup";

std::string logText(const std::string& path) { return readFile(path); }

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The figures of the log's "free space: C:\ needs N bytes, ..." lines, one for each.
std::vector<unsigned long long> neededOnC(const std::string& text) {
    std::vector<unsigned long long> figures;
    const std::string line = "free space: C:\\ needs ";
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        figures.push_back(std::stoull(text.substr(at + line.size())));
    return figures;
}

// The test process stands for the program that holds a plug-in: it opens the file without
// sharing, as a loaded library is held.
class HeldFile {
public:
    explicit HeldFile(const std::string& path)
        : handle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldFile() { release(); }
    bool held() const { return handle != INVALID_HANDLE_VALUE; }
    void release() {
        if (held())
            CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle;
};

class ChecksRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        startWithoutProduct();
        seedHosts({Max2011x64});
        tempBefore = privateTempFolders();
        ASSERT_EQ(runSilently("/S"), 0);
        previous = machineNow();
        ASSERT_TRUE(removalEntryExists());
        held = Plugins2011 + *filesBelow(Payload + "3DSMax2010_x64").begin();
    }

    void TearDown() override {
        SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", nullptr);
        leaveWithoutProduct();
    }

    int runSilently(const std::string& arguments, const std::string& program = Program) {
        SetupRun run(program, arguments);
        bool windowSeen = false;
        int code = run.waitForExitWatchingWindows(&windowSeen);
        EXPECT_FALSE(windowSeen) << arguments;
        EXPECT_EQ(privateTempFolders(), tempBefore) << arguments;
        return code;
    }

    // Accepts the agreement and presses "Install".
    static void pressInstall(HWND dialog) {
        SetupRun::click(dialog, AgreementBox);
        for (int i = 0; i < 100 && !SetupRun::isEnabled(dialog, InstallButton); ++i)
            Sleep(50);
        SetupRun::click(dialog, InstallButton);
    }

    std::set<std::string> tempBefore;
    Machine previous;
    std::string held;
};

// Unattended, nothing waits: each refusal answers its own code, names its reason in the log
// before the code, and leaves the previous installation byte for byte.
TEST_F(ChecksRunTest, UnattendedRefusalsChangeNothing) {
    {
        HeldFile holder(held);
        ASSERT_TRUE(holder.held());
        const std::string log = Logs + "in-use.log";
        EXPECT_EQ(runSilently("/S /LOG=" + log), 7);
        const std::string text = logText(log);
        EXPECT_TRUE(has(text, "in use: " + held + " (" + HostLabel)) << text;
        EXPECT_LT(text.find("in use: "), text.find("exit code 7")) << text;
        EXPECT_FALSE(has(text, "previous installation moved aside")) << text;
    }
    EXPECT_EQ(differences(previous, machineNow()), "");

    // 1000 bytes free: less than the payload alone.
    SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", "1000");
    const std::string log = Logs + "no-space.log";
    EXPECT_EQ(runSilently("/S /LOG=" + log, TestBuild), 6);
    const std::string text = logText(log);
    EXPECT_TRUE(has(text, "free space: C:\\ needs ")) << text;
    EXPECT_TRUE(has(text, " bytes, 1000 free")) << text;
    EXPECT_TRUE(has(text, "There is not enough free space to install in " + Plugins2011 + ": "))
        << text;
    EXPECT_TRUE(has(text, " are needed, 0.9 KB are free.")) << text;
    EXPECT_LT(text.find("There is not enough"), text.find("exit code 6")) << text;
    EXPECT_EQ(differences(previous, machineNow()), "");

    // With room and nothing held, the run goes on and says both checks passed.
    SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", "100000000");
    const std::string passed = Logs + "passed.log";
    EXPECT_EQ(runSilently("/S /LOG=" + passed, TestBuild), 0);
    for (const char* line : {" bytes, 100000000 free", "files in use: none", "exit code 0"})
        EXPECT_TRUE(has(logText(passed), line)) << line << "\n" << logText(passed);
}

// Two targets on one volume, each of which fits alone, do not fit together: the volume's figure
// is what all of its folders get (the toolbox folder's files among them), and with room for any
// one target alone the run still refuses and changes nothing.
TEST_F(ChecksRunTest, TwoTargetsThatEachFitAloneButNotTogetherAreRefused) {
    seedHosts({Max2009, Max2011x64});
    // A short folder for target 3 keeps its lines in the record small beside its files.
    const std::string folder3 = Scratch + "m";
    auto arguments = [&](const std::string& targets, const std::string& log) {
        const std::string dir3 = targets == "10" ? "" : " \"/DIR3=" + folder3 + "\"";
        return "/S /TARGETS=" + targets + dir3 + " /LOG=" + log;
    };
    const Machine before = machineNow();
    SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", "1000");
    std::map<std::string, unsigned long long> needed;
    for (const char* targets : {"3", "10", "3,10"}) {
        const std::string log = Logs + "needs-" + std::to_string(needed.size()) + ".log";
        EXPECT_EQ(runSilently(arguments(targets, log), TestBuild), 6) << targets;
        // One volume, one figure.
        const std::vector<unsigned long long> figures = neededOnC(logText(log));
        ASSERT_EQ(figures.size(), 1u) << targets << "\n" << logText(log);
        needed[targets] = figures.front();
    }
    // Each target's own files are in the figure of both.
    EXPECT_GE(needed["3,10"], needed["10"] + bytesBelow(Payload + "3DSMax2009\\"));
    EXPECT_GE(needed["3,10"], needed["3"] + bytesBelow(Payload + "3DSMax2010_x64\\"));

    const unsigned long long free = std::max(needed["3"], needed["10"]);
    SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", std::to_string(free).c_str());
    const std::string log = Logs + "both.log";
    EXPECT_EQ(runSilently(arguments("3,10", log), TestBuild), 6);
    const std::string text = logText(log);
    EXPECT_TRUE(has(text, "free space: C:\\ needs " + std::to_string(needed["3,10"]) + " bytes, " +
                              std::to_string(free) + " free")) << text;
    EXPECT_TRUE(has(text, "There is not enough free space to install in ")) << text;
    EXPECT_FALSE(has(text, "files in use:")) << text;
    EXPECT_EQ(differences(before, machineNow()), "");
}

// A target this run drops has its files removed: one of them held by another program stops the
// run like a file it writes, before anything is changed.
TEST_F(ChecksRunTest, AHeldFileOfADroppedTargetStopsTheRun) {
    seedHosts({Max2009, Max2011x64});
    const std::string folder3 = Scratch + "Max2009\\Plugins\\";
    ASSERT_EQ(runSilently("/S /TARGETS=3,10"), 0);
    const Machine both = machineNow();
    const std::string dropped = folder3 + *filesBelow(Payload + "3DSMax2009").begin();
    ASSERT_TRUE(both.files.count(dropped));
    {
        HeldFile holder(dropped);
        ASSERT_TRUE(holder.held());
        const std::string log = Logs + "dropped.log";
        EXPECT_EQ(runSilently("/S /TARGETS=10 /LOG=" + log), 7);
        const std::string text = logText(log);
        EXPECT_TRUE(has(text, "in use: " + dropped)) << text;
        EXPECT_FALSE(has(text, "previous installation moved aside")) << text;
    }
    EXPECT_EQ(differences(both, machineNow()), "");
}

// The ways a program holds a library it has loaded: open for reading with reading (and deleting)
// shared, or mapped as an image. Each leaves the file in use.
TEST_F(ChecksRunTest, AFileHeldTheWayALoadedLibraryIsHeldIsInUse) {
    char system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    struct Case {
        const char* how;
        DWORD sharing;  // how the file is opened, unless it is mapped
        bool image;
    };
    const Case cases[] = {
        {"open, reading shared", FILE_SHARE_READ, false},
        {"open, reading and deleting shared", FILE_SHARE_READ | FILE_SHARE_DELETE, false},
        {"mapped as an image", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        HANDLE file = INVALID_HANDLE_VALUE;
        HMODULE module = nullptr;
        if (c.image) {
            // A real library in the plug-in's place, as a host would have it loaded.
            ASSERT_TRUE(CopyFileA((std::string(system) + "\\version.dll").c_str(), held.c_str(),
                                  FALSE));
            const Machine placed = machineNow();
            module = LoadLibraryExA(held.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
            ASSERT_NE(module, nullptr) << GetLastError();
            char loaded[MAX_PATH] = {};
            GetModuleFileNameA(module, loaded, MAX_PATH);
            ASSERT_EQ(lstrcmpiA(loaded, held.c_str()), 0) << loaded;
            previous = placed;
        } else {
            file = CreateFileA(held.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
        }
        const std::string log = Logs + "library.log";
        DeleteFileA(log.c_str());
        const int code = runSilently("/S /LOG=" + log);
        if (module)
            FreeLibrary(module);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        EXPECT_EQ(code, 7);
        EXPECT_TRUE(has(logText(log), "in use: " + held + " (" + HostLabel)) << logText(log);
        EXPECT_EQ(differences(previous, machineNow()), "");
    }
}

// With someone at the screen, one box names the file and its host; Cancel leaves everything,
// Retry once the host has let go installs.
TEST_F(ChecksRunTest, TheBoxNamesTheHostAndRetryInstallsOnceTheFileIsFree) {
    {
        HeldFile holder(held);
        ASSERT_TRUE(holder.held());
        const std::string log = Logs + "cancel.log";
        SetupRun run(Program, "-nocheck /LOG=" + log);
        HWND dialog = run.waitForWindow(InstallerCaption);
        ASSERT_NE(dialog, nullptr);
        pressInstall(dialog);
        HWND box = run.waitForWindow(SetupCaption);
        ASSERT_NE(box, nullptr);
        const std::string text = SetupRun::boxText(box);
        EXPECT_TRUE(has(text, held + " (" + HostLabel + ")")) << text;
        EXPECT_TRUE(has(text, "Close " + std::string(HostLabel) + " and choose Retry")) << text;
        SetupRun::click(box, IDCANCEL);
        EXPECT_EQ(run.waitForExit(), 2);
        EXPECT_TRUE(has(logText(log), "the user chose Cancel")) << logText(log);
    }
    EXPECT_EQ(differences(previous, machineNow()), "");

    HeldFile holder(held);
    ASSERT_TRUE(holder.held());
    SetupRun run(Program, "-nocheck");
    HWND dialog = run.waitForWindow(InstallerCaption);
    ASSERT_NE(dialog, nullptr);
    pressInstall(dialog);
    HWND box = run.waitForWindow(SetupCaption);
    ASSERT_NE(box, nullptr);
    // Still held: the same box again.
    SetupRun::click(box, IDRETRY);
    for (int i = 0; i < 200 && IsWindow(box); ++i)
        Sleep(50);
    box = run.waitForWindow(SetupCaption);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(has(SetupRun::boxText(box), held)) << SetupRun::boxText(box);
    holder.release();
    writeFile(held, "changed while the box was up");
    SetupRun::click(box, IDRETRY);
    HWND report = run.waitForWindow(ReportCaption);
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(has(SetupRun::boxText(report), "3ds Max 2011 - 64 bit is successfully installed"))
        << SetupRun::boxText(report);
    PostMessageA(report, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.waitForExit(), 0);
    EXPECT_EQ(readFile(held), readFile(Payload + "3DSMax2010_x64\\" +
                                       *filesBelow(Payload + "3DSMax2010_x64").begin()));
}

// The interactive answer to too little room: an error box that says so, and nothing changed.
TEST_F(ChecksRunTest, TooLittleRoomShowsTheFiguresInABox) {
    SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", "100000");
    SetupRun run(TestBuild, "-nocheck /LOG=" + Logs + "box.log");
    HWND dialog = run.waitForWindow(InstallerCaption);
    ASSERT_NE(dialog, nullptr);
    pressInstall(dialog);
    HWND box = run.waitForWindow(ErrorCaption);
    ASSERT_NE(box, nullptr);
    // The uninstaller alone, written beside the record, takes more than that.
    const std::string text = SetupRun::boxText(box);
    EXPECT_TRUE(has(text, "There is not enough free space to install in " + Plugins2011)) << text;
    EXPECT_TRUE(has(text, " are needed, 97.6 KB are free. Free some space and run the setup again."))
        << text;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.waitForExit(), 6);
    EXPECT_EQ(differences(previous, machineNow()), "");
}

} // namespace
} // namespace test
} // namespace QRX2
