// The smallest Win32 program that shows a dialog: what start-up costs before any work of ours.

#include <windows.h>

#ifdef QRX2_BENCH_COMMON_CONTROLS
#include <commctrl.h>
#endif

namespace {

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
#ifdef QRX2_BENCH_COMMON_CONTROLS
    // The second baseline: with the setup's manifest, the same common controls made ready.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
#endif
    DialogBoxParamA(instance, MAKEINTRESOURCEA(1), nullptr, dialogProc, 0);
    return 0;
}
