// Plays the user of the demo on a display nobody watches: starts the setup, shows what its
// dialog looks like, accepts the agreement, presses "Install", shows the progress window and the
// report, and prints the report.
// Usage: demo_driver PROGRAM SCREENSHOT_FOLDER

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DialogDriver.h"
#include "SetupDriver.h"

using namespace QRX2::test;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo_driver PROGRAM SCREENSHOT_FOLDER\n");
        return 2;
    }
    // Through the C runtime, where the screenshot helper reads it.
    _putenv((std::string("QRX2_SCREENSHOTS=") + argv[2]).c_str());
    SetupRun run(argv[1], "-nocheck");
    HWND dialog = run.waitForWindow(InstallerCaption);
    if (!dialog) {
        std::fprintf(stderr, "demo: the setup's dialog did not appear\n");
        return 1;
    }
    SetupRun::click(dialog, AgreementBox);
    for (int i = 0; i < 100 && !SetupRun::isEnabled(dialog, InstallButton); ++i)
        Sleep(50);
    saveScreenshot(dialog, "setup-dialog");
    SetupRun::click(dialog, InstallButton);
    HWND report = run.waitForWindow(ReportCaption);
    if (!report) {
        std::fprintf(stderr, "demo: no installation report appeared\n");
        return 1;
    }
    saveScreenshot(report, "setup-report");
    // The progress window stays up behind the report, its bar at the end. The report moves to
    // a corner so that the window can be seen whole.
    if (HWND progress = FindWindowA("#32770", "OstrelBox2011 Installation")) {
        SetWindowPos(report, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        saveScreenshot(progress, "setup-progress");
    }
    std::printf("%s\n", SetupRun::boxText(report).c_str());
    PostMessageA(report, WM_COMMAND, IDOK, 0);
    int code = run.waitForExit();
    std::printf("Install.exe exit code: %d\n", code);
    return code == 0 ? 0 : 1;
}
