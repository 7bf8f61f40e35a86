#ifndef QRX2_THEMELIBRARY_H
#define QRX2_THEMELIBRARY_H

// The visual-style calls the dialogs make. uxtheme is not a KnownDLL, so it is not imported: it
// is loaded the first time one of these is needed, from the system folder only
// (SystemLibrary.h). Without it the dialogs paint in the plain system colours. Windows only.

#include <windows.h>
#include <uxtheme.h>

namespace QRX2 {

struct ThemeApi {
    decltype(&::GetWindowTheme) getWindowTheme;
    decltype(&::DrawThemeBackground) drawBackground;
    decltype(&::DrawThemeParentBackground) drawParentBackground;
};

// uxtheme from the system folder, or null when it cannot be loaded whole.
const ThemeApi* themes();

} // namespace QRX2

#endif
