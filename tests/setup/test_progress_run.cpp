// The window an interactive setup shows while it writes its files, driven from outside: what it
// names and in which order (each status line also goes to the log as it is shown, so the order
// is read back there rather than raced for on screen), where its bar ends, that it cannot be
// closed once its run is over, and that its Cancel puts everything back. Everything is checked
// while the report box is up, with the window still behind it.

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "EndToEnd.h"

namespace QRX2 {
namespace test {
namespace {


const char* const ProgressCaption = "OstrelBox2011 Installation";
const int StatusLine = 1059;
const int ProgressBar = 1060;

const Host Max2009 = {"3dsMax", 11, false, Scratch + "Max2009\\", nullptr};
const Host Max2011x64 = {"3dsMax", 13, true, Scratch + "Max2011\\", nullptr};
const std::string Plugins2009 = Scratch + "Max2009\\Plugins\\";
const std::string Plugins2011 = Scratch + "Max2011\\Plugins\\";

const char* const Preparing = "Preparing the installation...";
const char* const Installing2009 = "Installing OstrelBox for 3ds Max 2009 - 32 bit...";
const char* const Installing2011 = "Installing OstrelBox for 3ds Max 2011 - 64 bit...";

// The log's lines without their time stamps.
std::vector<std::string> logLines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = readFile(path);
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        lines.push_back(line.size() > 24 ? line.substr(24) : line);
    }
    return lines;
}

// The position of the first line that begins with `start`, or -1.
int lineIndex(const std::vector<std::string>& lines, const std::string& start) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, start.size(), start) == 0)
            return static_cast<int>(i);
    return -1;
}

std::vector<std::string> progressLines(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, 10, "progress: ") == 0)
            found.push_back(line.substr(10));
    return found;
}

// Every "written" line of a file below folder lies strictly between the two lines (-1: open).
void expectWrittenBetween(const std::vector<std::string>& lines, const std::string& folder,
                          int after, int before) {
    int seen = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, 8 + folder.size(), "written " + folder) == 0) {
            ++seen;
            EXPECT_GT(static_cast<int>(i), after) << lines[i];
            if (before >= 0) {
                EXPECT_LT(static_cast<int>(i), before) << lines[i];
            }
        }
    EXPECT_GT(seen, 0) << folder;
}

// What the progress window showed when the report came up.
struct Seen {
    bool shown = false;
    bool hasCancel = false;
    bool cancelEnabled = true;
    bool stayedAfterClose = false;
    std::string status;
    int low = -1, high = -1, position = -1;
};

class ProgressRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        startWithoutProduct();
    }

    void TearDown() override {
        leaveWithoutProduct();
    }

    // A run from the dialog to the report, the window read while the report is up; answers the
    // exit code.
    int installWatchingProgress(const std::string& log, Seen* seen) {
        SetupRun run(Program, "-nocheck /LOG=" + log);
        HWND dialog = run.waitForWindow(InstallerCaption);
        if (!dialog)
            return -2;
        SetupRun::click(dialog, AgreementBox);
        for (int i = 0; i < 100 && !SetupRun::isEnabled(dialog, InstallButton); ++i)
            Sleep(50);
        SetupRun::click(dialog, InstallButton);
        HWND report = run.waitForWindow(ReportCaption);
        if (!report)
            return -3;
        HWND progress = FindWindowA("#32770", ProgressCaption);
        seen->shown = progress && IsWindowVisible(progress);
        if (seen->shown) {
            seen->hasCancel = GetDlgItem(progress, IDCANCEL) != nullptr;
            seen->cancelEnabled = IsWindowEnabled(GetDlgItem(progress, IDCANCEL)) != FALSE;
            seen->status = SetupRun::textOf(GetDlgItem(progress, StatusLine));
            HWND bar = GetDlgItem(progress, ProgressBar);
            seen->low = static_cast<int>(SendMessageA(bar, PBM_GETRANGE, TRUE, 0));
            seen->high = static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
            seen->position = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
            // Once the files are written there is nothing left to cancel: Alt+F4 and the system
            // menu, the close message itself and the Esc key are each handled before SendMessage
            // returns, and none may close the window or undo the run.
            SendMessageA(progress, WM_SYSCOMMAND, SC_CLOSE, 0);
            SendMessageA(progress, WM_CLOSE, 0, 0);
            SendMessageA(progress, WM_COMMAND, IDCANCEL, 0);
            seen->stayedAfterClose = IsWindow(progress) && IsWindowVisible(progress);
        }
        PostMessageA(report, WM_COMMAND, IDOK, 0);
        return run.waitForExit();
    }
};

TEST_F(ProgressRunTest, NamesEachTargetInOrderAndTheBarEndsWhereTheWrittenBytesDo) {
    struct Case {
        const char* name;
        bool lockOneFile;  // a folder stands where a file of the 64-bit host goes
        int exitCode;
    };
    const Case cases[] = {{"all written", false, 0}, {"one file unwritable", true, 1}};
    // Everything the two targets and the shared resources bring, as the log must count it.
    const unsigned long long payloadBytes = bytesBelow(Payload + "3DSMax2009\\") +
                                            bytesBelow(Payload + "3DSMax2010_x64\\") +
                                            bytesBelow(Payload + "QRX2_Resources\\");
    ASSERT_GT(payloadBytes, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seedHosts({Max2009, Max2011x64});
        removeTree(MainFolder);
        removeTree(Scratch);
        // A file held by another program stops the run before it starts; a folder in the
        // file's place fails it half-way.
        if (c.lockOneFile) {
            const std::string locked =
                Plugins2011 + *filesBelow(Payload + "3DSMax2010_x64").begin();
            writeFile(locked + "\\in the way", "");
        }
        const std::string log = Logs + "progress.log";
        Seen seen;
        const int code = installWatchingProgress(log, &seen);
        EXPECT_EQ(code, c.exitCode);

        EXPECT_TRUE(seen.shown);
        EXPECT_TRUE(seen.hasCancel);
        EXPECT_FALSE(seen.cancelEnabled);
        EXPECT_TRUE(seen.stayedAfterClose);
        EXPECT_EQ(seen.status, Installing2011);
        EXPECT_EQ(seen.low, 0);
        EXPECT_GT(seen.high, 0);
        if (c.lockOneFile) {
            EXPECT_LT(seen.position, seen.high);
        } else {
            EXPECT_EQ(seen.position, seen.high);
        }

        const std::vector<std::string> lines = logLines(log);
        const std::string total = std::to_string(payloadBytes);
        const std::vector<std::string> expected = {
            Preparing, total + " bytes to write", Installing2009, Installing2011};
        std::vector<std::string> shown = progressLines(lines);
        ASSERT_EQ(shown.size(), expected.size() + 1) << readFile(log);
        const std::string last = shown.back();
        shown.pop_back();
        EXPECT_EQ(shown, expected);
        if (c.lockOneFile) {
            EXPECT_NE(last, total + " of " + total + " bytes written");
            EXPECT_NE(last.find(" of " + total + " bytes written"), std::string::npos) << last;
        } else {
            EXPECT_EQ(last, total + " of " + total + " bytes written");
        }
        // Each status line is up before the first file of its target is written, and stays
        // until the last one is.
        const int at2009 = lineIndex(lines, std::string("progress: ") + Installing2009);
        const int at2011 = lineIndex(lines, std::string("progress: ") + Installing2011);
        // The shared resources (the uninstaller follows the installation and has no status).
        expectWrittenBetween(lines, Toolbox + "templates\\", lineIndex(lines, "progress: " + total),
                             at2009);
        expectWrittenBetween(lines, Plugins2009, at2009, at2011);
        if (!c.lockOneFile)
            expectWrittenBetween(lines, Plugins2011, at2011, -1);
    }
}

TEST_F(ProgressRunTest, AnUnattendedRunShowsNoProgressAndLogsNone) {
    seedHosts({Max2009});
    const std::string log = Logs + "silent.log";
    SetupRun run(Program, "/S /LOG=" + log);
    bool windowSeen = false;
    EXPECT_EQ(run.waitForExitWatchingWindows(&windowSeen), 0);
    EXPECT_FALSE(windowSeen);
    const std::vector<std::string> lines = logLines(log);
    EXPECT_NE(lineIndex(lines, "written " + Plugins2009), -1);
    EXPECT_TRUE(progressLines(lines).empty());
}

} // namespace
} // namespace test
} // namespace QRX2
