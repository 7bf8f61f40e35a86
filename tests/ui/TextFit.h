#ifndef QRX2_TEST_TEXTFIT_H
#define QRX2_TEST_TEXTFIT_H

// Whether every text of a live window shows whole: each visible control's text is measured with
// GetTextExtentPoint32 in the control's own font (the dialog's, as the dialog manager gave it)
// and compared with the room the control leaves it at the display's DPI. Edit fields are left
// out: their text scrolls.

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace QRX2 {
namespace test {

// Room a control keeps between its edge and its text, in dialog units: a push button's edge and
// focus rectangle on each side; the space between a check box's box and its text.
const int ButtonTextMarginDu = 3;
const int CheckTextGapDu = 3;
// The list view draws a cell's text (and the header its title) a few pixels in from the
// column's edges.
const int ListCellPaddingPx = 6;

inline int dialogUnitsToPixels(HWND dialog, int du) {
    RECT r = {0, 0, du, 0};
    MapDialogRect(dialog, &r);
    return r.right;
}

inline std::string lowerClass(HWND control) {
    char name[64] = {};
    GetClassNameA(control, name, sizeof name);
    std::string s = name;
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Version 6 of the common controls may report a versioned name ("6.0...!button").
    size_t bang = s.rfind('!');
    return bang == std::string::npos ? s : s.substr(bang + 1);
}

// Measures texts in one control's font.
class TextMeasure {
public:
    explicit TextMeasure(HWND control)
        : window(control), dc(GetDC(control)),
          old(SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)))) {}
    ~TextMeasure() {
        SelectObject(dc, old);
        ReleaseDC(window, dc);
    }
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    SIZE extent(const std::string& text) const {
        SIZE size = {};
        GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return size;
    }
    int lineHeight() const {
        TEXTMETRICA metrics = {};
        GetTextMetricsA(dc, &metrics);
        return metrics.tmHeight;
    }
    // The lines a static control breaks the text into at that width, as it draws them: words
    // go whole onto the next line, a word wider than the line is cut.
    std::vector<std::string> wrap(const std::string& text, int width) const {
        std::vector<std::string> lines;
        std::string line, word;
        auto place = [&] {
            if (word.empty())
                return;
            std::string longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && extent(longer).cx > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
            word.clear();
        };
        for (char c : text) {
            if (c == ' ') {
                place();
            } else if (c == '\n') {
                place();
                lines.push_back(line);
                line.clear();
            } else if (c != '\r') {
                word += c;
            }
        }
        place();
        lines.push_back(line);
        return lines;
    }

private:
    HWND window;
    HDC dc;
    HGDIOBJ old;
};

inline std::string controlName(HWND control) {
    char text[128] = {};
    GetWindowTextA(control, text, sizeof text);
    return lowerClass(control) + " " + std::to_string(GetDlgCtrlID(control)) + " \"" + text + "\"";
}

inline std::string windowText(HWND control) {
    std::string text(GetWindowTextLengthA(control), '\0');
    GetWindowTextA(control, &text[0], static_cast<int>(text.size()) + 1);
    return text;
}

inline std::string overflow(const std::string& what, int need, int room) {
    return what + ": needs " + std::to_string(need) + " px, has " + std::to_string(room);
}

inline void checkButton(HWND dialog, HWND control, std::vector<std::string>& faults) {
    const std::string text = windowText(control);
    if (text.empty())
        return;
    RECT client = {};
    GetClientRect(control, &client);
    TextMeasure measure(control);
    SIZE size = measure.extent(text);
    DWORD type = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)) & BS_TYPEMASK;
    int need = size.cx;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
        type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE)
        need += GetSystemMetrics(SM_CXMENUCHECK) + dialogUnitsToPixels(dialog, CheckTextGapDu);
    else
        need += 2 * dialogUnitsToPixels(dialog, ButtonTextMarginDu);
    if (need > client.right)
        faults.push_back(overflow(controlName(control), need, client.right) );
    if (size.cy > client.bottom)
        faults.push_back(overflow(controlName(control) + " (height)", size.cy, client.bottom));
}

inline void checkStatic(HWND control, std::vector<std::string>& faults) {
    DWORD style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
    DWORD type = style & SS_TYPEMASK;
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT)
        return;
    const std::string text = windowText(control);
    if (text.empty())
        return;
    RECT client = {};
    GetClientRect(control, &client);
    TextMeasure measure(control);
    // A text on one line needs its whole width there.
    if (client.bottom < 2 * measure.lineHeight() && text.find('\n') == std::string::npos) {
        SIZE size = measure.extent(text);
        if (size.cx > client.right)
            faults.push_back(overflow(controlName(control), size.cx, client.right));
        if (size.cy > client.bottom)
            faults.push_back(overflow(controlName(control) + " (height)", size.cy, client.bottom));
        return;
    }
    std::vector<std::string> lines = measure.wrap(text, client.right);
    int widest = 0;
    for (const std::string& line : lines)
        widest = std::max(widest, static_cast<int>(measure.extent(line).cx));
    int height = static_cast<int>(lines.size()) * measure.lineHeight();
    if (widest > client.right)
        faults.push_back(overflow(controlName(control), widest, client.right));
    if (height > client.bottom)
        faults.push_back(overflow(controlName(control) + " (" + std::to_string(lines.size()) +
                                      " lines)",
                                  height, client.bottom));
}

// Every cell against its column, every title against its header item.
inline void checkListView(HWND list, std::vector<std::string>& faults) {
    TextMeasure measure(list);
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    int columns = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int column = 0; column < columns; ++column) {
        char title[260] = {};
        LVCOLUMNA info = {};
        info.mask = LVCF_TEXT | LVCF_WIDTH;
        info.pszText = title;
        info.cchTextMax = sizeof title;
        SendMessageA(list, LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&info));
        int need = measure.extent(title).cx + ListCellPaddingPx;
        if (need > info.cx)
            faults.push_back(overflow(std::string("column \"") + title + "\"", need, info.cx));
        for (int row = 0; row < rows; ++row) {
            char cell[260] = {};
            LVITEMA item = {};
            item.iSubItem = column;
            item.pszText = cell;
            item.cchTextMax = sizeof cell;
            SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
            RECT label = {LVIR_LABEL, column, 0, 0};
            SendMessageA(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&label));
            int cellNeed = measure.extent(cell).cx + ListCellPaddingPx;
            if (*cell && cellNeed > label.right - label.left)
                faults.push_back(overflow(std::string("cell \"") + cell + "\"", cellNeed,
                                          label.right - label.left));
        }
    }
}

// The tabs size themselves to their texts; they must all fit in one row.
inline void checkTabs(HWND tabs, std::vector<std::string>& faults) {
    int count = static_cast<int>(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
    if (count == 0)
        return;
    int rowCount = static_cast<int>(SendMessageA(tabs, TCM_GETROWCOUNT, 0, 0));
    if (rowCount != 1)
        faults.push_back("tabs: " + std::to_string(rowCount) + " rows");
    RECT client = {}, last = {};
    GetClientRect(tabs, &client);
    SendMessageA(tabs, TCM_GETITEMRECT, count - 1, reinterpret_cast<LPARAM>(&last));
    if (last.right > client.right)
        faults.push_back(overflow("tabs", last.right, client.right));
}

// Every visible control of the window whose text does not show whole, with what it needs.
inline std::vector<std::string> textsThatDoNotFit(HWND window) {
    std::vector<std::string> faults;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        std::string kind = lowerClass(child);
        if (kind == "button")
            checkButton(window, child, faults);
        else if (kind == "static")
            checkStatic(child, faults);
        else if (kind == "syslistview32")
            checkListView(child, faults);
        else if (kind == "systabcontrol32")
            checkTabs(child, faults);
    }
    return faults;
}

} // namespace test
} // namespace QRX2

#endif
