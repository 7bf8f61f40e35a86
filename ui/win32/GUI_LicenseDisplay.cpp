/*
 * Shows the licence text in a dialog: displayLicense opens it, windowProc has showText fill the
 * field at WM_INITDIALOG, and IDCANCEL ends it.
 */
#include "GUI_LicenseDisplayImp.h"

#include <cstring>
#include <memory>
#include <new>

#include "SetupResources.h"

namespace QRX2 {

GUI_LicenseDisplayImp::GUI_LicenseDisplayImp(Core* core) : WindowImp(core) {}

void* GUI_LicenseDisplayImp::getInterface(InterfaceID id) {
    // The cast picks the right base: with two base classes, a plain this could give the address of
    // the WindowImp part.
    return id == interface_GUI_LicenseDisplay ? static_cast<GUI_LicenseDisplay*>(this) : nullptr;
}

TResult GUI_LicenseDisplayImp::displayLicense() {
    displayDialogBox(IDD_LICENSE);
    return Success;
}

intptr_t GUI_LicenseDisplayImp::windowProc(unsigned message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case WM_INITDIALOG:
        showText();
        return TRUE;
    case WM_COMMAND:
        // Esc arrives here too, as IDCANCEL with a zero code, which equals BN_CLICKED.
        if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDCANCEL)
            EndDialog(getWindowHandle(), IDCANCEL);
        return FALSE;
    }
    return FALSE;
}

// The resource carries no terminating zero. Without the resource or the memory the field
// stays empty.
void GUI_LicenseDisplayImp::showText() {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_LICENSE_TEXT), "TXT");
    if (!found)
        return;
    DWORD size = SizeofResource(nullptr, found);
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return;
    std::unique_ptr<char[]> text(new (std::nothrow) char[size + 1]);
    if (!text)
        return;
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    // The control keeps its own copy, so the buffer can go on return.
    SetDlgItemTextA(getWindowHandle(), IDC_LICENSE_TEXT, text.get());
}

} // namespace QRX2
