// The smallest Win32 program that shows a dialog: what start-up costs before any work of ours.

#include <windows.h>

#if defined(QRX2_BENCH_COMMON_CONTROLS) || defined(QRX2_BENCH_SETUP_TEMPLATE)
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
#if defined(QRX2_BENCH_COMMON_CONTROLS) || defined(QRX2_BENCH_SETUP_TEMPLATE)
    // With the setup's manifest, the same common controls made ready.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
#endif
#ifdef QRX2_BENCH_SETUP_TEMPLATE
    // The setup's own dialog template (113) with nothing done in it: what any program that
    // shows this dialog pays, the floor under the setup's start-up.
    DialogBoxParamA(instance, MAKEINTRESOURCEA(113), nullptr, dialogProc, 0);
#else
    DialogBoxParamA(instance, MAKEINTRESOURCEA(1), nullptr, dialogProc, 0);
#endif
    return 0;
}
