// The setup's dialog templates as the dialog manager builds them: caption, font, size, and every
// control's class, text, place, size and style, measured on the real dialogs in dialog units.
// The update dialog's template is shown here as the update check fills it.

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cctype>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "SetupResources.h"

namespace QRX2 {
namespace {

using namespace test;

const int Hidden = 1, Disabled = 2;

struct Control {
    int id;
    const char* className;
    const char* text;
    int x, y, width, height;
    DWORD styles;     // style bits that must be set
    int state;        // Hidden, Disabled
};

struct Template {
    int id;
    const char* caption;
    const char* font;
    int width, height;
    std::vector<Control> controls;
};

std::vector<Control> installerControls() {
    std::vector<Control> controls = {
        {IDC_TABS, "SysTabControl32", "", 7, 37, 487, 227, 0, 0},
        // A picture control keeps its box whatever the size of the bitmap it is given.
        {IDC_PAGE_PICTURE, "Static", "", 12, 55, 43, 39, SS_BITMAP | SS_REALSIZECONTROL, Hidden},
        {IDC_INSTALL, "Button", "Install", 444, 269, 50, 14, BS_DEFPUSHBUTTON, Disabled},
        {IDCANCEL, "Button", "Cancel", 390, 269, 50, 14, BS_PUSHBUTTON, 0},
        {IDC_ACCEPT, "Button", "I accept the terms of the license agreement", 115, 273, 180, 10,
         BS_CHECKBOX, 0},
        {IDC_VIEW_LICENSE, "Button", "View License Agreement", 7, 269, 100, 14, BS_PUSHBUTTON, 0},
        {IDC_OVERVIEW, "SysListView32", "", 14, 85, 472, 171,
         LVS_REPORT | LVS_AUTOARRANGE | LVS_ALIGNLEFT, Hidden | Disabled},
        {IDC_OVERVIEW_TEXT, "Static",
         "The OstrelBox2011 will be installed for the following programs (Use tabs above to "
         "change selection)",
         18, 66, 380, 8, SS_LEFT, Hidden},
        {IDC_PAGE_HINT, "Static", "", 71, 57, 350, 27, SS_LEFT, Hidden},
    };
    const int rowY[8] = {98, 117, 136, 155, 174, 193, 212, 232};
    for (int row = 0; row < 8; ++row) {
        controls.push_back({IDC_ROW_CHECK + 3 * row, "Button", "", 14, rowY[row], 140, 14,
                            BS_AUTOCHECKBOX, Hidden});
        controls.push_back({IDC_ROW_EDIT + 3 * row, "Edit", "", 160, rowY[row], 285, 14,
                            ES_AUTOHSCROLL, Hidden});
        controls.push_back({IDC_ROW_BROWSE + 3 * row, "Button", "Browse", 450, rowY[row], 34, 14,
                            BS_PUSHBUTTON, Hidden});
    }
    return controls;
}

const Template Templates[] = {
    {IDD_LICENSE, "Ostrel Software Terms", "MS Sans Serif", 344, 222,
     {{IDCANCEL, "Button", "Close", 145, 200, 50, 14, WS_TABSTOP, 0},
      {IDC_LICENSE_TEXT, "Edit", nullptr, 7, 7, 331, 190,
       ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, 0}}},
    {IDD_INSTALLER, "OstrelBox2011 Installation - (2011-07-20)", "MS Shell Dlg", 501, 290,
     installerControls()},
    {IDD_UPDATE, "OstrelBox2011 Installation", "MS Shell Dlg", 186, 94,
     {{IDC_UPDATE_STATUS, "Static", "Status", 7, 23, 172, 8, SS_CENTER, 0},
      {IDC_UPDATE_PROGRESS, "msctls_progress32", "", 25, 47, 135, 14, PBS_SMOOTH, 0},
      {IDCANCEL, "Button", "Cancel", 68, 73, 50, 14, BS_DEFPUSHBUTTON, 0}}},
};

// Shows the template with a procedure that does nothing but end it.
INT_PTR CALLBACK plainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The dialog manager converts position and size separately, so the size is mapped on its own.
RECT dialogUnits(HWND dialog, int x, int y, int width, int height) {
    RECT r = {x, y, width, height};
    MapDialogRect(dialog, &r);
    return {r.left, r.top, r.left + r.right, r.top + r.bottom};
}

void checkControl(HWND dialog, const Control& c) {
    SCOPED_TRACE("control " + std::to_string(c.id));
    HWND control = GetDlgItem(dialog, c.id);
    ASSERT_NE(control, nullptr);
    char className[64] = {};
    GetClassNameA(control, className, sizeof className);
    // Version 6 of the common controls may report a versioned name ("6.0...!Button").
    std::string name = lower(className), expected = lower(c.className);
    EXPECT_EQ(name.substr(name.size() - std::min(name.size(), expected.size())), expected);
    if (c.text) {
        EXPECT_EQ(textOf(control), c.text);
    }

    RECT want = dialogUnits(dialog, c.x, c.y, c.width, c.height);
    RECT got = {};
    GetWindowRect(control, &got);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);

    DWORD style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
    if (lower(c.className) == "button") {
        EXPECT_EQ(style & BS_TYPEMASK, c.styles & BS_TYPEMASK);
    } else {
        EXPECT_EQ(style & c.styles, c.styles);
    }
    EXPECT_EQ((style & WS_VISIBLE) == 0, (c.state & Hidden) != 0);
    EXPECT_EQ((style & WS_DISABLED) != 0, (c.state & Disabled) != 0);
}

TEST(Templates, DialogsAreBuiltAsTheProductDefinesThem) {
    INITCOMMONCONTROLSEX controls = {sizeof controls,
                                     ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    for (const Template& t : Templates) {
        SCOPED_TRACE("template " + std::to_string(t.id));
        INT_PTR result = runDriven(
            [&] {
                return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(t.id), nullptr,
                                       plainProc, 0);
            },
            [&] {
                HWND dialog = waitForDialog(t.caption);
                if (!dialog)
                    return dismissAll();
                RECT client = {};
                GetClientRect(dialog, &client);
                RECT want = dialogUnits(dialog, 0, 0, t.width, t.height);
                EXPECT_EQ(client.right, want.right);
                EXPECT_EQ(client.bottom, want.bottom);
                DWORD style = static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE));
                for (DWORD bit : {static_cast<DWORD>(WS_POPUP), static_cast<DWORD>(WS_CAPTION),
                                  static_cast<DWORD>(WS_SYSMENU)})
                    EXPECT_EQ(style & bit, bit);
                LOGFONTA font = {};
                GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)),
                           sizeof font, &font);
                EXPECT_STREQ(font.lfFaceName, t.font);

                for (const Control& c : t.controls)
                    checkControl(dialog, c);
                int children = 0;
                for (HWND child = GetWindow(dialog, GW_CHILD); child;
                     child = GetWindow(child, GW_HWNDNEXT))
                    ++children;
                // The installer's banner is the one control without an id of its own.
                EXPECT_EQ(children, static_cast<int>(t.controls.size()) +
                                        (t.id == IDD_INSTALLER ? 1 : 0));

                if (t.id == IDD_UPDATE) {
                    SetDlgItemTextA(dialog, IDC_UPDATE_STATUS, "Checking for available updates...");
                    HWND progress = GetDlgItem(dialog, IDC_UPDATE_PROGRESS);
                    SendMessageA(progress, PBM_SETRANGE, 0, MAKELPARAM(0, 60));
                    SendMessageA(progress, PBM_SETPOS, 24, 0);
                    saveScreenshot(dialog, "update");
                }
                postClick(dialog, IDCANCEL);
            });
        EXPECT_EQ(result, IDCANCEL);
    }
}

// The banner is the 752 by 49 picture across the top; the page pictures and icons have the
// sizes the dialog lays out for them at 96 DPI. Each is drawn again for 125, 150 and 200 %,
// numbered after it, at that many times its size (halves rounded up).
TEST(Templates, PicturesHaveTheirSizes) {
    struct Case {
        int id;
        int width, height;
    } cases[] = {{IDB_BANNER, 752, 49},    {IDB_HOST_ICON, 16, 16},  {IDB_KIT_ICON, 16, 16},
                 {IDB_PAGE_DESIGN, 64, 64}, {IDB_PAGE_MAX32, 64, 64}, {IDB_PAGE_MAX64, 64, 64},
                 {IDB_PAGE_KIT, 64, 64}};
    const int percents[IDB_SCALE_COUNT] = {100, 125, 150, 200};
    for (const Case& c : cases)
        for (int scale = 0; scale < IDB_SCALE_COUNT; ++scale) {
            int id = c.id + scale * IDB_SCALE_STEP;
            HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
            ASSERT_NE(bitmap, nullptr) << id;
            BITMAP info = {};
            GetObjectA(bitmap, sizeof info, &info);
            EXPECT_EQ(info.bmWidth, (c.width * percents[scale] + 50) / 100) << id;
            EXPECT_EQ(info.bmHeight, (c.height * percents[scale] + 50) / 100) << id;
            DeleteObject(bitmap);
        }
}

std::string manifest() {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    if (!found)
        return "";
    return std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, found))),
                       SizeofResource(nullptr, found));
}

// The manifest asks for administrator rights without UI access and for common controls 6.
TEST(Templates, ManifestRequestsAdministratorAndCommonControls6) {
    std::string text = manifest();
    ASSERT_FALSE(text.empty());
    for (const char* part : {"level=\"requireAdministrator\"", "uiAccess=\"false\"",
                             "name=\"Microsoft.Windows.Common-Controls\"",
                             "version=\"6.0.0.0\""})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

// Per-monitor awareness v2 where Windows has it, system awareness before; each element in the
// namespace Windows reads it from (in another, Windows ignores it without a word, and Wine 8
// treats every program as per-monitor aware, so nothing else would show the mistake).
TEST(Templates, ManifestDeclaresDpiAwareness) {
    std::string text = manifest();
    for (const char* part :
         {"<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">"
          "true</dpiAware>",
          "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
          "PerMonitorV2, System</dpiAwareness>"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

// Windows 7 to 10 and 11, by the identifiers Windows knows them by. The version Windows reports
// depends on them; the system suite runs a program with this manifest as each version, but Wine
// looks only at those of 8.1 and 10.
TEST(Templates, ManifestNamesTheSupportedWindows) {
    std::string text = manifest();
    EXPECT_NE(text.find("<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">"),
              std::string::npos);
    for (const char* id : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) // 10 and 11
        EXPECT_NE(text.find("<supportedOS Id=\"" + std::string(id) + "\"/>"), std::string::npos)
            << id;
}

} // namespace
} // namespace QRX2
