/*
 * Finds the drawing of a picture that best suits a wanted pixel size and stretches it to exactly
 * that size. loadPicture gets the resource number from nearestDrawing, which reads just the bitmap
 * headers through drawnSize and ranks them with distance, so a single drawing is loaded in full.
 * windowDpi and clientSize measure windows for callers. The one thing kept between calls is the
 * function pointer that windowDpi looks up.
 */
#include "DpiPictures.h"

#include <cmath>
#include <cstdlib>

#include "SetupResources.h"
#include "SystemLibrary.h"

namespace QRX2 {

namespace {

const WORD BitmapResource = 2; // RT_BITMAP

// The drawing's size in pixels from its header, without making a bitmap of it.
bool drawnSize(HINSTANCE instance, int id, SIZE& size) {
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(BitmapResource));
    if (!found || SizeofResource(instance, found) < sizeof(BITMAPINFOHEADER))
        return false;
    HGLOBAL loaded = LoadResource(instance, found);
    const auto* header =
        static_cast<const BITMAPINFOHEADER*>(loaded ? LockResource(loaded) : nullptr);
    // Zero sides are refused because distance takes logarithms of the ratios. A negative height
    // marks a top-down bitmap and is valid; its sign is dropped below.
    if (!header || header->biSize < sizeof(BITMAPINFOHEADER) || header->biWidth <= 0 ||
        header->biHeight == 0)
        return false;
    size.cx = header->biWidth;
    size.cy = std::labs(header->biHeight);
    return true;
}

// How far a drawing is from the size wanted: a drawing twice as large is as far as one half
// as large.
double distance(SIZE drawn, int width, int height) {
    return std::fabs(std::log(static_cast<double>(drawn.cx) / width)) +
           std::fabs(std::log(static_cast<double>(drawn.cy) / height));
}

HBITMAP emptyBitmap(int width, int height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    // 24 bits: common controls 6 take a 32-bit picture for one with an alpha channel.
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

} // namespace

int windowDpi(HWND window) {
    typedef UINT(WINAPI * DpiForWindow)(HWND);
    // Looked up on the first call; a null result is kept too, and later calls then use the device
    // context.
    static DpiForWindow dpiForWindow = [] {
        DpiForWindow function = nullptr;
        HMODULE user = GetModuleHandleA("user32.dll");
        return user && bindExport(user, "GetDpiForWindow", function) ? function : nullptr;
    }();
    if (dpiForWindow) {
        UINT dpi = dpiForWindow(window);
        if (dpi > 0)
            return static_cast<int>(dpi);
    }
    HDC dc = GetDC(window);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc)
        ReleaseDC(window, dc);
    return dpi > 0 ? dpi : 96;
}

int nearestDrawing(HINSTANCE instance, int id, int width, int height) {
    if (width <= 0 || height <= 0)
        return id;
    int nearest = id;
    double best = 0;
    bool found = false;
    // Largest first, so that of two drawings equally near the larger one is shrunk.
    for (int scale = IDB_SCALE_COUNT - 1; scale >= 0; --scale) {
        int drawing = id + scale * IDB_SCALE_STEP;
        SIZE size = {};
        if (!drawnSize(instance, drawing, size))
            continue;
        double d = distance(size, width, height);
        // Wanted 28 by 28, a 32-pixel square scores 2 * ln(32/28) = 0.27 and a 24-pixel one 2 *
        // ln(28/24) = 0.31, so 32 stays.
        if (!found || d < best) {
            nearest = drawing;
            best = d;
            found = true;
        }
    }
    return nearest;
}

HBITMAP loadPicture(HINSTANCE instance, int id, int width, int height, bool keyed) {
    if (width <= 0 || height <= 0)
        return nullptr;
    int drawing = nearestDrawing(instance, id, width, height);
    // LR_CREATEDIBSECTION keeps the resource's own colour depth, which the test of bmBitsPixel
    // below relies on.
    HBITMAP source = static_cast<HBITMAP>(LoadImageA(instance, MAKEINTRESOURCEA(drawing),
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!source)
        return nullptr;
    BITMAP drawn = {};
    GetObjectA(source, sizeof drawn, &drawn);
    // A drawing of the right size but another depth still goes through the stretch, which converts
    // it to 24 bits.
    if (drawn.bmWidth == width && drawn.bmHeight == height && drawn.bmBitsPixel == 24)
        return source;

    HBITMAP fitted = emptyBitmap(width, height);
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    if (fitted && from && to) {
        HGDIOBJ oldFrom = SelectObject(from, source);
        HGDIOBJ oldTo = SelectObject(to, fitted);
        SetStretchBltMode(to, keyed ? COLORONCOLOR : HALFTONE);
        // Windows asks for the brush origin to be set again after HALFTONE, or the brush pattern
        // may be misaligned.
        SetBrushOrgEx(to, 0, 0, nullptr);
        StretchBlt(to, 0, 0, width, height, from, 0, 0, drawn.bmWidth, drawn.bmHeight, SRCCOPY);
        // Both bitmaps must leave their contexts first: a selected bitmap cannot be deleted, nor
        // selected into another context by the caller.
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
    } else if (fitted) {
        DeleteObject(fitted);
        fitted = nullptr;
    }
    if (from)
        DeleteDC(from);
    if (to)
        DeleteDC(to);
    DeleteObject(source);
    return fitted;
}

SIZE clientSize(HWND window) {
    RECT r = {};
    // If this fails the size stays 0 by 0, for which loadPicture returns null.
    GetClientRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

} // namespace QRX2
