/*
 * Turns the engine's install events into a bar position and keeps the window responsive meanwhile,
 * all on one thread. open() makes the window, setTotalBytes() sets the scale, and fileWritten()
 * moves the bar along it, handling waiting messages from time to time. Cancel travels the other
 * way: the pump dispatches the press to windowProc(), cancel() sets a flag, and the engine learns
 * of it at its next stopRequested().
 */
#include "InstallProgressDialog.h"

#include <commctrl.h>

#include "SetupResources.h"

namespace QRX2 {

InstallProgressDialog::InstallProgressDialog(Core* core, InstallListener* next)
    : WindowImp(core), next(next) {}

TResult InstallProgressDialog::exit() {
    // Detaches the object and clears windowOpen first, so the base exit() finds no window left to
    // close before it deletes the object.
    destroyDialog();
    return WindowImp::exit();
}

bool InstallProgressDialog::open() {
    // The progress class must be registered before the template is used, or a dialog with such a
    // control is not created.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    if (!createDialog(IDD_INSTALL_PROGRESS))
        return false;
    HWND window = getWindowHandle();
    SendDlgItemMessageA(window, IDC_INSTALL_PROGRESS, PBM_SETRANGE32, 0, BarRange);
    ShowWindow(window, SW_SHOW);
    pumpMessages();
    return true;
}

void InstallProgressDialog::setStatus(const char* text) {
    // Once cancelled, the line says so until the window goes.
    if (!cancelled)
        SetDlgItemTextA(getWindowHandle(), IDC_INSTALL_STATUS, text);
    pumpMessages();
}

void InstallProgressDialog::setTotalBytes(unsigned long long bytes) {
    total = bytes;
    written = 0;
    showPosition();
}

void InstallProgressDialog::previousRemoved(int files) {
    if (next)
        next->previousRemoved(files);
    pumpMessages();
}

void InstallProgressDialog::previousLeft(const char* path, unsigned long error) {
    if (next)
        next->previousLeft(path, error);
}

void InstallProgressDialog::fileWritten(const char* path, unsigned long long size) {
    if (next)
        next->fileWritten(path, size);
    written += size;
    showPosition();
}

void InstallProgressDialog::fileFailed(const char* path, unsigned long error) {
    if (next)
        next->fileFailed(path, error);
    pumpMessages();
}

void InstallProgressDialog::journalNote(const char* text) {
    if (next)
        next->journalNote(text);
}

bool InstallProgressDialog::stopRequested() {
    // A press waiting in the queue counts at once, not only at the next repaint: a small
    // payload may be written before that.
    if (!cancelled && GetQueueStatus(QS_INPUT | QS_POSTMESSAGE) != 0)
        pumpMessages();
    return cancelled;
}

void InstallProgressDialog::setFinished() {
    // Set before the pump, so a Cancel press still in the queue is dispatched but ignored by
    // cancel().
    finished = true;
    EnableWindow(GetDlgItem(getWindowHandle(), IDCANCEL), FALSE);
    pumpMessages();
}

void InstallProgressDialog::cancel() {
    if (cancelled || finished)
        return;
    cancelled = true;
    HWND window = getWindowHandle();
    EnableWindow(GetDlgItem(window, IDCANCEL), FALSE);
    SetDlgItemTextA(window, IDC_INSTALL_STATUS, "Cancelling...");
}

// Does not fall back to WindowImp::windowProc(), whose WM_CLOSE would destroy the window in
// mid-run. FALSE leaves a message to the dialog manager.
intptr_t InstallProgressDialog::windowProc(unsigned message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_SYSCOMMAND:
        // The close box and Alt+F4 mean Cancel; the window goes when the run is over.
        if ((wParam & 0xFFF0) != SC_CLOSE)
            return FALSE;
        cancel();
        return TRUE;
    case WM_CLOSE:
        cancel();
        return TRUE;
    case WM_COMMAND:
        // The button and the Esc key.
        if (LOWORD(wParam) != IDCANCEL)
            return FALSE;
        cancel();
        return TRUE;
    default:
        return FALSE;
    }
}

// Multiplies before dividing to keep the thousandths: 1000 of 3000 bytes give 1000 * 1000 / 3000 =
// 333. A total of 0 shows 0, and more bytes than announced stay at 1000. shownPosition starts at
// -1, so the first call sends a position even if it is 0.
void InstallProgressDialog::showPosition() {
    int position = 0;
    if (total > 0)
        position = written >= total ? BarRange : static_cast<int>(written * BarRange / total);
    if (position != shownPosition) {
        SendDlgItemMessageA(getWindowHandle(), IDC_INSTALL_PROGRESS, PBM_SETPOS, position, 0);
        shownPosition = position;
    }
    pumpMessagesNowAndThen();
}

void InstallProgressDialog::pumpMessagesNowAndThen() {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x20 it is
    // 48, enough for a PumpInterval of 40.
    if (GetTickCount() - lastPump >= PumpInterval)
        pumpMessages();
}

void InstallProgressDialog::pumpMessages() {
    lastPump = GetTickCount();
    HWND window = getWindowHandle();
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The quit request belongs to the loop that runs after the installation.
        if (message.message == WM_QUIT) {
            // Peeking on after the repost would fetch the same quit again without end, so the pump
            // returns here.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (window && IsDialogMessageA(window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

} // namespace QRX2
