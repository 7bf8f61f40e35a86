#ifndef QRX2_UPDATEDIALOG_H
#define QRX2_UPDATEDIALOG_H

// Windows only. The small modal dialog that asks the update server for a newer setup and
// fetches it: the version descriptor, then (when it announces a newer version) the payload and
// its signature, which must verify against the key built into the setup before the download
// counts as complete. All transfers run on the worker of a FileDownloader.

#include <windows.h>

#include "QRX2_FileDownloader.h"
#include "QRX2_String.h"
#include "WindowImp.h"

namespace QRX2 {

// The private messages of the update dialog. The download callback sends or posts them from
// the worker thread; sending blocks the worker until the dialog has acted, so the dialog may
// hand the downloader its next request while the worker waits.
enum UpdateDialogMessage : UINT {
    udm_DownloadFailed = WM_APP + 1,    // sent; wParam and lParam 0
    udm_DownloadComplete = WM_APP + 2,  // sent; wParam and lParam 0. A request that stays
                                        // current is reported complete again on every pass.
    udm_DownloadProgress = WM_APP + 3   // posted; wParam bytes received, lParam expected total
};

// What the dialog is doing.
enum UpdatePhase : unsigned char {
    up_Checking = 0,     // fetching the version descriptor
    up_Downloading = 1,  // fetching the payload
    up_Verifying = 2,    // fetching the signature, then checking it
    up_Failed = 3        // "Download failed...": waits for the user
};

// Constructed directly by the update stage (not through the core); it keeps its own reference
// count and has no element id.
class UpdateDialog : public WindowImp {
public:
    explicit UpdateDialog(Core* core);

    // Builds the local paths (temporary folder + "update.txt", "update.dat", "update.sig");
    // Failed when there is no temporary folder.
    TResult init() override;
    TResult exit() override;
    ElementID getElementID() override { return id_Void; }

    // The server's address, e.g. "https://update.example.com"; the files are fetched from below
    // "/ostrel2011/". Without one nothing is requested and the check ends after its time-out.
    void setUpdateServer(const char* address);
    // Stores both and shows the dialog modally; answers 0 when it has closed.
    int checkForUpdate(FileDownloader* downloader, const int version[4]);
    // True only when a newer setup was downloaded and its signature verified, the dialog
    // counted its five closing ticks, and the user did not press the button.
    bool isUpdateReady();
    // The downloaded payload (temporary folder + "update.dat").
    const char* getUpdateFilePath();

    // The key the signature must verify against; the built-in key unless changed.
    void setPublicKey(const unsigned char* key, unsigned size);
    // True when the descriptor file announces a version after the running one.
    bool isNewerVersion(const char* path);
    // Reads the version of a descriptor file: 0 when four numbers were read.
    static int readVersion(const char* path, int version[4]);

    UpdatePhase getPhase() const { return phase; }

    intptr_t windowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override;

    // The downloader's callback (worker thread); context is the dialog.
    static void onDownloadEvent(int status, Element* first, Element* second, void* context);

protected:
    ~UpdateDialog() override {}

private:
    void onInit();
    void onTimer();
    void onFailed();
    void onComplete();
    void onProgress(uintptr_t received, intptr_t total);

    // Each phase sets every control it shows.
    void enterChecking();
    void enterDownloading();
    void enterVerifying();
    void enterFailed();
    // The check found nothing to fetch: the dialog closes five ticks after it opened.
    void windDown();

    enum RequestResult { rq_Accepted, rq_NoItem, rq_Refused };
    // Hands the downloader a request for the server file, of at most sizeLimit bytes. Without a
    // server address or a downloader, or when the downloader refuses, the answer is rq_Refused.
    RequestResult request(const char* serverFile, String* localPath, int sizeLimit);
    void setStatus(const char* text);
    void setProgressRange(int high);
    void setProgress(int position);

    FileDownloader* downloader = nullptr;
    int version[4] = {0, 0, 0, 0};
    String* server = nullptr;
    String* descriptorPath = nullptr;
    String* payloadPath = nullptr;
    String* signaturePath = nullptr;
    const unsigned char* publicKey;
    unsigned publicKeySize;
    int tickCount = 0;
    int tickLimit = 0;
    UpdatePhase phase = up_Checking;
    bool payloadDownloaded = false;
    // The user pressed the button (Cancel, or "Ok" after a failure).
    bool cancelled = false;
};

} // namespace QRX2

#endif
