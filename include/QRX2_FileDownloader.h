#ifndef QRX2_FILEDOWNLOADER_H
#define QRX2_FILEDOWNLOADER_H

#include "QRX2_Element.h"

namespace QRX2 {

// What a download reports through its callback, on the worker thread.
enum DownloadStatus {
    ds_Starting = 1,   // first: the InetFile element about to be read
    ds_Progress = 2,   // first: bytes written so far, second: expected total (0: unknown),
                       // both as pointer-sized numbers (downloadCount reads them back)
    ds_Failed = 3,
    ds_Cancelled = 4,  // never reported in practice: a cancelled transfer reports nothing
    ds_Done = 5        // also when the destination existed already
};

typedef void (*DownloadCallback)(int status, Element* first, Element* second, void* context);

// The numbers of a progress report.
inline unsigned long long downloadCount(Element* value) {
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value));
}

// Copies URLs to local files on a worker thread of its own. Windows only. A request is an element
// that offers interface_DownloadPaths (a DownloadItem); the downloader holds one reference to the
// current request and keeps processing it, pass after pass, until the client releases it with
// setBusy(false) or replaces it with the next download, or cancels it. A destination that exists
// already is reported done without any transfer, so a re-run of a finished request reports done
// again. The callback runs on the worker thread and is not called while the cancel flag is set.
class FileDownloader : public Element {
protected:
    ~FileDownloader() override {}

public:
    // Starts the worker; Failed when it runs already or cannot be started.
    virtual TResult start() = 0;
    // Ends the worker: waits a moment for it to end, and otherwise leaves it to end by itself
    // (a network call that closing its handles does not end ends at its time-out). Either way
    // no callback runs after this returns. Harmless when no worker runs.
    virtual void stop() = 0;
    // Hands the request to the worker. Failed without a worker, or while a request is busy and
    // `force` is not set. A null request only releases the current one.
    virtual TResult download(Element* request, DownloadCallback callback, void* context,
                             bool force) = 0;
    // Ends the current transfer, also one blocked on the network: its handles are closed. The
    // destination keeps what was written so far.
    virtual void cancel() = 0;
    virtual bool isCancelled() = 0;
    virtual bool isBusy() = 0;
    // False also releases the current request.
    virtual void setBusy(bool value) = 0;
    virtual Element* getRequest() = 0;
};

} // namespace QRX2

#endif
