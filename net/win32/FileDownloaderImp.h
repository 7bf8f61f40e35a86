#ifndef QRX2_FILEDOWNLOADERIMP_H
#define QRX2_FILEDOWNLOADERIMP_H

#include <windows.h>

#include <atomic>
#include <string>

#include "ElementImp.h"
#include "QRX2_FileDownloader.h"
#include "QRX2_FileFunc.h"
#include "QRX2_InetFile.h"
#include "QRX2_Stream.h"

namespace QRX2 {

// The worker thread waits on an unnamed auto-reset event and processes the current request once
// per signal; a request that stays current is processed again on the next pass, unless it was
// cancelled. The request pointer and its reference count, the transfer's source and the count of
// callbacks under way are touched by both threads, so they change only under `lock`; the flags
// are atomic.
//
// `stop` waits for the worker for a short while only. Cancelling closes the transfer's handles,
// which ends a blocked network call on Windows; under Wine it does not, and the call ends at its
// time-out instead. A worker that has not ended by then is left to end by itself: it holds a
// reference to this object until it has, and reports nothing more.
class FileDownloaderImp : public ElementImp<FileDownloader, id_FileDownloader> {
public:
    explicit FileDownloaderImp(Core* core);

    TResult init() override;
    TResult exit() override;

    TResult start() override;
    void stop() override;
    TResult download(Element* request, DownloadCallback callback, void* context,
                     bool force) override;
    void cancel() override;
    bool isCancelled() override { return cancelFlag; }
    bool isBusy() override { return busyFlag; }
    void setBusy(bool value) override;
    Element* getRequest() override;

private:
    ~FileDownloaderImp() override;

    static DWORD WINAPI workerMain(void* self);
    void work();
    void processRequest();
    int transfer(const std::string& url, const std::string& localPath, int sizeLimit,
                 DownloadCallback callback, void* context);
    int copy(Stream* source, Stream* destination, int sizeLimit, DownloadCallback callback,
             void* context);
    void report(DownloadCallback callback, void* context, int status, Element* first = nullptr,
                Element* second = nullptr);
    // Releases the request when it is still the current one.
    void releaseIfCurrent(Element* request);
    // Waits up to `ms` for the worker to end, handling the messages it sends to this thread's
    // windows meanwhile; true when it has ended.
    bool waitForWorker(DWORD ms);
    // Waits until no callback is under way (none starts once cancelled).
    void waitForReports();
    void closeWorkerHandles();

    Core* core;
    FileFunc* fileFunc = nullptr;
    HANDLE event = nullptr;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    CRITICAL_SECTION lock;
    Element* request = nullptr;
    // The source of the transfer under way, for `cancel` to abort.
    InetFile* transferSource = nullptr;
    int reporting = 0;
    // Set when `stop` left the worker to end by itself, holding a reference to this object.
    bool workerHoldsReference = false;
    DownloadCallback callback = nullptr;
    void* context = nullptr;
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> cancelFlag{false};
    std::atomic<bool> busyFlag{false};
    std::atomic<bool> finishedFlag{false};
};

} // namespace QRX2

#endif
