// Every text of the setup's windows shows whole at the display's DPI, measured on the live
// windows in their own fonts: each page of the installer dialog with every row it can show and
// the overview with every target chosen, the agreement page, the update check's window with each
// status it shows, and the progress window with each status line. The message box the installer
// dialog can show is measured where it is shown (test_installer_dialog.cpp). CI runs the suite
// at 96 and at 144 DPI.

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "DialogDriver.h"
#include "InstallProgressDialog.h"
#include "QRX2_GUI_LicenseDisplay.h"
#include "SetupResources.h"
#include "TextFit.h"
#include "ToolboxInstallImp.h"
#include "UiFixture.h"

namespace QRX2 {
namespace {

using namespace test;

const int TargetCount = 20;

int screenDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

void expectTextsFit(HWND window, const std::string& where) {
    std::string faults;
    for (const std::string& fault : textsThatDoNotFit(window))
        faults += "\n  " + fault;
    EXPECT_EQ(faults, "") << where << " at " << screenDpi() << " DPI";
}

class TextFitTest : public UiTest {};

// A long folder: its column grows to show it whole.
const char* const LongFolder =
    "C:\\Program Files\\Autodesk\\3ds Max Design 2011 - 64 bit\\Plugins\\Ostrel\\";

// Both labels of the install button; every target chosen, so that the overview lists every
// name; every page in turn.
TEST_F(TextFitTest, InstallerDialogOnEveryPage) {
    startApp();
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "Update" : "Install");
        if (update)
            toolbox.put("Uninstall.info", "record");
        GUI_ToolboxInstall* dialog = makeDialog();
        for (int target = 1; target < TargetCount; ++target) {
            dialog->setInstallSelected(target, true);
            dialog->setInstallPath(target, target == 18 ? LongFolder : "C:\\Hosts\\plugins");
        }
        int result = runDriven([&] { return dialog->displayInstallDialog(); }, [&] {
            HWND shown = waitForDialog(InstallerCaption);
            if (!shown)
                return dismissAll();
            for (int page : {1, 2, 3, 4, 0}) {
                clickTab(shown, IDC_TABS, page);
                expectTextsFit(shown, "page " + std::to_string(page));
            }
            postClick(shown, IDCANCEL);
        });
        EXPECT_EQ(result, 1);
        core->destroy(dialogElement);
        dialogElement = nullptr;
    }
}

TEST_F(TextFitTest, AgreementPage) {
    Element* element = core->create(id_GUI_LicenseDisplay);
    auto* license = getElementInterface<GUI_LicenseDisplay>(element, interface_GUI_LicenseDisplay);
    ASSERT_NE(license, nullptr);
    runDriven([&] { return license->displayLicense(); }, [&] {
        HWND page = waitForDialog(LicenseCaption);
        if (!page)
            return dismissAll();
        expectTextsFit(page, "agreement");
        postClick(page, IDCANCEL);
    });
    core->destroy(element);
}

INT_PTR CALLBACK plainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

// The update check's template with each status it shows, and its button as "Ok" once failed.
TEST_F(TextFitTest, UpdateCheckWindow) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    runDriven(
        [] {
            return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_UPDATE),
                                   nullptr, plainProc, 0);
        },
        [] {
            HWND shown = waitForDialog("OstrelBox2011 Installation");
            if (!shown)
                return dismissAll();
            for (const char* status : {"Checking for available updates...",
                                       "Downloading update...", "Download failed..."}) {
                SetDlgItemTextA(shown, IDC_UPDATE_STATUS, status);
                expectTextsFit(shown, status);
            }
            SetDlgItemTextA(shown, IDCANCEL, "Ok");
            expectTextsFit(shown, "failed");
            postClick(shown, IDCANCEL);
        });
}

// The status lines the installation shows: one per target, the first and the last.
TEST_F(TextFitTest, ProgressWindow) {
    auto* progress = new InstallProgressDialog(core, nullptr);
    if (!progress->open()) {
        progress->exit();
        FAIL() << "no progress window";
    }
    HWND window = progress->getWindowHandle();
    std::vector<std::string> statuses = {"Preparing the installation..."};
    for (int target = 1; target < TargetCount; ++target)
        statuses.push_back(std::string("Installing ") + ToolboxInstallImp::displayName(target) +
                           "...");
    for (const std::string& status : statuses) {
        progress->setStatus(status.c_str());
        expectTextsFit(window, status);
    }
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(itemText(window, IDC_INSTALL_STATUS), "Cancelling...");
    expectTextsFit(window, "cancelled");
    progress->exit();
}

} // namespace
} // namespace QRX2
