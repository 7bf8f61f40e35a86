#include "FileDownloaderImp.h"

#include "QRX2_BinaryStream.h"
#include "QRX2_DownloadItem.h"
#include "QRX2_InetFile.h"

namespace QRX2 {

namespace {

const int CopyChunk = 1000;
// How long `stop` waits for the worker before leaving it to end by itself: the dialog that
// follows an update check must not wait for a server that stopped answering.
const DWORD StopWaitMs = 2000;

// Numbers travel to the callback in its element slots.
Element* countValue(long long value) {
    return reinterpret_cast<Element*>(static_cast<uintptr_t>(value));
}

// Holds the downloader's lock for one scope.
class Locked {
public:
    explicit Locked(CRITICAL_SECTION& section) : section(section) { EnterCriticalSection(&section); }
    ~Locked() { LeaveCriticalSection(&section); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CRITICAL_SECTION& section;
};

// An element created on the worker thread, destroyed when the pass leaves its scope.
template <class T>
class ScopedElement {
public:
    ScopedElement(Core* core, ElementID id) : core(core), element(core->createAs<T>(id)) {}
    ~ScopedElement() {
        if (element)
            core->destroyAs(element);
    }
    ScopedElement(const ScopedElement&) = delete;
    ScopedElement& operator=(const ScopedElement&) = delete;

    T* get() const { return element; }

private:
    Core* core;
    T* element;
};

} // namespace

FileDownloaderImp::FileDownloaderImp(Core* creator) : ElementImp(creator), core(creator) {
    InitializeCriticalSection(&lock);
}

FileDownloaderImp::~FileDownloaderImp() { DeleteCriticalSection(&lock); }

TResult FileDownloaderImp::init() {
    if (!core)
        core = Core::getCorePointer();
    // Without the file functions every request fails rather than being processed blind.
    if (core)
        fileFunc = static_cast<FileFunc*>(getSharedElement(core, id_FileFunc, 0));
    return Success;
}

TResult FileDownloaderImp::exit() {
    stop();
    setBusy(false);
    // Here when the last reference goes: the worker has ended, or is ending on this very thread.
    closeWorkerHandles();
    if (fileFunc) {
        fileFunc->remReference();
        fileFunc = nullptr;
    }
    clearSharedEntry();
    return ElementImp::exit();
}

TResult FileDownloaderImp::start() {
    if (event || !core)
        return Failed;
    // Unnamed: an event with a name could be made first, or signalled, by another process.
    event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return Failed;
    stopFlag = false;
    finishedFlag = false;
    thread = CreateThread(nullptr, 0, workerMain, this, 0, &threadId);
    if (!thread) {
        CloseHandle(event);
        event = nullptr;
        return Failed;
    }
    return Success;
}

void FileDownloaderImp::stop() {
    stopFlag = true;
    cancel();
    if (!thread)
        return;
    SetEvent(event);
    // A stop from inside a callback cannot wait for its own thread; the worker then ends on its
    // own.
    if (GetCurrentThreadId() == threadId)
        return;
    bool leftAlone = false;
    if (!waitForWorker(StopWaitMs)) {
        Locked hold(lock);
        if (!finishedFlag) {
            if (!workerHoldsReference)
                addReference();
            workerHoldsReference = true;
            leftAlone = true;
        }
    }
    waitForReports();
    if (leftAlone)
        return;
    // The worker has finished; only its last steps may be left.
    WaitForSingleObject(thread, INFINITE);
    closeWorkerHandles();
}

void FileDownloaderImp::cancel() {
    cancelFlag = true;
    Locked hold(lock);
    if (transferSource)
        transferSource->abort();
}

bool FileDownloaderImp::waitForWorker(DWORD ms) {
    const ULONGLONG until = GetTickCount64() + ms;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < until ? static_cast<DWORD>(until - now) : 0;
        const DWORD woke = MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0)
            return true;
        if (woke != WAIT_OBJECT_0 + 1)
            return false;
        // A callback that sends to a window of this thread waits for this; it must not wait for
        // a thread that waits for it.
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void FileDownloaderImp::waitForReports() {
    for (;;) {
        {
            Locked hold(lock);
            if (reporting == 0)
                return;
        }
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE) == WAIT_OBJECT_0) {
            MSG message;
            PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
}

void FileDownloaderImp::closeWorkerHandles() {
    if (thread)
        CloseHandle(thread);
    thread = nullptr;
    if (event)
        CloseHandle(event);
    event = nullptr;
}

TResult FileDownloaderImp::download(Element* newRequest, DownloadCallback newCallback,
                                    void* newContext, bool force) {
    if (!thread || finishedFlag || stopFlag)
        return Failed;
    if (!force && busyFlag)
        return Failed;
    Element* old = nullptr;
    {
        Locked hold(lock);
        if (newRequest)
            newRequest->addReference();
        old = request;
        request = newRequest;
        if (old)
            old->remReference();
        if (!newRequest)
            return Success;
        callback = newCallback;
        context = newContext;
    }
    cancelFlag = false;
    busyFlag = true;
    SetEvent(event);
    return Success;
}

void FileDownloaderImp::setBusy(bool value) {
    if (!value) {
        Locked hold(lock);
        if (request) {
            request->remReference();
            request = nullptr;
        }
    }
    busyFlag = value;
}

Element* FileDownloaderImp::getRequest() {
    Locked hold(lock);
    return request;
}

void FileDownloaderImp::releaseIfCurrent(Element* processed) {
    Locked hold(lock);
    if (request == processed) {
        request->remReference();
        request = nullptr;
        busyFlag = false;
    }
}

// --- the worker ----------------------------------------------------------------------------------

DWORD WINAPI FileDownloaderImp::workerMain(void* self) {
    static_cast<FileDownloaderImp*>(self)->work();
    return 0;
}

void FileDownloaderImp::work() {
    // Elements created on this thread find the core through this thread's own slot.
    Core* attached = attachCore(core);
    Element* queue = nullptr;
    Element* module = nullptr;
    if (attached) {
        queue = getSharedElement(attached, id_FileDownloadQueue, 0);
        module = getSharedElement(attached, id_DownloadModule, 0);
        while (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0 && !stopFlag) {
            processRequest();
            if (stopFlag)
                break;
            // Nobody would hear of a cancelled request: it waits for the next download.
            if (getRequest() && !cancelFlag)
                SetEvent(event);
        }
    }
    if (queue)
        queue->remReference();
    if (module)
        module->remReference();
    bool holdsReference = false;
    {
        Locked hold(lock);
        callback = nullptr;
        finishedFlag = true;
        holdsReference = workerHoldsReference;
    }
    // Left to end alone, the worker lets go of this object last; it may end it, with the core
    // still attached to this thread for the elements it releases.
    if (holdsReference)
        remReference();
    destroyCore(attached);
}

void FileDownloaderImp::processRequest() {
    Element* current = nullptr;
    DownloadCallback reportTo = nullptr;
    void* reportContext = nullptr;
    std::string url, localPath;
    int sizeLimit = 0;
    bool complete = false;
    {
        Locked hold(lock);
        current = request;
        reportTo = callback;
        reportContext = context;
        DownloadPaths* paths = getElementInterface<DownloadPaths>(current, interface_DownloadPaths);
        if (paths && paths->getURL() && paths->getLocalPath()) {
            url = paths->getURL();
            localPath = paths->getLocalPath();
            sizeLimit = paths->getSizeLimit();
            complete = true;
        }
    }
    if (!current || cancelFlag)
        return;
    if (!complete) {
        releaseIfCurrent(current);
        return;
    }
    int result = ds_Failed;
    if (fileFunc && fileFunc->fileExists(localPath.c_str()) == Success)
        result = ds_Done;
    else if (fileFunc)
        result = transfer(url, localPath, sizeLimit, reportTo, reportContext);
    report(reportTo, reportContext, result);
}

int FileDownloaderImp::transfer(const std::string& url, const std::string& localPath,
                                int sizeLimit, DownloadCallback reportTo, void* reportContext) {
    Core* threadCore = Core::getCorePointer();
    if (!threadCore)
        return ds_Failed;
    ScopedElement<InetFile> inet(threadCore, id_InetFile);
    ScopedElement<BinaryStream> destination(threadCore, id_BinaryStream);
    Stream* in = getElementInterface<Stream>(inet.get(), interface_Stream);
    Stream* out = getElementInterface<Stream>(destination.get(), interface_Stream);
    if (!in || !out || inet.get()->setURL(url.c_str()) != Success ||
        destination.get()->setFileName(localPath.c_str()) != Success)
        return ds_Failed;
    report(reportTo, reportContext, ds_Starting, inet.get());
    {
        Locked hold(lock);
        transferSource = inet.get();
        // A cancel that came before the source was known counts all the same.
        if (cancelFlag)
            transferSource->abort();
    }
    int result = ds_Failed;
    if (out->setOpenMode(som_Write) == Success && out->open() == Success) {
        if (in->open() == Success) {
            result = copy(in, out, sizeLimit, reportTo, reportContext);
            in->close();
        }
        if (out->close() != Success && result == ds_Done)
            result = ds_Failed;
    }
    {
        Locked hold(lock);
        transferSource = nullptr;
    }
    return cancelFlag ? ds_Cancelled : result;
}

int FileDownloaderImp::copy(Stream* source, Stream* destination, int sizeLimit,
                            DownloadCallback reportTo, void* reportContext) {
    int stated = 0;
    if (source->getSize(&stated) != Success)
        stated = 0;
    // A body that announces more than it may bring is not read at all.
    if (sizeLimit > 0 && stated > sizeLimit)
        return ds_Failed;
    char buffer[CopyChunk];
    long long done = 0;
    while (!cancelFlag) {
        // A chunk is filled from as many reads as the server's pieces take; the cancel flag is
        // looked at between any two of them.
        int filled = 0;
        bool last = false;
        while (filled < CopyChunk && !cancelFlag) {
            const int got = source->read(buffer + filled, CopyChunk - filled);
            if (got <= 0) {
                last = true;
                break;
            }
            filled += got;
        }
        if (cancelFlag)
            break;
        // Counted while reading, also without a stated length: nothing beyond the limit is
        // written.
        if (sizeLimit > 0 && done + filled > sizeLimit)
            return ds_Failed;
        if (filled > 0 && destination->write(buffer, filled) != filled)
            return ds_Failed;
        done += filled;
        // A body that grows past its first announced size reports its current one.
        int expected = stated;
        if (source->getSize(&expected) != Success)
            expected = stated;
        report(reportTo, reportContext, ds_Progress, countValue(done), countValue(expected));
        if (source->getError() != 0 || last) {
            report(reportTo, reportContext, ds_Progress, countValue(expected),
                   countValue(expected));
            // A body that ends before its stated length was cut off, not finished.
            return source->getError() != 0 || done < stated ? ds_Failed : ds_Done;
        }
    }
    return ds_Cancelled;
}

void FileDownloaderImp::report(DownloadCallback reportTo, void* reportContext, int status,
                               Element* first, Element* second) {
    if (!reportTo)
        return;
    // A cancelled transfer reports nothing more, and once `stop` has seen no callback under
    // way, none starts.
    {
        Locked hold(lock);
        if (cancelFlag || stopFlag)
            return;
        ++reporting;
    }
    reportTo(status, first, second, reportContext);
    Locked hold(lock);
    --reporting;
}

} // namespace QRX2
