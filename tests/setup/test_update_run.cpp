// The update stage of the real setup program under Wine, end to end: a copy of Install.exe that
// carries an install property file pointing it at the loopback update server of this test process
// (tests/net/with_server.py, with the scenarios of tests/net/updates.py), whose payload's
// "Install.exe" is a small program that leaves a marker with its command line.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "SetupCommandLine.h"
#include "SetupDriver.h"

namespace QRX2 {
namespace test {
namespace {

const std::string Program = windowsPathOf(QRX2_INSTALL_EXE);
const std::string Scratch = "C:\\e2e-update\\";
const char* const UpdateCaption = "OstrelBox2011 Installation";
const int UpdateStatus = 1058;
const char* const FailedText = "Download failed...";

// The setups of this tree accept only updates signed with the key they were built with.
#ifdef QRX2_SETUP_TRUSTS_TEST_KEY
const bool TrustsTestKey = true;
#else
const bool TrustsTestKey = false;
#endif

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string serverFor(const std::string& scenario) {
    return "http://127.0.0.1:" + environment("QRX2_TEST_SERVER_PORT") + "/" + scenario;
}

std::string requestLog() {
    return readFile(windowsPathOf(environment("QRX2_TEST_SERVER_ROOT") + "/requests.log"));
}

// Waits until the server has had a request below the path (the bound only keeps a broken build
// from hanging).
bool waitForRequest(const std::string& path) {
    for (int i = 0; i < 1200; ++i) {
        if (requestLog().find("GET " + path) != std::string::npos)
            return true;
        Sleep(50);
    }
    return false;
}

std::string propertyFile(const std::string& properties) {
    return "<propertyset name=\"install\">" + properties + "</propertyset>";
}

std::string stringProperty(const char* name, const std::string& value) {
    return std::string("<property name=\"") + name + "\" type=\"string\" value=\"" + value +
           "\"/>";
}

std::vector<std::string> linesOf(const std::string& text, const char* end) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t found; (found = text.find(end, start)) != std::string::npos;
         start = found + std::strlen(end))
        lines.push_back(text.substr(start, found - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(environment("QRX2_TEST_SERVER_PORT").empty())
            << "run through tests/net/with_server.py --updates";
        removeTree(Scratch);
        marker = Scratch + "marker.txt";
        SetEnvironmentVariableA("QRX2_MARKER_PATH", marker.c_str());
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        systemTemp = temp;
        tempBefore = privateTempFolders();
    }

    void TearDown() override {
        SetEnvironmentVariableA("QRX2_MARKER_PATH", nullptr);
        removeTree(Scratch);
    }

    // A copy of the setup whose embedded install property file names the update server.
    std::string placeSetup(const std::string& server) {
        const std::string program = Scratch + "app\\Install.exe";
        EXPECT_TRUE(writeCopyWithProperties(
            Program, program, propertyFile(stringProperty("updateserver", server))));
        return program;
    }

    // Waits until the update dialog shows that text, up to the bound.
    // The dialog's controls change one after another in its own process: wait for each text
    // rather than read a neighbour the moment one has changed.
    static bool waitForText(HWND control, const std::string& text) {
        for (int i = 0; i < 1200; ++i) {
            if (SetupRun::textOf(control) == text)
                return true;
            Sleep(50);
        }
        return false;
    }

    static bool waitForStatus(HWND dialog, const std::string& text) {
        return waitForText(GetDlgItem(dialog, UpdateStatus), text);
    }

    // The run goes on with this setup's own dialog; the user leaves it.
    static void expectOwnDialog(SetupRun& run, const std::string& what) {
        HWND own = run.waitForWindow(InstallerCaption);
        ASSERT_NE(own, nullptr) << what;
        SetupRun::click(own, IDCANCEL);
        EXPECT_EQ(run.waitForExit(), 0) << what;
    }

    std::string marker;
    std::string systemTemp;
    std::set<std::string> tempBefore;
};

// The new setup runs as this one was asked to: the deployment's switches reach it as the setup
// reads them (a folder with blanks as one word), it writes on in the run's log through the handle
// it inherits, and its exit code is the run's.
TEST_F(UpdateRunTest, ANewerSignedSetupTakesOverWithTheRunsSwitches) {
    if (!TrustsTestKey)
        GTEST_SKIP() << "configure with -DQRX2_UPDATE_PUBLIC_KEY=tests/net/keys/update-test-public.pem";
    const std::string logFolder = Scratch + "logs and more\\";
    CreateDirectoryA(Scratch.c_str(), nullptr);
    CreateDirectoryA(logFolder.c_str(), nullptr);
    const std::string log = logFolder + "update run.log";
    const std::string plugins = Scratch + "My Plugins\\";
    SetEnvironmentVariableA("QRX2_MARKER_EXIT", "7");
    SetupRun run(placeSetup(serverFor("newer")),
                 "/TARGETS=3,10 \"/DIR10=" + plugins + "\" \"/LOG=" + log + "\"");
    SetEnvironmentVariableA("QRX2_MARKER_EXIT", nullptr);
    HWND update = run.waitForWindow(UpdateCaption);
    ASSERT_NE(update, nullptr);
    // The run ends by itself: this setup's dialog, which waits for the user, never came.
    EXPECT_EQ(run.waitForExit(), 7);
    const std::vector<std::string> left = linesOf(readFile(marker), "\n");
    ASSERT_EQ(left.size(), 3u) << "the new setup did not run";
    const std::string& commandLine = left[0];
    EXPECT_NE(commandLine.find("Install.exe\" -nocheck "), std::string::npos) << commandLine;
    SetupOptions passed;
    std::string error;
    ASSERT_TRUE(parseSetupCommandLine(commandLine.substr(commandLine.find(" -nocheck")).c_str(),
                                      &passed, &error))
        << error;
    EXPECT_FALSE(passed.unattended);
    EXPECT_TRUE(passed.targetsGiven);
    for (int target = 1; target < SetupOptions::TargetCount; ++target)
        EXPECT_EQ(passed.targets[target], target == 3 || target == 10) << target;
    EXPECT_EQ(passed.folders[10], plugins);
    EXPECT_TRUE(passed.handedOver);
    EXPECT_NE(passed.logHandle, 0u);
    EXPECT_EQ(left[2], "log written");
    // It ran from this run's private folder, which is gone again.
    EXPECT_EQ(left[1].rfind(systemTemp + "QRX", 0), 0u) << left[1];
    EXPECT_EQ(privateTempFolders(), tempBefore);
    EXPECT_NE(requestLog().find("GET /newer/ostrel2011/toolboxupdate.sig"), std::string::npos);

    // The new setup's line stands between this run's, in the order they were written.
    const std::vector<std::string> lines = linesOf(readFile(log), "\r\n");
    ASSERT_GE(lines.size(), 5u);
    const size_t last = lines.size() - 1;
    EXPECT_NE(lines.front().find("start: OstrelBox2011 setup"), std::string::npos);
    EXPECT_NE(lines[last - 3].find("handing over to " + systemTemp + "QRX"), std::string::npos)
        << lines[last - 3];
    EXPECT_EQ(lines[last - 2], "the new setup writes here");
    EXPECT_NE(lines[last - 1].find("the new setup answered 7"), std::string::npos);
    EXPECT_NE(lines[last].find("exit code 7"), std::string::npos);
}

// Nothing that fails verification or is not newer ever runs; a failed verification is shown as
// a failed download, and the run goes on with this setup.
TEST_F(UpdateRunTest, AnUpdateThatDoesNotVerifyOrIsNotNewerNeverRuns) {
    struct Case {
        const char* scenario;
        bool downloadFails;
    };
    const Case cases[] = {
        {"tampered-payload", true},  {"tampered-descriptor", true}, {"wrong-key", true},
        {"missing-signature", true}, {"replayed", false},           {"same", false},
    };
    for (const Case& c : cases) {
        removeTree(Scratch);
        SetupRun run(placeSetup(serverFor(c.scenario)), "");
        HWND update = run.waitForWindow(UpdateCaption);
        ASSERT_NE(update, nullptr) << c.scenario;
        if (c.downloadFails) {
            EXPECT_TRUE(waitForStatus(update, FailedText)) << c.scenario;
            EXPECT_TRUE(waitForText(GetDlgItem(update, IDCANCEL), "Ok")) << c.scenario;
            SetupRun::click(update, IDCANCEL);
        }
        expectOwnDialog(run, c.scenario);
        EXPECT_FALSE(fileExists(marker)) << c.scenario;
    }
}

TEST_F(UpdateRunTest, AnUnreachableOrEmptyServerLeavesTheRunToThisSetup) {
    const std::string closed =
        "http://127.0.0.1:" + environment("QRX2_TEST_CLOSED_PORT") + "/newer";
    for (const std::string& server : {closed, serverFor("nothing-here")}) {
        SetupRun run(placeSetup(server), "");
        EXPECT_NE(run.waitForWindow(UpdateCaption), nullptr) << server;
        expectOwnDialog(run, server);
        EXPECT_FALSE(fileExists(marker)) << server;
    }
}

// A server that takes the request and never answers, or sends a byte every three seconds, keeps
// neither the check nor this setup's dialog waiting for long: the one fails at its receive
// time-out, the other ends with the check's own time-out.
TEST_F(UpdateRunTest, AServerThatStallsOrTricklesDoesNotHoldTheRun) {
    for (const char* scenario : {"stall/newer", "trickle3000/newer"}) {
        SetupRun run(placeSetup(serverFor(scenario)), "");
        EXPECT_NE(run.waitForWindow(UpdateCaption), nullptr) << scenario;
        HWND own = run.waitForWindow(InstallerCaption, 60);
        ASSERT_NE(own, nullptr) << scenario << ": this setup's dialog did not come";
        SetupRun::click(own, IDCANCEL);
        EXPECT_EQ(run.waitForExit(), 0) << scenario;
        EXPECT_FALSE(fileExists(marker)) << scenario;
    }
}

// An "install.xml" beside the program still gives the dialog its caption, but never names the
// update server: anyone who can write to the download folder could put it there.
TEST_F(UpdateRunTest, AnInstallXmlBesideTheProgramNamesNoServer) {
    const std::string folder = Scratch + "app\\";
    writeFile(folder + "Install.exe", readFile(Program));
    writeFile(folder + "install.xml",
              propertyFile(stringProperty("updateserver", serverFor("beside")) +
                           stringProperty("caption", "Studio Rollout 2011")));
    SetupRun run(folder + "Install.exe", "");
    HWND own = run.waitForWindow("Studio Rollout 2011");
    ASSERT_NE(own, nullptr);
    SetupRun::click(own, IDCANCEL);
    EXPECT_EQ(run.waitForExit(), 0);
    EXPECT_EQ(requestLog().find("/beside/"), std::string::npos);
}

// Cancel ends the check at once, and the run goes on with this setup, also while the server holds
// the request (slowly, or never answering) or trickles its answer.
TEST_F(UpdateRunTest, CancelDuringTheCheckLeavesTheRunToThisSetup) {
    for (const char* scenario : {"slow4000/newer", "stall/newer", "trickle3000/newer"}) {
        SetupRun run(placeSetup(serverFor(scenario)), "");
        HWND update = run.waitForWindow(UpdateCaption);
        ASSERT_NE(update, nullptr) << scenario;
        ASSERT_TRUE(waitForRequest("/" + std::string(scenario) + "/ostrel2011/toolboxupdate.txt"))
            << scenario;
        SetupRun::click(update, IDCANCEL);
        HWND own = run.waitForWindow(InstallerCaption, 20);
        ASSERT_NE(own, nullptr) << scenario << ": this setup's dialog did not come";
        SetupRun::click(own, IDCANCEL);
        EXPECT_EQ(run.waitForExit(), 0) << scenario;
        EXPECT_FALSE(fileExists(marker)) << scenario;
    }
}

TEST_F(UpdateRunTest, UpdateEntriesThatLeaveThePrivateFolderAreNotWritten) {
    if (!TrustsTestKey)
        GTEST_SKIP() << "configure with -DQRX2_UPDATE_PUBLIC_KEY=tests/net/keys/update-test-public.pem";
    const std::string outside[] = {systemTemp + "escaped-parent.txt", "C:\\escaped-root.txt",
                                   systemTemp + "escaped-dots.txt"};
    for (const std::string& path : outside)
        DeleteFileA(path.c_str());
    SetupRun run(placeSetup(serverFor("escape")), "");
    EXPECT_EQ(run.waitForExit(), 0);
    // The entry that stays inside is unpacked and started as usual.
    EXPECT_TRUE(fileExists(marker));
    for (const std::string& path : outside)
        EXPECT_FALSE(fileExists(path)) << path;
}

// Only the exact word, anywhere in the command line, keeps the update stage from asking the
// server; "/nocheck" is no switch of the setup and stops the run before anything is asked.
TEST_F(UpdateRunTest, OnlyTheExactNoCheckWordSkipsTheUpdateStage) {
    struct Case {
        const char* arguments;
        bool asks;
        bool commandLineError;
    };
    const Case cases[] = {
        {"-nocheck", false, false}, {"xx-nocheckyy", false, false},
        {"-x -nocheck y", false, false}, {"/nocheck", false, true},
        {"-NOCHECK", true, false},
    };
    for (const Case& c : cases) {
        const std::string scenario = std::string("probe") + std::to_string(&c - cases);
        SetupRun run(placeSetup(serverFor(scenario)), c.arguments);
        if (c.commandLineError) {
            HWND box = run.waitForWindow(ErrorCaption);
            ASSERT_NE(box, nullptr) << c.arguments;
            EXPECT_NE(SetupRun::boxText(box).find("/nocheck"), std::string::npos);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            EXPECT_EQ(run.waitForExit(), 3) << c.arguments;
        } else {
            expectOwnDialog(run, c.arguments);
        }
        EXPECT_EQ(requestLog().find("/" + scenario + "/") != std::string::npos, c.asks)
            << c.arguments;
    }
}

} // namespace
} // namespace test
} // namespace QRX2
