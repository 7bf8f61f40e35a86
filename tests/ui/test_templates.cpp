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
    bool sizedByItself; // a picture control takes the size of its bitmap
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
        {IDC_TABS, "SysTabControl32", "", 7, 37, 487, 227, 0, 0, false},
        {IDC_PAGE_PICTURE, "Static", "", 12, 55, 43, 39, SS_BITMAP, Hidden, true},
        {IDC_INSTALL, "Button", "Install", 444, 269, 50, 14, BS_DEFPUSHBUTTON, Disabled, false},
        {IDCANCEL, "Button", "Cancel", 390, 269, 50, 14, BS_PUSHBUTTON, 0, false},
        {IDC_ACCEPT, "Button", "I accept the terms of the license agreement", 115, 273, 180, 10,
         BS_CHECKBOX, 0, false},
        {IDC_VIEW_LICENSE, "Button", "View License Agreement", 7, 269, 100, 14, BS_PUSHBUTTON, 0,
         false},
        {IDC_OVERVIEW, "SysListView32", "", 14, 85, 472, 171,
         LVS_REPORT | LVS_AUTOARRANGE | LVS_ALIGNLEFT, Hidden | Disabled, false},
        {IDC_OVERVIEW_TEXT, "Static",
         "The OstrelBox2011 will be installed for the following programs (Use tabs above to "
         "change selection)",
         18, 66, 380, 8, SS_LEFT, Hidden, false},
        {IDC_PAGE_HINT, "Static", "", 71, 57, 350, 27, SS_LEFT, Hidden, false},
    };
    const int rowY[8] = {98, 117, 136, 155, 174, 193, 212, 232};
    for (int row = 0; row < 8; ++row) {
        controls.push_back({IDC_ROW_CHECK + 3 * row, "Button", "", 14, rowY[row], 140, 14,
                            BS_AUTOCHECKBOX, Hidden, false});
        controls.push_back({IDC_ROW_EDIT + 3 * row, "Edit", "", 160, rowY[row], 285, 14,
                            ES_AUTOHSCROLL, Hidden, false});
        controls.push_back({IDC_ROW_BROWSE + 3 * row, "Button", "Browse", 450, rowY[row], 34, 14,
                            BS_PUSHBUTTON, Hidden, false});
    }
    return controls;
}

const Template Templates[] = {
    {IDD_LICENSE, "Ostrel Software Terms", "MS Sans Serif", 344, 222,
     {{IDCANCEL, "Button", "Close", 145, 200, 50, 14, WS_TABSTOP, 0, false},
      {IDC_LICENSE_TEXT, "Edit", nullptr, 7, 7, 331, 190,
       ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, 0, false}}},
    {IDD_INSTALLER, "OstrelBox2011 Installation - (2011-07-20)", "MS Shell Dlg", 501, 290,
     installerControls()},
    {IDD_UPDATE, "OstrelBox2011 Installation", "MS Shell Dlg", 186, 94,
     {{IDC_UPDATE_STATUS, "Static", "Status", 7, 23, 172, 8, SS_CENTER, 0, false},
      {IDC_UPDATE_PROGRESS, "msctls_progress32", "", 25, 47, 135, 14, PBS_SMOOTH, 0, false},
      {IDCANCEL, "Button", "Cancel", 68, 73, 50, 14, BS_DEFPUSHBUTTON, 0, false}}},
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
    if (!c.sizedByItself) {
        EXPECT_EQ(got.right, want.right);
        EXPECT_EQ(got.bottom, want.bottom);
    }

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
// sizes the dialog lays out for them.
TEST(Templates, PicturesHaveTheirSizes) {
    struct Case {
        int id;
        int width, height;
    } cases[] = {{IDB_BANNER, 752, 49},    {IDB_HOST_ICON, 16, 16},  {IDB_KIT_ICON, 16, 16},
                 {IDB_PAGE_DESIGN, 64, 64}, {IDB_PAGE_MAX32, 64, 64}, {IDB_PAGE_MAX64, 64, 64},
                 {IDB_PAGE_KIT, 64, 64}};
    for (const Case& c : cases) {
        HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(c.id));
        ASSERT_NE(bitmap, nullptr) << c.id;
        BITMAP info = {};
        GetObjectA(bitmap, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, c.width) << c.id;
        EXPECT_EQ(info.bmHeight, c.height) << c.id;
        DeleteObject(bitmap);
    }
}

// The manifest asks for administrator rights without UI access and for common controls 6.
TEST(Templates, ManifestRequestsAdministratorAndCommonControls6) {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(found, nullptr);
    std::string manifest(static_cast<const char*>(LockResource(LoadResource(nullptr, found))),
                         SizeofResource(nullptr, found));
    for (const char* part : {"level=\"requireAdministrator\"", "uiAccess=\"false\"",
                             "name=\"Microsoft.Windows.Common-Controls\"",
                             "version=\"6.0.0.0\""})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

} // namespace
} // namespace QRX2
