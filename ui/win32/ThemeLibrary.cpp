#include "ThemeLibrary.h"

#include "SystemLibrary.h"

namespace QRX2 {

namespace {

bool loadThemes(ThemeApi& api) {
    HMODULE module = loadSystemLibrary("uxtheme.dll");
    return module && bindExport(module, "GetWindowTheme", api.getWindowTheme) &&
           bindExport(module, "DrawThemeBackground", api.drawBackground) &&
           bindExport(module, "DrawThemeParentBackground", api.drawParentBackground);
}

} // namespace

const ThemeApi* themes() {
    // Initialised once, also when two threads ask at the same time.
    static ThemeApi api;
    static const bool loaded = loadThemes(api);
    return loaded ? &api : nullptr;
}

} // namespace QRX2
