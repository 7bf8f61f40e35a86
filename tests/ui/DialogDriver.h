#ifndef QRX2_TEST_DIALOGDRIVER_H
#define QRX2_TEST_DIALOGDRIVER_H

// Drives real dialogs from a second thread of the test process, as a user would: the test's
// own thread shows the dialog modally, the driver finds it by caption, clicks, types and reads,
// and ends it. Every wait has a generous bound and never decides a test by itself: a wait that
// runs out reports a failure and the dialog is dismissed so that the test can end.

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace QRX2 {
namespace test {

const int WaitBoundMs = 15000;

// Polls until the condition holds; false when the bound ran out.
inline bool waitUntil(const std::function<bool()>& condition) {
    for (int waited = 0; waited < WaitBoundMs; waited += 10) {
        if (condition())
            return true;
        Sleep(10);
    }
    return condition();
}

// The visible dialog of this process with that caption, other than `except`; null when none.
inline HWND findDialog(const char* caption, HWND except = nullptr) {
    HWND found = nullptr;
    while ((found = FindWindowExA(nullptr, found, "#32770", caption)) != nullptr) {
        DWORD process = 0;
        GetWindowThreadProcessId(found, &process);
        if (found != except && process == GetCurrentProcessId() && IsWindowVisible(found))
            return found;
    }
    return nullptr;
}

inline HWND waitForDialog(const char* caption, HWND except = nullptr) {
    HWND dialog = nullptr;
    waitUntil([&] { return (dialog = findDialog(caption, except)) != nullptr; });
    EXPECT_NE(dialog, nullptr) << "no dialog \"" << caption << "\"";
    return dialog;
}

inline std::string textOf(HWND window) {
    int length = GetWindowTextLengthA(window);
    std::string text(length + 1, '\0');
    GetWindowTextA(window, &text[0], length + 1);
    text.resize(length);
    return text;
}

inline std::string itemText(HWND dialog, int id) { return textOf(GetDlgItem(dialog, id)); }

inline bool isChecked(HWND dialog, int id) {
    return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

inline bool isShown(HWND dialog, int id) {
    return (GetWindowLongA(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

// A click that returns when the dialog has handled it; not for buttons that open a modal box.
inline void click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// A click handled later, for buttons that open a modal box or end the dialog.
inline void postClick(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Types text into an edit field the way the keyboard does: it replaces the whole content.
inline void type(HWND dialog, int id, const std::string& text) {
    HWND edit = GetDlgItem(dialog, id);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
}

// Clicks a tab with the mouse, so that the control itself reports the change.
inline void clickTab(HWND dialog, int tabsId, int index) {
    HWND tabs = GetDlgItem(dialog, tabsId);
    RECT r = {};
    SendMessageA(tabs, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
    LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageA(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(tabs, WM_LBUTTONUP, 0, at);
}

// Shows a dialog on this thread while `drive` works it from another; answers what `show`
// answered. A driver that could not end the dialog leaves it to be cancelled here.
template <class Show>
auto runDriven(Show show, const std::function<void()>& drive) -> decltype(show()) {
    std::thread driver(drive);
    auto result = show();
    driver.join();
    return result;
}

// Dismisses every dialog this process still shows (after a failed drive).
inline void dismissAll() {
    HWND found = nullptr;
    while ((found = FindWindowExA(nullptr, found, "#32770", nullptr)) != nullptr) {
        DWORD process = 0;
        GetWindowThreadProcessId(found, &process);
        if (process == GetCurrentProcessId())
            PostMessageA(found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
}

// --- screenshots ---------------------------------------------------------------------------

inline void appendChunk(std::string& png, const char* type, const std::string& data) {
    auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png += static_cast<char>((v >> shift) & 0xFF);
    };
    be32(static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    be32(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An RGB picture, rows top to bottom, as a PNG file.
inline bool writePng(const std::string& path, int width, int height,
                     const std::vector<uint8_t>& rgb) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(&rgb[static_cast<size_t>(y) * width * 3]),
                   static_cast<size_t>(width) * 3);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  9) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::string header;
    for (uint32_t v : {static_cast<uint32_t>(width), static_cast<uint32_t>(height)})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += static_cast<char>((v >> shift) & 0xFF);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    std::ofstream out(path, std::ios::binary);
    out << png;
    return static_cast<bool>(out);
}

// The folder for screenshots: QRX2_SCREENSHOTS, else "screenshots" beside the test program.
inline std::string screenshotFolder() {
    const char* configured = std::getenv("QRX2_SCREENSHOTS");
    std::string folder;
    if (configured && *configured) {
        folder = configured;
    } else {
        char module[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, module, MAX_PATH);
        folder = module;
        folder.erase(folder.rfind('\\') + 1);
        folder += "screenshots";
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\";
}

// Saves what the screen shows of the window as name.png, after it has painted itself.
inline void saveScreenshot(HWND window, const std::string& name) {
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    Sleep(500); // let the display server catch up with the painting
    RECT r = {};
    GetWindowRect(window, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
    GdiFlush();
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    const uint8_t* bgrx = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        rgb[i * 3] = bgrx[i * 4 + 2];
        rgb[i * 3 + 1] = bgrx[i * 4 + 1];
        rgb[i * 3 + 2] = bgrx[i * 4];
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    std::string path = screenshotFolder() + name + ".png";
    EXPECT_TRUE(writePng(path, width, height, rgb)) << path;
}

} // namespace test
} // namespace QRX2

#endif
