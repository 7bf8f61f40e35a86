// An upgrade from one version of the product to another, ended where a kill or a power cut would
// end it, and cancelled in the progress window: whatever the next run finds, it leaves every
// target either wholly the old version or wholly the new one, byte for byte, never a mix.
// Both versions are payloads packed here, each carried by a copy of the built setup: of the test
// build, where a run is ended at a given step (and then, since the entry in "Apps & features"
// names the size of what is installed, the uninstaller included, A's as well); of the shipped
// setup where it is cancelled.

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "EndToEnd.h"
#include "QRX2_Archive.h"
#include "QRX2_Stream.h"

namespace QRX2 {
namespace test {
namespace {

const Host Max2009 = {"3dsMax", 11, false, Scratch + "Max2009\\", nullptr};
const Host Max2011x64 = {"3dsMax", 13, true, Scratch + "Max2011\\", nullptr};
const std::string Plugins2011 = Scratch + "Max2011\\Plugins\\";
const std::string Setups = "C:\\e2e-setups\\";
const std::string Journal = Toolbox + "Upgrade.journal";
const char* const ProgressCaption = "OstrelBox2011 Installation";
const char* const CancelledText =
    "The installation was cancelled. Everything is as it was before the setup started.";

using Entries = std::map<std::string, std::string>;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class UpgradeRunTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        removeTree(Setups);
        SetEnvironmentVariableA("QRX2_TEST_END_AFTER", nullptr);
        SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", nullptr);
        // Version A differs from the built payload in every file, at the same size: the entry
        // in "Apps & features" records the size of what is installed, and a run ended before
        // its clean-up leaves A's entry to B's files. Each version has a file in target 10 that
        // the other lacks.
        Entries a, b;
        for (const std::string& name : filesBelow(Payload)) {
            const std::string bytes = readFile(Payload + name);
            std::string changed = bytes;
            if (!changed.empty())
                changed.back() ^= 0x20;
            a[name] = changed;
            b[name] = bytes;
        }
        a["3DSMax2010_x64\\OstrelLegacy.dll"] = "only in version A";
        b["3DSMax2010_x64\\OstrelExtra.dll"] = "only in version B";
        ASSERT_TRUE(writeSetup(setupA, a, TestBuild));
        ASSERT_TRUE(writeSetup(setupB, b, TestBuild));
    }

    void TearDown() override {
        SetEnvironmentVariableA("QRX2_TEST_END_AFTER", nullptr);
        SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", nullptr);
        leaveWithoutProduct();
        removeTree(Setups);
        CoreTest::TearDown();
    }

    // A copy of the built setup (or of another build) that carries these files as its payload.
    bool writeSetup(const std::string& program, const Entries& entries, const std::string& built) {
        const std::string packed = Setups + "packing.dat";
        CreateDirectoryA(Setups.c_str(), nullptr);
        Archive* archive = make<Archive>(id_Archive);
        if (!archive)
            return false;
        bool done = archive->setOpenMode(0) == Success && archive->open(packed.c_str()) == Success;
        for (const auto& entry : entries) {
            Stream* stream = done ? archive->addEntry(entry.first.c_str()) : nullptr;
            const int size = static_cast<int>(entry.second.size());
            done = stream && stream->write(entry.second.data(), size) == size &&
                   archive->finishEntry() == Success;
        }
        done = archive->close() == Success && done;
        release(archive);
        const std::string payload = readFile(packed);
        DeleteFileA(packed.c_str());
        return done && writeCopyWithPayload(built, program, payload, sha256Text(payload));
    }

    // A machine with both hosts, and version A installed by its own setup.
    void installA() {
        startWithoutProduct();
        seedHosts({Max2009, Max2011x64});
        ASSERT_EQ(run(setupA, "/S"), 0);
    }

    static int run(const std::string& program, const std::string& arguments) {
        SetupRun setup(program, arguments);
        return setup.waitForExit(120);
    }

    const std::string setupA = Setups + "a\\Install.exe";
    const std::string setupB = Setups + "b\\Install.exe";
};

// A previous file its owner made read-only is the setup's own to delete once it is moved aside:
// the upgrade that succeeds leaves none of the previous version behind, not even for a restart.
TEST_F(UpgradeRunTest, ReadOnlyPreviousFilesGoWhenTheUpgradeSucceeds) {
    installA();
    for (const char* name : {"OstrelLegacy.dll", "OstrelBox2011.dlu"})
        ASSERT_TRUE(SetFileAttributesA((Plugins2011 + name).c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string log = Logs + "readonly.log";
    EXPECT_EQ(run(setupB, "/S /LOG=" + log), 0) << readFile(log);
    EXPECT_FALSE(has(readFile(log), "left for deletion at the next restart")) << readFile(log);
    for (const std::string& name : filesBelow(Plugins2011)) {
        EXPECT_EQ(name.find(".~OstrelBox2011-aside-"), std::string::npos) << name;
        // Whatever stayed must not stand in the way of the next test's clean-up.
        SetFileAttributesA((Plugins2011 + name).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A journal that cannot be written (here a folder stands in its way, as a full disk or a locked
// file would): the run cannot undo what it would begin, so it begins nothing. The record, the
// entry in "Apps & features" and every file stay, and the uninstaller still removes them all.
TEST_F(UpgradeRunTest, ARunThatCannotWriteItsJournalChangesNothing) {
    installA();
    ASSERT_TRUE(CreateDirectoryA((Journal + ".new").c_str(), nullptr));
    const Machine versionA = machineNow();
    const std::string log = Logs + "unjournalled.log";
    EXPECT_EQ(run(setupB, "/S /LOG=" + log), 8) << readFile(log);
    EXPECT_EQ(machineNow(), versionA) << differences(versionA, machineNow());
    EXPECT_TRUE(has(readFile(log), "the run could not begin")) << readFile(log);
    RemoveDirectoryA((Journal + ".new").c_str());
    EXPECT_EQ(run(Toolbox + "Uninstall.exe", "/S"), 0);
    EXPECT_EQ(filesBelow(Scratch + "Max2009\\Plugins\\"), std::set<std::string>());
    EXPECT_EQ(filesBelow(Plugins2011), std::set<std::string>());
    EXPECT_FALSE(removalEntryExists());
}

// A run ended after the previous files were moved aside, half-way through target 10 (target 3
// done), or after the new record was saved but before the old files were deleted. The next run
// repairs first, whatever it then goes on to do: here it stops at once for want of room, so that
// what the repair left can be compared; the upgrade after it completes. The uninstaller repairs
// in the same way before it removes.
TEST_F(UpgradeRunTest, ARunEndedAtAnyStepIsRepairedByTheNextOne) {
    installA();
    const Machine versionA = machineNow();
    ASSERT_EQ(run(setupB, "/S"), 0);
    const Machine versionB = machineNow();
    ASSERT_NE(differences(versionA, versionB), "");
    EXPECT_TRUE(versionB.files.count(Plugins2011 + "OstrelExtra.dll"));
    EXPECT_FALSE(versionB.files.count(Plugins2011 + "OstrelLegacy.dll"));

    struct Case {
        const char* step;
        std::string endAfter;  // the log line the run ends after
        bool becomesB;         // whether the repair completes the run rather than undoing it
        bool nextIsUninstaller;
    };
    const Case cases[] = {
        {"after the moves", "previous installation moved aside:", false, false},
        {"in target 10", "written " + Plugins2011 + "OstrelBox2011.dlu", false, false},
        {"before the clean-up", "the run is complete:", true, false},
        {"in target 10, then the uninstaller", "written " + Plugins2011 + "OstrelBox2011.dlu",
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        installA();
        ASSERT_EQ(machineNow(), versionA) << differences(versionA, machineNow());

        SetEnvironmentVariableA("QRX2_TEST_END_AFTER", c.endAfter.c_str());
        const std::string killed = Logs + "killed.log";
        EXPECT_EQ(run(setupB, "/S /LOG=" + killed), 99) << readFile(killed);
        SetEnvironmentVariableA("QRX2_TEST_END_AFTER", nullptr);
        // The run did end half-way: there is something to repair.
        ASSERT_TRUE(fileExists(Journal));
        EXPECT_NE(machineNow(), versionA);

        const std::string next = Logs + "next.log";
        if (c.nextIsUninstaller) {
            const std::string uninstaller = windowsPathOf(QRX2_UNINSTALL_EXE);
            EXPECT_EQ(run(uninstaller, "/S /LOG=" + next), 0) << readFile(next);
            EXPECT_TRUE(has(readFile(next), "an earlier run ended before it was complete"))
                << readFile(next);
            // Version A was whole again, so all of it went: nothing of either version stays,
            // hidden or not.
            EXPECT_EQ(filesBelow(Scratch), std::set<std::string>{}) << readFile(next);
            EXPECT_FALSE(fileExists(Journal));
            EXPECT_FALSE(removalEntryExists());
            continue;
        }
        SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", "1000");
        EXPECT_EQ(run(setupB, "/S /LOG=" + next), 6) << readFile(next);
        SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", nullptr);
        const Machine repaired = machineNow();
        const Machine& expected = c.becomesB ? versionB : versionA;
        EXPECT_EQ(repaired, expected) << differences(expected, repaired) << readFile(next);
        EXPECT_TRUE(has(readFile(next), c.becomesB ? "an earlier run ended before its clean-up"
                                                   : "an earlier run ended before it was complete"))
            << readFile(next);

        EXPECT_EQ(run(setupB, "/S"), 0);
        EXPECT_EQ(machineNow(), versionB) << differences(versionB, machineNow());
    }
}

// Moving a file aside hides it; the repair of a run ended after the moves gives each previous
// file its own attributes back with its bytes: hidden or visible, read-only or not.
TEST_F(UpgradeRunTest, TheRepairGivesEachPreviousFileItsOwnAttributes) {
    installA();
    const std::string Plugins2009 = Scratch + "Max2009\\Plugins\\";
    const std::map<std::string, DWORD> given = {
        {Plugins2009 + "OstrelCore.dll", 0},
        {Plugins2011 + "OstrelCore.dll", FILE_ATTRIBUTE_HIDDEN},
        {Plugins2011 + "OstrelLegacy.dll", FILE_ATTRIBUTE_READONLY},
        {Plugins2011 + "OstrelBox2011.dlu", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
    };
    for (const auto& file : given)
        ASSERT_TRUE(SetFileAttributesA(file.first.c_str(),
                                       file.second ? file.second : FILE_ATTRIBUTE_NORMAL));
    const Machine versionA = machineNow();

    SetEnvironmentVariableA("QRX2_TEST_END_AFTER", "previous installation moved aside:");
    const std::string killed = Logs + "killed.log";
    EXPECT_EQ(run(setupB, "/S /LOG=" + killed), 99) << readFile(killed);
    SetEnvironmentVariableA("QRX2_TEST_END_AFTER", nullptr);
    ASSERT_TRUE(fileExists(Journal));
    // Stopped for want of room right after the repair, so that what it left can be seen.
    SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", "1000");
    const std::string next = Logs + "next.log";
    EXPECT_EQ(run(setupB, "/S /LOG=" + next), 6) << readFile(next);
    SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", nullptr);
    EXPECT_TRUE(has(readFile(next), "an earlier run ended before it was complete")) << readFile(next);
    EXPECT_EQ(machineNow(), versionA) << differences(versionA, machineNow());
    for (const auto& file : given) {
        const DWORD attributes = GetFileAttributesA(file.first.c_str());
        EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), file.second)
            << file.first;
        SetFileAttributesA(file.first.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// The lines of differences(), a set.
std::set<std::string> differingLines(const Machine& was, const Machine& is) {
    std::set<std::string> lines;
    const std::string text = differences(was, is);
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        lines.insert(text.substr(at, end - at));
    }
    return lines;
}

// The repair of a run that was ended half-way cannot put back or remove a file another program
// holds: the setup says so (with /S in the log, else in a box), answers 7 and installs nothing;
// once the file is let go, the next run completes the repair and installs.
TEST_F(UpgradeRunTest, ARepairStuckOnAHeldFileStopsTheSetupUntilTheFileIsFree) {
    installA();
    const Machine versionA = machineNow();
    ASSERT_EQ(run(setupB, "/S"), 0);
    const Machine versionB = machineNow();
    const std::string plugIn = Plugins2011 + "OstrelBox2011.dlu";
    struct Case {
        const char* held;
        std::string endAfter;
        bool aside;  // the file held is one moved aside, else one the run wrote
        bool silent;
    };
    const Case cases[] = {
        {"a file moved aside, /S", "previous installation moved aside:", true, true},
        {"a file written, /S", "written " + Plugins2011 + "OstrelBox2011.dlu", false, true},
        {"a file moved aside, at the screen", "previous installation moved aside:", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        installA();
        SetEnvironmentVariableA("QRX2_TEST_END_AFTER", c.endAfter.c_str());
        EXPECT_EQ(run(setupB, "/S /LOG=" + Logs + "killed.log"), 99);
        SetEnvironmentVariableA("QRX2_TEST_END_AFTER", nullptr);
        ASSERT_TRUE(fileExists(Journal));
        // Version A's plug-in, under the name it was moved aside to.
        std::string aside;
        for (const std::string& name : filesBelow(Plugins2011))
            if (name.compare(0, 22, ".~OstrelBox2011-aside-") == 0 &&
                readFile(Plugins2011 + name) == versionA.files.at(plugIn))
                aside = Plugins2011 + name;
        ASSERT_FALSE(aside.empty());
        const std::string held = c.aside ? aside : plugIn;
        HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        const std::string log = Logs + "stuck.log";
        DeleteFileA(log.c_str());
        if (c.silent) {
            EXPECT_EQ(run(setupB, "/S /LOG=" + log), 7);
        } else {
            SetupRun setup(setupB, "-nocheck /LOG=" + log);
            HWND dialog = setup.waitForWindow(InstallerCaption);
            ASSERT_NE(dialog, nullptr);
            SetupRun::click(dialog, AgreementBox);
            for (int i = 0; i < 100 && !SetupRun::isEnabled(dialog, InstallButton); ++i)
                Sleep(50);
            SetupRun::click(dialog, InstallButton);
            HWND box = setup.waitForWindow(ReportCaption);
            ASSERT_NE(box, nullptr) << readFile(log);
            const std::string text = SetupRun::boxText(box);
            EXPECT_TRUE(has(text, "The setup was interrupted last time, and some of its changes "
                                  "could not be undone yet, because files are in use:\n" +
                                  plugIn + "\n"))
                << text;
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            EXPECT_EQ(setup.waitForExit(), 7);
        }
        CloseHandle(holder);
        const std::string text = readFile(log);
        EXPECT_TRUE(has(text, "the interrupted run could not be repaired; nothing is changed"))
            << text;
        EXPECT_FALSE(has(text, "previous installation moved aside")) << text;
        // Everything else the repair could put right is version A again; the run went no
        // further, and the journal keeps what is left.
        const std::set<std::string> left = {(c.aside ? "gone: " : "changed: ") + plugIn,
                                            "new: " + aside, "new: " + Journal};
        EXPECT_EQ(differingLines(versionA, machineNow()), left)
            << differences(versionA, machineNow());

        EXPECT_EQ(run(setupB, "/S /LOG=" + log), 0) << readFile(log);
        EXPECT_TRUE(has(readFile(log), "an earlier run ended before it was complete")) << readFile(log);
        EXPECT_EQ(machineNow(), versionB) << differences(versionB, machineNow());
    }
}

// Cancel in the progress window while a large target is being written: every target of the run
// gets its previous version back, the report says so, and the disk is as it was.
TEST_F(UpgradeRunTest, CancelInTheProgressWindowPutsTheWholePreviousVersionBack) {
    // Many small files make target 10 take long enough to be cancelled half-way.
    Entries large;
    for (const std::string& name : filesBelow(Payload))
        large[name] = readFile(Payload + name);
    for (int i = 0; i < 1500; ++i)
        large["3DSMax2010_x64\\Maps\\map" + std::to_string(10000 + i) + ".txt"] =
            "map " + std::to_string(i) + "\r\n";
    const std::string setupLarge = Setups + "large\\Install.exe";
    ASSERT_TRUE(writeSetup(setupLarge, large, Program));
    installA();
    const Machine versionA = machineNow();

    const std::string log = Logs + "cancelled.log";
    SetupRun setup(setupLarge, "-nocheck /LOG=" + log);
    HWND dialog = setup.waitForWindow(InstallerCaption);
    ASSERT_NE(dialog, nullptr);
    SetupRun::click(dialog, AgreementBox);
    for (int i = 0; i < 100 && !SetupRun::isEnabled(dialog, InstallButton); ++i)
        Sleep(50);
    SetupRun::click(dialog, InstallButton);
    // Pressed once target 10's maps are being written, and target 3 is done.
    const std::string started = "written " + Plugins2011 + "Maps\\";
    for (int i = 0; i < 6000 && !has(readFile(log), started); ++i)
        Sleep(10);
    ASSERT_TRUE(has(readFile(log), started)) << readFile(log);
    HWND progress = FindWindowA("#32770", ProgressCaption);
    ASSERT_NE(progress, nullptr);
    SetupRun::click(progress, IDCANCEL);

    HWND report = setup.waitForWindow(ReportCaption);
    ASSERT_NE(report, nullptr) << readFile(log);
    EXPECT_TRUE(has(SetupRun::boxText(report), CancelledText)) << SetupRun::boxText(report);
    PostMessageA(report, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(setup.waitForExit(), 2);
    const std::string text = readFile(log);
    EXPECT_TRUE(has(text, "Cancel pressed")) << text;
    EXPECT_FALSE(has(text, "written " + Plugins2011 + "Maps\\map11499.txt")) << text;
    EXPECT_EQ(machineNow(), versionA) << differences(versionA, machineNow()) << text;
}

} // namespace
} // namespace test
} // namespace QRX2
