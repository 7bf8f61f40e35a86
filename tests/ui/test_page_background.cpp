// The installer dialog's rows, hint, overview text and picture lie on the tab control's page
// without being its children. Each must show the page's colour around its text, as the tab's
// own body does, not the dialog's; the controls outside the tab keep the dialog's colour. Read
// back from the painted dialog, with the tab drawn by its visual style (a white page on the grey
// dialog under Wine) and without one (the plain face colour).

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>

#include <sstream>
#include <string>

#include "DialogDriver.h"
#include "SetupResources.h"
#include "UiFixture.h"

namespace QRX2 {
namespace {

using namespace test;

const int OverviewPage = 0, DesignPage = 3;

std::string hex(COLORREF colour) {
    std::ostringstream out;
    out << "#" << std::hex << static_cast<unsigned long>(colour);
    return out.str();
}

// A control's rectangle in the dialog's client coordinates.
RECT rectOf(HWND dialog, HWND control) {
    RECT r = {};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

COLORREF pixelAt(HWND dialog, int x, int y) {
    HDC dc = GetDC(dialog);
    COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(dialog, dc);
    return colour;
}

// What the dialog shows now, every control painted again.
void repaint(HWND dialog) {
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
}

struct Colours {
    COLORREF page;   // the tab's body where no control lies
    COLORREF dialog; // the dialog beside the tab
};

Colours coloursOf(HWND dialog) {
    HWND tabs = GetDlgItem(dialog, IDC_TABS);
    RECT body = {};
    GetClientRect(tabs, &body);
    SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&body));
    MapWindowPoints(tabs, dialog, reinterpret_cast<POINT*>(&body), 2);
    RECT tab = rectOf(dialog, tabs);
    return {pixelAt(dialog, body.left + 2, body.bottom - 3),
            pixelAt(dialog, tab.left / 2, (tab.top + tab.bottom) / 2)};
}

// Beside a control's text, at its right end: the background it paints.
COLORREF besideText(HWND dialog, int id) {
    RECT r = rectOf(dialog, GetDlgItem(dialog, id));
    return pixelAt(dialog, r.right - 2, (r.top + r.bottom) / 2);
}

void expectPageColours(HWND dialog, const Colours& colours) {
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(hex(besideText(dialog, IDC_ROW_CHECK + 3 * row)), hex(colours.page))
            << "check box of row " << row + 1;
    RECT hint = rectOf(dialog, GetDlgItem(dialog, IDC_PAGE_HINT));
    EXPECT_EQ(hex(pixelAt(dialog, hint.right - 2, hint.bottom - 2)), hex(colours.page)) << "hint";
    // The picture reaches its control's edges: no light frame around its tile.
    RECT picture = rectOf(dialog, GetDlgItem(dialog, IDC_PAGE_PICTURE));
    for (POINT corner : {POINT{picture.left, picture.top},
                         POINT{picture.right - 1, picture.bottom - 1}}) {
        COLORREF colour = pixelAt(dialog, corner.x, corner.y);
        EXPECT_LT(GetRValue(colour) + GetGValue(colour) + GetBValue(colour), 3 * 160)
            << "picture at " << corner.x << "," << corner.y << ": " << hex(colour);
    }
    EXPECT_EQ(hex(besideText(dialog, IDC_ACCEPT)), hex(colours.dialog)) << "agreement box";
}

class PageBackgroundTest : public UiTest {};

TEST_F(PageBackgroundTest, ControlsOnThePageTakeThePagesColour) {
    startApp();
    GUI_ToolboxInstall* dialog = makeDialog();
    dialog->setInstallSelected(1, true);
    int result = runDriven([&] { return dialog->displayInstallDialog(); }, [&] {
        HWND shown = waitForDialog(InstallerCaption);
        if (!shown)
            return dismissAll();
        for (bool styled : {true, false}) {
            SCOPED_TRACE(styled ? "tab with its visual style" : "tab without a visual style");
            // A name no visual style has turns the tab's style off.
            if (!styled)
                SetWindowTheme(GetDlgItem(shown, IDC_TABS), L" ", L" ");
            clickTab(shown, IDC_TABS, DesignPage);
            repaint(shown);
            Colours colours = coloursOf(shown);
            // Under Wine's default style the page is white on a grey dialog.
            if (styled) {
                EXPECT_NE(hex(colours.page), hex(colours.dialog));
            } else {
                EXPECT_EQ(hex(colours.page), hex(GetSysColor(COLOR_BTNFACE)));
            }
            expectPageColours(shown, colours);

            clickTab(shown, IDC_TABS, OverviewPage);
            repaint(shown);
            EXPECT_EQ(hex(besideText(shown, IDC_OVERVIEW_TEXT)), hex(colours.page))
                << "overview text";
        }
        postClick(shown, IDCANCEL);
    });
    EXPECT_EQ(result, 1);
}

} // namespace
} // namespace QRX2
