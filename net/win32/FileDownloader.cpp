#include "FileDownloaderImp.h"

#include <cstdio>

#include "QRX2_BinaryStream.h"
#include "QRX2_DownloadItem.h"
#include "QRX2_InetFile.h"

namespace QRX2 {

namespace {

const int CopyChunk = 1000;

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
    static std::atomic<unsigned> counter{0};
    char name[64];
    std::snprintf(name, sizeof name, "qrx:download:%lx:%x",
                  static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    event = CreateEventA(nullptr, FALSE, FALSE, name);
    // The name must be ours: an event that someone else made first could be signalled by them.
    if (event && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(event);
        event = nullptr;
    }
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
    eventName = name;
    return Success;
}

void FileDownloaderImp::stop() {
    stopFlag = true;
    cancelFlag = true;
    if (!thread)
        return;
    SetEvent(event);
    // Waiting for the thread itself, not for a flag, leaves nothing of the worker behind. A stop
    // from inside a callback cannot wait for its own thread; the worker then ends on its own.
    if (GetCurrentThreadId() == threadId)
        return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
    CloseHandle(event);
    event = nullptr;
}

TResult FileDownloaderImp::download(Element* newRequest, DownloadCallback newCallback,
                                    void* newContext, bool force) {
    if (!thread || finishedFlag)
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
            if (getRequest())
                SetEvent(event);
        }
    }
    if (queue)
        queue->remReference();
    if (module)
        module->remReference();
    {
        Locked hold(lock);
        callback = nullptr;
    }
    destroyCore(attached);
    finishedFlag = true;
}

void FileDownloaderImp::processRequest() {
    Element* current = nullptr;
    DownloadCallback reportTo = nullptr;
    void* reportContext = nullptr;
    std::string url, localPath;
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
            complete = true;
        }
    }
    if (!current)
        return;
    if (!complete) {
        releaseIfCurrent(current);
        return;
    }
    int result = ds_Failed;
    if (fileFunc && fileFunc->fileExists(localPath.c_str()) == Success)
        result = ds_Done;
    else if (fileFunc)
        result = transfer(url, localPath, reportTo, reportContext);
    report(reportTo, reportContext, result);
}

int FileDownloaderImp::transfer(const std::string& url, const std::string& localPath,
                                DownloadCallback reportTo, void* reportContext) {
    Core* threadCore = Core::getCorePointer();
    if (!threadCore)
        return ds_Failed;
    ScopedElement<InetFile> source(threadCore, id_InetFile);
    ScopedElement<BinaryStream> destination(threadCore, id_BinaryStream);
    Stream* in = getElementInterface<Stream>(source.get(), interface_Stream);
    Stream* out = getElementInterface<Stream>(destination.get(), interface_Stream);
    if (!in || !out || source.get()->setURL(url.c_str()) != Success ||
        destination.get()->setFileName(localPath.c_str()) != Success)
        return ds_Failed;
    report(reportTo, reportContext, ds_Starting, source.get());
    int result = ds_Failed;
    if (out->setOpenMode(som_Write) == Success && out->open() == Success) {
        if (in->open() == Success) {
            result = copy(in, out, reportTo, reportContext);
            in->close();
        }
        if (out->close() != Success && result == ds_Done)
            result = ds_Failed;
    }
    return result;
}

int FileDownloaderImp::copy(Stream* source, Stream* destination, DownloadCallback reportTo,
                            void* reportContext) {
    int stated = 0;
    if (source->getSize(&stated) != Success)
        stated = 0;
    char buffer[CopyChunk];
    long long done = 0;
    while (!cancelFlag) {
        const int got = source->read(buffer, CopyChunk);
        const bool last = got < CopyChunk;
        if (got > 0 && destination->write(buffer, got) != got)
            return ds_Failed;
        done += got;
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
    // A cancelled transfer reports nothing more.
    if (reportTo && !cancelFlag)
        reportTo(status, first, second, reportContext);
}

} // namespace QRX2
