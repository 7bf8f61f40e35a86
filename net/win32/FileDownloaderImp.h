#ifndef QRX2_FILEDOWNLOADERIMP_H
#define QRX2_FILEDOWNLOADERIMP_H

#include <windows.h>

#include <atomic>
#include <string>

#include "ElementImp.h"
#include "QRX2_FileDownloader.h"
#include "QRX2_FileFunc.h"
#include "QRX2_Stream.h"

namespace QRX2 {

// The worker thread waits on a named auto-reset event and processes the current request once per
// signal; a request that stays current is processed again on the next pass. The request pointer
// and its reference count are touched by both threads, so they change only under `lock`; the
// flags are atomic.
class FileDownloaderImp : public ElementImp<FileDownloader, id_FileDownloader> {
public:
    explicit FileDownloaderImp(Core* core);

    TResult init() override;
    TResult exit() override;

    TResult start() override;
    void stop() override;
    TResult download(Element* request, DownloadCallback callback, void* context,
                     bool force) override;
    void cancel() override { cancelFlag = true; }
    bool isCancelled() override { return cancelFlag; }
    bool isBusy() override { return busyFlag; }
    void setBusy(bool value) override;
    Element* getRequest() override;

    // The name of the wake-up event, empty before `start`.
    const std::string& getEventName() const { return eventName; }

private:
    ~FileDownloaderImp() override;

    static DWORD WINAPI workerMain(void* self);
    void work();
    void processRequest();
    int transfer(const std::string& url, const std::string& localPath, DownloadCallback callback,
                 void* context);
    int copy(Stream* source, Stream* destination, DownloadCallback callback, void* context);
    void report(DownloadCallback callback, void* context, int status, Element* first = nullptr,
                Element* second = nullptr);
    // Releases the request when it is still the current one.
    void releaseIfCurrent(Element* request);

    Core* core;
    FileFunc* fileFunc = nullptr;
    HANDLE event = nullptr;
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    std::string eventName;
    CRITICAL_SECTION lock;
    Element* request = nullptr;
    DownloadCallback callback = nullptr;
    void* context = nullptr;
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> cancelFlag{false};
    std::atomic<bool> busyFlag{false};
    std::atomic<bool> finishedFlag{false};
};

} // namespace QRX2

#endif
