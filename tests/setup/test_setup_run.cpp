// The real setup program under Wine, end to end: a seeded registry with host installations, the
// program started as a user starts it, its dialog and report driven from this process, and then
// the files, the removal record and the registry as the run left them.

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "EndToEnd.h"

namespace QRX2 {
namespace test {
namespace {


std::string successLine(const char* host) {
    return std::string("\nOstrelBox for ") + host +
           " is successfully installed.\nThe plug-in can now be found in the 'Utilities' panel.\n";
}

const Host Max2009 = {"3dsMax", 11, false, Scratch + "Max2009\\", nullptr};
// Recorded without its trailing backslash, as some installers leave it.
const Host Max2011x64 = {"3dsMax", 13, true, Scratch + "Max2011", nullptr};

class SetupRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        seedProgramFiles();
        clearProductKeys();
        removeTree(MainFolder);
        removeTree(Scratch);
        tempBefore = privateTempFolders();
    }

    void TearDown() override {
        seedHosts({});
        clearProductKeys();
        removeTree(MainFolder);
        removeTree(Scratch);
    }

    // A complete run: dialog, agreement, "Install", report; answers the report.
    std::string install(const std::string& program = Program) {
        SetupRun run(program, "-nocheck");
        HWND dialog = run.waitForWindow(InstallerCaption);
        if (!dialog)
            return "no dialog";
        std::string report = run.installAndReadReport(dialog);
        exitCode = run.waitForExit();
        return report;
    }

    // The files an archive folder of the demo payload holds.
    static std::set<std::string> payloadFiles(const char* folder) {
        return filesBelow(Payload + folder);
    }

    std::set<std::string> tempBefore;
    int exitCode = -1;
};

TEST_F(SetupRunTest, InstallsTheDetectedHostsAndASecondRunRemovesWhatItNoLongerInstalls) {
    seedHosts({Max2009, Max2011x64});
    {
        SetupRun run(Program, "-nocheck");
        HWND dialog = run.waitForWindow(InstallerCaption);
        ASSERT_NE(dialog, nullptr);
        // A first installation: nothing may start before the agreement is accepted.
        EXPECT_EQ(SetupRun::textOf(GetDlgItem(dialog, InstallButton)), "Install");
        EXPECT_FALSE(SetupRun::isEnabled(dialog, InstallButton));
        EXPECT_FALSE(SetupRun::isChecked(dialog, AgreementBox));
        EXPECT_EQ(run.installAndReadReport(dialog),
                  successLine("3ds Max 2009 - 32 bit") + successLine("3ds Max 2011 - 64 bit"));
        EXPECT_EQ(run.waitForExit(), 0);
    }
    const std::string plugins2009 = Scratch + "Max2009\\Plugins\\";
    const std::string plugins2011 = Scratch + "Max2011\\Plugins\\";
    EXPECT_EQ(filesBelow(plugins2009), payloadFiles("3DSMax2009"));
    EXPECT_EQ(filesBelow(plugins2011), payloadFiles("3DSMax2010_x64"));
    for (const std::string& name : payloadFiles("3DSMax2010_x64"))
        EXPECT_EQ(readFile(plugins2011 + name), readFile(Payload + "3DSMax2010_x64\\" + name));
    std::set<std::string> toolbox = payloadFiles("QRX2_Resources");
    toolbox.insert("Uninstall.info");
    toolbox.insert("Uninstall.exe");
    toolbox.insert("Targets.info");
    EXPECT_EQ(filesBelow(Toolbox), toolbox);
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        for (bool view64 : {false, true})
            EXPECT_EQ(recordedMainFolder(hive, view64), MainFolder) << view64;
    EXPECT_EQ(privateTempFolders(), tempBefore);

    // The 64-bit host is gone: the next run offers an update, with its target still ticked as
    // installed before; unticked, its plug-ins are taken away.
    seedHosts({Max2009});
    {
        SetupRun run(Program, "-nocheck");
        HWND dialog = run.waitForWindow(InstallerCaption);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(SetupRun::textOf(GetDlgItem(dialog, InstallButton)), "Update");
        EXPECT_TRUE(SetupRun::isEnabled(dialog, InstallButton));
        EXPECT_TRUE(SetupRun::isChecked(dialog, AgreementBox));
        // 3ds Max 2011 is the last row of the 64-bit page.
        ASSERT_TRUE(SetupRun::clickTab(dialog, TabControl, 2));
        EXPECT_TRUE(SetupRun::isChecked(dialog, rowCheck(4)));
        SendMessageA(GetDlgItem(dialog, rowCheck(4)), BM_CLICK, 0, 0);
        EXPECT_EQ(run.installAndReadReport(dialog),
                  successLine("3ds Max 2009 - 32 bit") +
                      "\nOstrelBox for 3ds Max 2011 - 64 bit was removed.\n");
        EXPECT_EQ(run.waitForExit(), 0);
    }
    EXPECT_EQ(filesBelow(plugins2009), payloadFiles("3DSMax2009"));
    EXPECT_TRUE(filesBelow(plugins2011).empty());
    EXPECT_EQ(filesBelow(Toolbox), toolbox);
}

TEST_F(SetupRunTest, CancelLeavesThePreviousInstallationInPlace) {
    seedHosts({Max2009});
    ASSERT_EQ(install(), successLine("3ds Max 2009 - 32 bit"));
    const std::set<std::string> installed = filesBelow(Scratch);
    const std::string record = readFile(Toolbox + "Uninstall.info");

    SetupRun run(Program, "-nocheck");
    HWND dialog = run.waitForWindow(InstallerCaption);
    ASSERT_NE(dialog, nullptr);
    SetupRun::click(dialog, IDCANCEL);
    EXPECT_EQ(run.waitForExit(), 0);
    EXPECT_EQ(FindWindowA("#32770", ReportCaption), nullptr);
    EXPECT_EQ(filesBelow(Scratch), installed);
    EXPECT_EQ(readFile(Toolbox + "Uninstall.info"), record);
    EXPECT_EQ(privateTempFolders(), tempBefore);
}

TEST_F(SetupRunTest, TheCaptionComesFromAStringPropertyBesideTheProgram) {
    struct Case {
        const char* type;
        const char* expectedCaption;
    };
    const Case cases[] = {{"string", "Studio Rollout 2011"}, {"integer", InstallerCaption}};
    const std::string folder = Scratch + "app\\";
    for (const Case& c : cases) {
        writeFile(folder + "Install.exe", readFile(Program));
        writeFile(folder + "install.xml",
                  std::string("<propertyset name=\"install\"><property name=\"caption\" type=\"") +
                      c.type + "\" value=\"Studio Rollout 2011\"/></propertyset>");
        SetupRun run(folder + "Install.exe", "-nocheck");
        HWND dialog = run.waitForWindow(c.expectedCaption);
        EXPECT_NE(dialog, nullptr) << c.type;
        if (dialog)
            SetupRun::click(dialog, IDCANCEL);
        EXPECT_EQ(run.waitForExit(), 0);
    }
}

TEST_F(SetupRunTest, ADamagedPayloadIsRefusedAndNothingChanges) {
    seedHosts({Max2009});
    ASSERT_EQ(install(), successLine("3ds Max 2009 - 32 bit"));
    const std::set<std::string> installed = filesBelow(Scratch);
    const std::string record = readFile(Toolbox + "Uninstall.info");

    // One byte of the packed payload changed, as a broken download would.
    std::string bytes = readFile(Program);
    const std::string resource = payloadResource(Program);
    ASSERT_GT(resource.size(), 100u);
    size_t payload = bytes.find(resource.substr(0, 100));
    ASSERT_NE(payload, std::string::npos);
    bytes[payload + resource.size() / 2] ^= 0x55;
    const std::string damaged = Scratch + "damaged\\Install.exe";
    writeFile(damaged, bytes);

    SetupRun run(damaged, "-nocheck");
    HWND box = run.waitForWindow(ErrorCaption);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(SetupRun::boxText(box), DamagedText);
    EXPECT_EQ(FindWindowA("#32770", InstallerCaption), nullptr);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.waitForExit(), 0);
    std::set<std::string> after = filesBelow(Scratch);
    after.erase("damaged\\Install.exe");
    EXPECT_EQ(after, installed);
    EXPECT_EQ(readFile(Toolbox + "Uninstall.info"), record);
    EXPECT_EQ(privateTempFolders(), tempBefore);
}

// The payload is checked while the dialog comes up. With a payload large enough for the check to
// be still under way when the dialog shows (the archive followed by padding its reader never
// reaches), "Install" is pressed the moment the dialog is there: an intact setup installs, a
// damaged one is refused with the dialog gone and nothing changed. Which comes first on a given
// run, the dialog or the check's end, does not change what is expected.
TEST_F(SetupRunTest, InstallPressedAtOnceWaitsForThePayloadCheck) {
    seedHosts({Max2009});
    ASSERT_EQ(install(), successLine("3ds Max 2009 - 32 bit"));

    std::string payload = payloadResource(Program);
    ASSERT_GT(payload.size(), 100u);
    payload.append(96u << 20, '\x5a');
    struct Case {
        const char* name;
        bool intact;
    };
    for (const Case& c : {Case{"intact", true}, Case{"damaged", false}}) {
        SCOPED_TRACE(c.name);
        const std::string copy = Scratch + "copies\\" + c.name + "\\Install.exe";
        // Without a digest of its own the copy keeps the build's, which the padding breaks.
        ASSERT_TRUE(writeCopyWithPayload(Program, copy, payload, c.intact ? sha256Text(payload) : ""));
        const std::string record = readFile(Toolbox + "Uninstall.info");
        std::set<std::string> before = filesBelow(Scratch);

        SetupRun run(copy, "-nocheck");
        HWND dialog = nullptr, box = nullptr;
        for (int i = 0; i < 6000 && !dialog && !box; ++i) {
            dialog = FindWindowA("#32770", InstallerCaption);
            box = FindWindowA("#32770", ErrorCaption);
            if (!dialog && !box)
                Sleep(10);
        }
        ASSERT_TRUE(dialog || box);
        if (c.intact) {
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(run.installAndReadReport(dialog), successLine("3ds Max 2009 - 32 bit"));
            EXPECT_EQ(run.waitForExit(), 0);
            EXPECT_EQ(filesBelow(Scratch), before);
            continue;
        }
        if (dialog) {
            if (!SetupRun::isChecked(dialog, AgreementBox))
                SetupRun::click(dialog, AgreementBox);
            SetupRun::click(dialog, InstallButton);
            box = run.waitForWindow(ErrorCaption);
        }
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(SetupRun::boxText(box), DamagedText);
        EXPECT_EQ(FindWindowA("#32770", InstallerCaption), nullptr);
        EXPECT_EQ(FindWindowA("#32770", ReportCaption), nullptr);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(run.waitForExit(), 0);
        EXPECT_EQ(filesBelow(Scratch), before);
        EXPECT_EQ(readFile(Toolbox + "Uninstall.info"), record);
    }
    EXPECT_EQ(privateTempFolders(), tempBefore);
}

} // namespace
} // namespace test
} // namespace QRX2
