#ifndef QRX2_DPIPICTURES_H
#define QRX2_DPIPICTURES_H

// Windows only. The setup's pictures at the size a screen needs. Each is drawn at build time
// for 100, 125, 150 and 200 % (SetupResources.h numbers the drawings); a control measured in
// dialog units has whatever size in pixels the dialog's font gives it, so the drawing nearest
// to that size is stretched to exactly that size. The picture then fills its control and is
// never enlarged from a much smaller drawing.

#include <windows.h>

namespace QRX2 {

// The dots per inch of the window's screen: its monitor's where Windows keeps a DPI per window
// (Windows 10 version 1607 and later), else the system's.
int windowDpi(HWND window);

// The resource number of picture `id`'s drawing whose size is nearest to width by height
// pixels (by ratio, both sides counted; of two equally near the larger); `id` itself when it
// has no drawing at all.
int nearestDrawing(HINSTANCE instance, int id, int width, int height);

// Picture `id` as a 24-bit bitmap of exactly width by height pixels, stretched from its
// nearest drawing; null when it cannot be had. The caller deletes it. A keyed picture (magenta
// for transparent, as the icons are) is stretched without blending neighbouring pixels, so
// that the transparent colour stays exact.
HBITMAP loadPicture(HINSTANCE instance, int id, int width, int height, bool keyed = false);

// The size of the window's client area.
SIZE clientSize(HWND window);

} // namespace QRX2

#endif
