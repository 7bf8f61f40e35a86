// Times the setup under Wine against baselines run in the same Wine server, side by side:
//   startup  PROGRAM BASELINE RUNS   time from start until the dialog is visible, the setup
//                                    ("-nocheck") against a one-dialog program;
//   install  PROGRAM ZQARC ARCHIVE SCRATCH RUNS
//                                    the install step (from pressing "Install" to the report)
//                                    against "zqarc extract" of the same archive.
// Prints each run and the median of each side and their ratio. Folders the setup installs into
// are cleared before each run, so that no run pays for removing the one before.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SetupDriver.h"

using namespace QRX2::test;

namespace {

double now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds from the start of the program until a visible dialog of this caption; -1 on failure.
double timeToDialog(const std::string& program, const char* caption) {
    double start = now();
    SetupRun run(program, "-nocheck");
    for (int i = 0; i < 60000; ++i) {
        HWND window = FindWindowA("#32770", caption);
        if (window && IsWindowVisible(window)) {
            double seconds = now() - start;
            PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
            run.waitForExit();
            return seconds;
        }
        Sleep(1);
    }
    return -1;
}

double timeInstallStep(const std::string& program) {
    SetupRun run(program, "-nocheck");
    HWND dialog = run.waitForWindow(InstallerCaption);
    if (!dialog)
        return -1;
    SetupRun::click(dialog, AgreementBox);
    for (int i = 0; i < 1000 && !SetupRun::isEnabled(dialog, InstallButton); ++i)
        Sleep(5);
    double start = now();
    SetupRun::click(dialog, InstallButton);
    double seconds = -1;
    for (int i = 0; i < 600000; ++i) {
        HWND report = FindWindowA("#32770", ReportCaption);
        if (report && IsWindowVisible(report)) {
            seconds = now() - start;
            PostMessageA(report, WM_COMMAND, IDOK, 0);
            break;
        }
        Sleep(1);
    }
    run.waitForExit();
    return seconds;
}

double timeExtract(const std::string& zqarc, const std::string& archive, const std::string& into) {
    double start = now();
    SetupRun run(zqarc, "extract \"" + archive + "\" \"" + into + "\"");
    int code = run.waitForExit(600);
    return code == 0 ? now() - start : -1;
}

int report(const char* what, const std::vector<double>& ours, const std::vector<double>& base,
           const char* baseName, const char* ourName = "setup") {
    for (size_t i = 0; i < ours.size(); ++i)
        std::printf("  run %zu: %s %.3f s, %s %.3f s\n", i + 1, ourName, ours[i], baseName, base[i]);
    double a = median(ours), b = median(base);
    std::printf("%s: %s %.3f s, %s %.3f s (medians of %zu), ratio %.2f\n", what, ourName, a,
                baseName, b, ours.size(), a / b);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if ((args.size() == 4 || args.size() == 6) && args[0] == "startup") {
        // Two optional references beside the baseline: the one-dialog program carrying the
        // setup's manifest with its common controls made ready, and the setup's own dialog
        // template shown by an otherwise empty program. They tell the platform's share of the
        // start-up from the setup's own.
        const bool references = args.size() == 6;
        int runs = std::atoi(args[3].c_str());
        std::vector<double> ours, base, styled, bare;
        timeToDialog(args[1], InstallerCaption); // the first start warms the file cache
        timeToDialog(args[2], "Minimal dialog");
        if (references) {
            timeToDialog(args[4], "Minimal dialog");
            timeToDialog(args[5], InstallerCaption);
        }
        for (int i = 0; i < runs; ++i) {
            ours.push_back(timeToDialog(args[1], InstallerCaption));
            base.push_back(timeToDialog(args[2], "Minimal dialog"));
            if (ours.back() < 0 || base.back() < 0)
                return 1;
            if (references) {
                styled.push_back(timeToDialog(args[4], "Minimal dialog"));
                bare.push_back(timeToDialog(args[5], InstallerCaption));
                if (styled.back() < 0 || bare.back() < 0)
                    return 1;
            }
        }
        int status = report("start-up until the dialog shows", ours, base, "one-dialog program");
        if (references && status == 0)
            status = report("start-up until the dialog shows", ours, styled,
                            "one-dialog program with the setup's manifest");
        if (references && status == 0)
            status = report("start-up until the dialog shows", ours, bare,
                            "the setup's dialog template alone");
        if (references && status == 0)
            status = report("what the manifest costs", styled, base, "without it",
                            "one-dialog program with the setup's manifest");
        if (references && status == 0)
            status = report("what the template costs", bare, base, "one-dialog program",
                            "the setup's dialog template alone");
        return status;
    }
    if (args.size() == 6 && args[0] == "install") {
        const std::string& scratch = args[4];
        int runs = std::atoi(args[5].c_str());
        std::vector<double> ours, base;
        for (int i = 0; i < runs; ++i) {
            removeTree(scratch);
            removeTree(MainFolder);
            ours.push_back(timeInstallStep(args[1]));
            removeTree(scratch);
            base.push_back(timeExtract(args[2], args[3], scratch + "extract"));
            if (ours.back() < 0 || base.back() < 0)
                return 1;
        }
        removeTree(scratch);
        return report("install step", ours, base, "zqarc extract");
    }
    std::fprintf(stderr, "usage: setup_bench startup PROGRAM BASELINE RUNS [WITH_MANIFEST TEMPLATE_ALONE]\n"
                         "       setup_bench install PROGRAM ZQARC ARCHIVE SCRATCH RUNS\n");
    return 2;
}
