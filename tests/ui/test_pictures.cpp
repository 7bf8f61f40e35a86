// The installer dialog's pictures at the DPI the system gives (the prefix's LogPixels): the
// banner spans the dialog, each page picture fills its box, the icons have the size of the
// screen's small icons, and all of them are fitted again when the dialog comes to a screen of
// another DPI. The suite runs at 96 and at 144 DPI.

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "DpiPictures.h"
#include "SetupResources.h"
#include "UiFixture.h"

namespace QRX2 {
namespace {

using namespace test;

const int DesignPage = 3;

// The dialog's DPI as the system gives it, read the way a program unaware of monitors reads it.
int systemDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// A box of the template, in pixels of the live dialog (position and size are mapped apart, as
// the dialog manager maps them).
RECT templateBox(HWND dialog, int x, int y, int width, int height) {
    RECT r = {x, y, width, height};
    MapDialogRect(dialog, &r);
    return {r.left, r.top, r.left + r.right, r.top + r.bottom};
}

RECT placeIn(HWND dialog, HWND control) {
    RECT r = {};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The banner is the template's picture control without an id.
HWND bannerOf(HWND dialog) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgCtrlID(child) != IDC_PAGE_PICTURE &&
            (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP)
            return child;
    return nullptr;
}

std::string sizeText(SIZE s) { return std::to_string(s.cx) + "x" + std::to_string(s.cy); }

// The size of the bitmap the picture control holds, as "WxH".
std::string bitmapSize(HWND picture) {
    auto bitmap = reinterpret_cast<HBITMAP>(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP info = {};
    if (!bitmap || !GetObjectA(bitmap, sizeof info, &info))
        return "none";
    return sizeText({info.bmWidth, info.bmHeight});
}

std::string controlSize(HWND control) { return sizeText(clientSize(control)); }

// 0xRRGGBB pixels, rows top to bottom.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

const uint32_t Unpainted = 0x00FF00; // a colour none of the pictures has

// What the control paints into a bitmap of its client size that starts out Unpainted.
Pixels painted(HWND control) {
    Pixels p;
    SIZE size = clientSize(control);
    p.width = size.cx;
    p.height = size.cy;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = p.width;
    info.bmiHeader.biHeight = -p.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!target) {
        DeleteDC(dc);
        return p;
    }
    HGDIOBJ old = SelectObject(dc, target);
    auto* xrgb = static_cast<uint32_t*>(bits);
    std::fill(xrgb, xrgb + static_cast<size_t>(p.width) * p.height, Unpainted);
    SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    GdiFlush();
    for (size_t i = 0; i < static_cast<size_t>(p.width) * p.height; ++i)
        p.rgb.push_back(xrgb[i] & 0xFFFFFF);
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    return p;
}

// A pixel of a drawing as the resources hold it.
uint32_t drawnPixel(int id, int x, int y) {
    HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id));
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    BITMAP info = {};
    GetObjectA(bitmap, sizeof info, &info);
    COLORREF c = GetPixel(dc, x < 0 ? info.bmWidth + x : x, y < 0 ? info.bmHeight + y : y);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// Within a little of each other in every channel: stretching blends neighbouring pixels.
bool alike(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        int one = (a >> shift) & 0xFF, other = (b >> shift) & 0xFF;
        if (std::abs(one - other) > 24)
            return false;
    }
    return true;
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", v);
    return text;
}

// The control shows its picture from edge to edge: nothing of it is left unpainted, and its
// four corners are the drawing's corners.
void expectPaintedWhole(HWND control, int id) {
    Pixels p = painted(control);
    ASSERT_GT(p.width, 0);
    int unpainted = 0;
    for (uint32_t v : p.rgb)
        unpainted += v == Unpainted;
    EXPECT_EQ(unpainted, 0);
    struct Corner {
        int x, y;
    } const corners[] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
    for (Corner c : corners) {
        uint32_t shown = p.at(c.x < 0 ? p.width - 1 : 0, c.y < 0 ? p.height - 1 : 0);
        uint32_t drawn = drawnPixel(id, c.x, c.y);
        EXPECT_TRUE(alike(shown, drawn))
            << "corner " << c.x << "," << c.y << ": " << hex(shown) << ", drawn " << hex(drawn);
    }
}

int iconSize(HWND dialog) {
    auto images = reinterpret_cast<HIMAGELIST>(
        SendMessageA(GetDlgItem(dialog, IDC_TABS), TCM_GETIMAGELIST, 0, 0));
    int width = 0, height = 0;
    ImageList_GetIconSize(images, &width, &height);
    EXPECT_EQ(width, height);
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageA(GetDlgItem(dialog, IDC_OVERVIEW),
                                                        LVM_GETIMAGELIST, LVSIL_SMALL, 0)),
              images);
    return width;
}

struct PagePicture {
    int page;
    int id;
};
const PagePicture PagePictures[] = {
    {1, IDB_PAGE_MAX32}, {2, IDB_PAGE_MAX64}, {3, IDB_PAGE_DESIGN}, {4, IDB_PAGE_KIT}};

class PicturesTest : public UiTest {
protected:
    int show(GUI_ToolboxInstall* dialog, const std::function<void(HWND)>& drive) {
        return runDriven([&] { return dialog->displayInstallDialog(); }, [&] {
            HWND shown = waitForDialog(InstallerCaption);
            if (shown) {
                drive(shown);
                postClick(shown, IDCANCEL);
            } else {
                dismissAll();
            }
        });
    }

    GUI_ToolboxInstall* makeFilledDialog() {
        startApp();
        GUI_ToolboxInstall* dialog = makeDialog();
        for (int target : {11, 13, 18}) {
            dialog->setInstallPath(target, ("C:\\Hosts\\T" + std::to_string(target)).c_str());
            dialog->setInstallSelected(target, true);
        }
        return dialog;
    }
};

// The drawing nearest to a size, by ratio: the 100 % one for the template's box at 96 DPI (and
// for anything smaller), the 150 % one for that box at 144 DPI under Wine's fonts, 200 % for
// anything larger; halfway between two drawings the larger is shrunk.
TEST(Pictures, NearestDrawingIsChosenBySize) {
    HINSTANCE module = GetModuleHandleA(nullptr);
    const int At125 = IDB_SCALE_STEP, At150 = 2 * IDB_SCALE_STEP, At200 = 3 * IDB_SCALE_STEP;
    struct Case {
        int id, width, height, expected;
    } cases[] = {
        {IDB_BANNER, 752, 49, IDB_BANNER},
        {IDB_BANNER, 400, 20, IDB_BANNER},
        {IDB_BANNER, 846, 55, IDB_BANNER + At125},
        {IDB_BANNER, 1127, 71, IDB_BANNER + At150},
        {IDB_BANNER, 1504, 98, IDB_BANNER + At200},
        {IDB_BANNER, 3000, 200, IDB_BANNER + At200},
        {IDB_PAGE_DESIGN, 65, 63, IDB_PAGE_DESIGN},
        {IDB_PAGE_DESIGN, 97, 93, IDB_PAGE_DESIGN + At150},
        {IDB_PAGE_KIT, 80, 80, IDB_PAGE_KIT + At125},
        {IDB_HOST_ICON, 20, 20, IDB_HOST_ICON + At125},
        {IDB_KIT_ICON, 28, 28, IDB_KIT_ICON + At200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearestDrawing(module, c.id, c.width, c.height), c.expected)
            << c.id << " at " << c.width << "x" << c.height;
    // A picture that has no drawing answers its own number, and loads as nothing.
    EXPECT_EQ(nearestDrawing(module, 4242, 10, 10), 4242);
    EXPECT_EQ(loadPicture(module, 4242, 10, 10), nullptr);
}

TEST_F(PicturesTest, FillTheirControlsAtTheScreensDpi) {
    GUI_ToolboxInstall* dialog = makeFilledDialog();
    const int dpi = systemDpi();
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    show(dialog, [&](HWND shown) {
        RECT client = {};
        GetClientRect(shown, &client);
        HWND banner = bannerOf(shown);
        ASSERT_NE(banner, nullptr);
        RECT place = placeIn(shown, banner);
        EXPECT_EQ(place.left, 0);
        EXPECT_EQ(place.top, 0);
        EXPECT_LE(std::abs(place.right - client.right), 1) << "dialog " << client.right;
        RECT box = templateBox(shown, 0, 0, 501, 30);
        EXPECT_EQ(place.bottom, box.bottom);
        EXPECT_EQ(bitmapSize(banner), controlSize(banner));
        expectPaintedWhole(banner, IDB_BANNER);

        EXPECT_EQ(iconSize(shown), MulDiv(16, dpi, 96));

        HWND picture = GetDlgItem(shown, IDC_PAGE_PICTURE);
        for (const PagePicture& p : PagePictures) {
            SCOPED_TRACE("page " + std::to_string(p.page));
            clickTab(shown, IDC_TABS, p.page);
            RECT want = templateBox(shown, 12, 55, 43, 39);
            RECT got = placeIn(shown, picture);
            EXPECT_EQ(got.left, want.left);
            EXPECT_EQ(got.top, want.top);
            EXPECT_EQ(got.right, want.right);
            EXPECT_EQ(got.bottom, want.bottom);
            EXPECT_EQ(bitmapSize(picture), controlSize(picture));
            expectPaintedWhole(picture, p.id);
        }
        clickTab(shown, IDC_TABS, DesignPage);
        saveScreenshot(shown, "installer-dpi-" + std::to_string(dpi));
    });
}

// Windows scales the dialog and its controls when it comes to a screen of another DPI (Wine
// never moves a window to one, so the test scales the pictures' controls as Windows would and
// then sends the message Windows sends); every picture is then fitted to its control's new
// size, the page pictures not shown included, and the icons are drawn for the new DPI.
TEST_F(PicturesTest, FittedAgainOnAScreenOfAnotherDpi) {
    GUI_ToolboxInstall* dialog = makeFilledDialog();
    const int dpi = systemDpi(), moved = dpi + 48;
    SCOPED_TRACE(std::to_string(dpi) + " to " + std::to_string(moved) + " DPI");
    show(dialog, [&](HWND shown) {
        clickTab(shown, IDC_TABS, 1);
        HWND banner = bannerOf(shown);
        HWND picture = GetDlgItem(shown, IDC_PAGE_PICTURE);
        ASSERT_NE(banner, nullptr);
        for (HWND control : {banner, picture}) {
            RECT r = placeIn(shown, control);
            SetWindowPos(control, nullptr, MulDiv(r.left, moved, dpi), MulDiv(r.top, moved, dpi),
                         MulDiv(r.right - r.left, moved, dpi), MulDiv(r.bottom - r.top, moved, dpi),
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        RECT window = {};
        GetWindowRect(shown, &window);
        SendMessageA(shown, WM_DPICHANGED, MAKEWPARAM(moved, moved),
                     reinterpret_cast<LPARAM>(&window));

        const std::string bannerSize = controlSize(banner);
        EXPECT_TRUE(waitUntil([&] { return bitmapSize(banner) == bannerSize; }))
            << bitmapSize(banner) << " in " << bannerSize;
        expectPaintedWhole(banner, IDB_BANNER);
        EXPECT_EQ(iconSize(shown), MulDiv(16, moved, 96));
        for (const PagePicture& p : PagePictures) {
            SCOPED_TRACE("page " + std::to_string(p.page));
            clickTab(shown, IDC_TABS, p.page);
            EXPECT_EQ(bitmapSize(picture), controlSize(picture));
            expectPaintedWhole(picture, p.id);
        }
    });
}

} // namespace
} // namespace QRX2
