#include "TabPageBackground.h"

#include <commctrl.h>
#include <vssym32.h>

#include "ThemeLibrary.h"

namespace QRX2 {

namespace {

RECT inParent(HWND window, RECT r) {
    MapWindowPoints(window, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The tab's display area, in its parent's client coordinates: the page inside the pane's edge.
RECT bodyOf(HWND tabs) {
    RECT body = {};
    GetClientRect(tabs, &body);
    SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&body));
    return inParent(tabs, body);
}

// The pane as the tab control draws it, below its row of tabs, so that a pane with a gradient
// lines up with the tab's own painting.
RECT paneOf(HWND tabs) {
    RECT pane = {}, tab = {};
    GetClientRect(tabs, &pane);
    if (SendMessageA(tabs, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&tab)))
        pane.top = tab.bottom;
    return inParent(tabs, pane);
}

HTHEME themeOf(HWND tabs) {
    const ThemeApi* api = themes();
    return api ? api->getWindowTheme(tabs) : nullptr;
}

bool liesOnBody(HWND tabs, HWND control) {
    RECT r = {};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(tabs), reinterpret_cast<POINT*>(&r), 2);
    const POINT middle = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    const RECT body = bodyOf(tabs);
    return PtInRect(&body, middle) != FALSE;
}

// dc has its origin at the dialog's.
void paintPage(HWND tabs, HDC dc) {
    const RECT body = bodyOf(tabs);
    HTHEME theme = themeOf(tabs);
    if (theme) {
        const RECT pane = paneOf(tabs);
        themes()->drawBackground(theme, dc, TABP_PANE, 0, &pane, &body);
    } else {
        FillRect(dc, &body, GetSysColorBrush(COLOR_BTNFACE));
    }
}

} // namespace

HBRUSH pageBrushFor(HWND tabs, HWND control, HDC dc) {
    if (!tabs || !liesOnBody(tabs, control))
        return nullptr;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    if (themeOf(tabs)) {
        // Through the dialog's erasing, as a themed control of the page gets it by itself.
        themes()->drawParentBackground(control, dc, nullptr);
        SetBkMode(dc, TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

void eraseDialog(HWND dialog, HWND tabs, HDC dc) {
    // The brush the dialog manager would erase with.
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageA(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(dialog)));
    RECT area = {};
    GetClipBox(dc, &area);
    FillRect(dc, &area, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
    if (tabs)
        paintPage(tabs, dc);
}

} // namespace QRX2
