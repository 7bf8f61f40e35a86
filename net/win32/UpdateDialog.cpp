/*
 * Runs the update check as a dialog that fetches a version descriptor, then the payload, then a
 * signature, one request at a time. The downloader reports through a callback, which turns each
 * event into a window message; the handlers read the current phase to know which file the message
 * is about. A timer counts ticks that end the check and close the dialog after success. The caller
 * runs checkForUpdate first and asks isUpdateReady afterwards, which answers true only for a
 * verified payload that was not cancelled.
 */
#include "UpdateDialog.h"

#include <commctrl.h>

#include <string>

#include "QRX2_BinaryStream.h"
#include "QRX2_DownloadItem.h"
#include "QRX2_SystemApp.h"
#include "SetupResources.h"
#include "UpdateSignature.h"
#include "UpdateVersion.h"

namespace QRX2 {

namespace {

const UINT_PTR TickTimer = 1;
const UINT TickMs = 500;
// Ticks the check may take before it gives up (30 s), and the ticks a phase stays open at its
// end so that the user can read what happened.
const int CheckTicks = 60;
// The timer tests the count before raising it, so a count starting at 0 reaches this limit on the
// sixth tick, 3 s after the start.
const int ClosingTicks = 5;
const int PayloadRange = 1000;
// The most each file may bring. The files land in the elevated setup's folder before the
// signature is checked, so a server must not be able to fill the disk through them.
const int DescriptorLimit = 4096;
const int SignatureLimit = 4096;
const int PayloadLimit = 256 * 1024 * 1024;

// Each path begins with a slash because setUpdateServer strips the trailing ones from the address;
// the two join with exactly one.
const char* const DescriptorFile = "/ostrel2011/toolboxupdate.txt";
const char* const PayloadFile = "/ostrel2011/toolboxupdate.dat";
const char* const SignatureFile = "/ostrel2011/toolboxupdate.sig";

const char* const CheckingText = "Checking for available updates...";
const char* const DownloadingText = "Downloading update...";
const char* const FailedText = "Download failed...";

// Answers null for a missing core, a missing application or an empty path, so init has a single
// case to refuse.
const char* tempPath() {
    Core* core = Core::getCorePointer();
    SystemApp* app = core ? static_cast<SystemApp*>(safeElementCast(
                                static_cast<Element*>(core->getSharedPointer(id_SystemApp)),
                                id_SystemApp))
                          : nullptr;
    const char* path = app ? app->getTempPath() : nullptr;
    return path && *path ? path : nullptr;
}

// Clearing the pointer makes a second release of the same member do nothing.
void release(String*& text) {
    if (text) {
        text->remReference();
        text = nullptr;
    }
}

} // namespace

UpdateDialog::UpdateDialog(Core* core)
    : WindowImp(core), publicKey(updatePublicKey), publicKeySize(updatePublicKeySize) {}

// The names are appended as they are, so the temp path has to end with its separator. A failure
// part way leaves the strings made so far in their members, where exit releases them.
TResult UpdateDialog::init() {
    Core* core = Core::getCorePointer();
    const char* folder = tempPath();
    if (!core || !folder)
        return Failed;
    const char* names[] = {"update.txt", "update.dat", "update.sig"};
    String** paths[] = {&descriptorPath, &payloadPath, &signaturePath};
    for (int i = 0; i < 3; ++i)
        if (setString(core, *paths[i], folder) != Success ||
            appendString(core, *paths[i], names[i]) != Success)
            return Failed;
    return Success;
}

TResult UpdateDialog::exit() {
    release(server);
    release(descriptorPath);
    release(payloadPath);
    release(signaturePath);
    return WindowImp::exit();
}

// Strips every trailing slash. An address that is null, empty or made of slashes alone is passed
// on as null.
void UpdateDialog::setUpdateServer(const char* address) {
    std::string text = address ? address : "";
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    setString(Core::getCorePointer(), server, text.empty() ? nullptr : text.c_str());
}

// Only the pointer is kept, so the key bytes must stay valid until onComplete has checked the
// signature.
void UpdateDialog::setPublicKey(const unsigned char* key, unsigned size) {
    publicKey = key;
    publicKeySize = size;
}

// The version is copied, so the caller's array need only last for this call. The return value is 0
// whatever happened; the outcome comes from isUpdateReady.
int UpdateDialog::checkForUpdate(FileDownloader* worker, const int running[4]) {
    downloader = worker;
    for (int i = 0; i < 4; ++i)
        version[i] = running[i];
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    displayDialogBox(IDD_UPDATE);
    // Nothing the worker still finds may reach a dialog that has closed.
    if (downloader)
        downloader->cancel();
    return 0;
}

// The tick test matches the one by which onTimer closes the dialog after verification, so a
// verified payload counts only once that closing time is reached.
bool UpdateDialog::isUpdateReady() {
    return !cancelled && payloadDownloaded && tickCount >= tickLimit;
}

const char* UpdateDialog::getUpdateFilePath() { return getString(payloadPath); }

// Answers 0 when a version was parsed into out. The 1 set at the start stands for every earlier
// failure: no stream, no path, a file that does not open, or an empty read.
int UpdateDialog::readVersion(const char* path, int out[4]) {
    Core* core = Core::getCorePointer();
    BinaryStream* file = core ? core->createAs<BinaryStream>(id_BinaryStream) : nullptr;
    Stream* stream = getElementInterface<Stream>(file, interface_Stream);
    int answer = 1;
    if (stream && path && file->setFileName(path) == Success &&
        stream->setOpenMode(som_Read) == Success && stream->open() == Success) {
        char text[VersionTextLimit + 1];
        // The text is not terminated, so parseVersion is given the byte count. Anything beyond the
        // limit is left unread.
        int got = stream->read(text, static_cast<int>(VersionTextLimit));
        stream->close();
        if (got > 0)
            answer = parseVersion(text, static_cast<size_t>(got), out);
    }
    if (file)
        core->destroyAs(file);
    return answer;
}

// The array is uninitialised until parsing succeeds, so the comparison must stay behind the test
// for 0. The QRX2 qualifier is needed because this member hides the free function of the same
// name.
bool UpdateDialog::isNewerVersion(const char* path) {
    int announced[4];
    return readVersion(path, announced) == 0 && QRX2::isNewerVersion(announced, version);
}

// --- the dialog procedure ------------------------------------------------------------------------

intptr_t UpdateDialog::windowProc(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_INITDIALOG:
        onInit();
        return TRUE;
    case WM_TIMER:
        onTimer();
        return TRUE;
    case WM_COMMAND:
        // The button, the Esc key and the close box all arrive as IDCANCEL.
        if (LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == 0) {
            // The answer follows the button, even when the update was verified a moment ago.
            cancelled = true;
            if (downloader)
                downloader->cancel();
            EndDialog(getWindowHandle(), IDCANCEL);
        }
        return FALSE;
    // These three messages come from onDownloadEvent, so the phase changes run on the thread that
    // owns the window.
    case udm_DownloadFailed:
        onFailed();
        return TRUE;
    case udm_DownloadComplete:
        onComplete();
        return TRUE;
    case udm_DownloadProgress:
        onProgress(wParam, lParam);
        return TRUE;
    default:
        return FALSE;
    }
}

void UpdateDialog::onInit() {
    // The phase is set before the request goes out, so that an early answer finds the dialog in
    // the checking state.
    enterChecking();
    SetTimer(getWindowHandle(), TickTimer, TickMs, nullptr);
    // Without a request item the time-out ends the check; a downloader that refuses ends it now.
    if (request(DescriptorFile, descriptorPath, DescriptorLimit) == rq_Refused)
        EndDialog(getWindowHandle(), 0);
}

// While checking, the limit closes the dialog whether the check timed out or windDown shortened
// it. In later phases the count keeps rising but closes nothing until the payload is verified, so
// a slow download is not cut off.
void UpdateDialog::onTimer() {
    if (phase == up_Checking) {
        if (tickCount < tickLimit) {
            SendDlgItemMessageA(getWindowHandle(), IDC_UPDATE_PROGRESS, PBM_STEPIT, 0, 0);
        } else {
            if (downloader)
                downloader->cancel();
            EndDialog(getWindowHandle(), 0);
        }
    } else if (tickCount >= tickLimit && payloadDownloaded) {
        EndDialog(getWindowHandle(), 0);
    }
    ++tickCount;
}

// A failed check ends quietly, as if there were no update. A failure after an update was announced
// is shown to the user, and repeated reports of it are ignored.
void UpdateDialog::onFailed() {
    if (phase == up_Checking)
        windDown();
    else if (phase != up_Failed)
        enterFailed();
}

void UpdateDialog::onComplete() {
    switch (phase) {
    case up_Checking:
        // A repeated report reads the same descriptor again and decides the same way.
        if (isNewerVersion(getString(descriptorPath)))
            enterDownloading();
        else
            windDown();
        break;
    case up_Downloading:
        enterVerifying();
        break;
    case up_Verifying:
        // The signature was already accepted; a repeated report must not start the check again.
        if (payloadDownloaded)
            break;
        if (downloader)
            downloader->setBusy(false);
        // Only a payload signed by the publisher together with its descriptor may run.
        if (verifyUpdateSignature(getString(descriptorPath), getString(payloadPath),
                                  getString(signaturePath), publicKey, publicKeySize)) {
            payloadDownloaded = true;
            setProgress(PayloadRange);
        } else {
            enterFailed();
        }
        break;
    case up_Failed:
        break;
    }
}

// Progress is posted while completion is sent, so a stale report can arrive after the phase has
// moved on; the phase test drops it. A total of 0 or less would give no usable ratio. With 3145728
// of 4194304 bytes the bar goes to 750; the product, 3145728000, would overflow an int, hence the
// double.
void UpdateDialog::onProgress(uintptr_t received, intptr_t total) {
    if (phase != up_Downloading || total <= 0)
        return;
    const double bytes = static_cast<double>(static_cast<uint32_t>(received));
    setProgress(static_cast<int>(bytes * PayloadRange / static_cast<double>(total)));
}

// --- phases -------------------------------------------------------------------------------------

void UpdateDialog::enterChecking() {
    phase = up_Checking;
    tickCount = 0;
    tickLimit = CheckTicks;
    payloadDownloaded = false;
    setStatus(CheckingText);
    // The bar's range equals the tick limit and its step is 1, so each PBM_STEPIT from the timer
    // shows one tick of the waiting time.
    setProgressRange(CheckTicks);
    SendDlgItemMessageA(getWindowHandle(), IDC_UPDATE_PROGRESS, PBM_SETSTEP, 1, 0);
    setProgress(0);
}

// The phase stays up_Checking and the count is not reset, so the timer's checking branch closes
// the dialog. An answer at count 3 leaves two more steps before the tick at 5 closes it; at count
// 20 the next tick does.
void UpdateDialog::windDown() {
    tickLimit = ClosingTicks;
    setProgressRange(ClosingTicks);
    // The descriptor's request is finished; kept current, the worker would run it again and
    // again until the dialog closes.
    if (downloader)
        downloader->setBusy(false);
}

void UpdateDialog::enterDownloading() {
    phase = up_Downloading;
    tickCount = 0;
    tickLimit = ClosingTicks;
    setStatus(DownloadingText);
    setProgressRange(PayloadRange);
    setProgress(0);
    // The descriptor request is finished; releasing it lets the payload take its place.
    if (downloader)
        downloader->setBusy(false);
    // Unlike in onInit, a missing item also counts as failure here, since no time-out runs in this
    // phase to end the wait.
    if (request(PayloadFile, payloadPath, PayloadLimit) != rq_Accepted)
        enterFailed();
}

void UpdateDialog::enterVerifying() {
    phase = up_Verifying;
    setProgress(PayloadRange);
    if (downloader)
        downloader->setBusy(false);
    // The phase is already up_Verifying, so the next completion is taken as the signature's. The
    // payload stays unaccepted until then.
    if (request(SignatureFile, signaturePath, SignatureLimit) != rq_Accepted)
        enterFailed();
}

void UpdateDialog::enterFailed() {
    phase = up_Failed;
    payloadDownloaded = false;
    // The button keeps the IDCANCEL id, so pressing it still closes the dialog through the
    // WM_COMMAND branch.
    SetDlgItemTextA(getWindowHandle(), IDCANCEL, "Ok");
    setProgressRange(1);
    setProgress(1);
    // The status line last: it announces the phase once every control shows it.
    setStatus(FailedText);
    // Without the timer the dialog stays open until the user dismisses it, leaving time to read
    // the message.
    KillTimer(getWindowHandle(), TickTimer);
    // Nothing more about the failed request: the worker stops running it.
    if (downloader)
        downloader->setBusy(false);
}

// --- helpers ------------------------------------------------------------------------------------

UpdateDialog::RequestResult UpdateDialog::request(const char* serverFile, String* localPath,
                                                  int sizeLimit) {
    // rq_Refused covers a missing downloader, core or server as well as a rejected download;
    // rq_NoItem means only that no usable item could be made. onInit relies on the difference.
    Core* core = Core::getCorePointer();
    if (!downloader || !core || isStringEmpty(server))
        return rq_Refused;
    DownloadItem* item = core->createAs<DownloadItem>(id_DownloadItem);
    DownloadPaths* paths = getElementInterface<DownloadPaths>(item, interface_DownloadPaths);
    if (!paths) {
        if (item)
            core->destroyAs(item);
        return rq_NoItem;
    }
    const std::string url = std::string(getString(server)) + serverFile;
    paths->setSizeLimit(sizeLimit);
    // This reference holds the item through the setters and the hand-over; the remReference below
    // gives it back on success and failure alike.
    item->addReference();
    RequestResult result = rq_Refused;
    // The chain stops at the first failure, so nothing is queued without both its address and its
    // local path. The dialog passes itself as the context and must therefore outlive the events.
    if (paths->setURL(url.c_str()) == Success &&
        paths->setLocalPath(getString(localPath)) == Success &&
        downloader->download(item, onDownloadEvent, this, false) == Success)
        result = rq_Accepted;
    item->remReference();
    return result;
}

void UpdateDialog::setStatus(const char* text) {
    SetDlgItemTextA(getWindowHandle(), IDC_UPDATE_STATUS, text);
}

void UpdateDialog::setProgressRange(int high) {
    SendDlgItemMessageA(getWindowHandle(), IDC_UPDATE_PROGRESS, PBM_SETRANGE32, 0, high);
}

void UpdateDialog::setProgress(int position) {
    SendDlgItemMessageA(getWindowHandle(), IDC_UPDATE_PROGRESS, PBM_SETPOS, position, 0);
}

// Events that arrive while there is no window are dropped. Progress is posted, so the downloader
// does not wait for the bar to be drawn.
void UpdateDialog::onDownloadEvent(int status, Element* first, Element* second, void* context) {
    UpdateDialog* dialog = static_cast<UpdateDialog*>(context);
    HWND window = dialog ? dialog->getWindowHandle() : nullptr;
    if (!window)
        return;
    switch (status) {
    case ds_Progress:
        PostMessageA(window, udm_DownloadProgress, static_cast<WPARAM>(downloadCount(first)),
                     static_cast<LPARAM>(downloadCount(second)));
        break;
    case ds_Failed:
        // Sending returns only after the handler has run, so the finished request has been
        // released, and any next one queued, before the downloader continues.
        SendMessageA(window, udm_DownloadFailed, 0, 0);
        break;
    case ds_Done:
        SendMessageA(window, udm_DownloadComplete, 0, 0);
        break;
    default:
        break;
    }
}

} // namespace QRX2
