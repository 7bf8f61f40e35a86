/*
 * Keeps a download's address and local path as string elements and hands out the two extra
 * interfaces through which other code reaches them. Both setters go through setString() with the
 * core of the calling thread, and exit() gives the strings back to it.
 */
#include "DownloadItemImp.h"

namespace QRX2 {

TResult DownloadItemImp::exit() {
    Core* core = Core::getCorePointer();
    if (core) {
        if (url)
            core->destroyAs(url);
        if (localPath)
            core->destroyAs(localPath);
        if (attached)
            core->destroy(attached);
    }
    return ElementImp::exit();
}

TResult DownloadItemImp::setType(int type) {
    // The type is kept for the modules that load the item; the answer stays Failed for callers
    // that rely on it.
    itemType = type;
    return Failed;
}

void* DownloadItemImp::getInterface(InterfaceID id) {
    // The casts are needed: each base has its own address inside the object, and the caller gets a
    // bare void pointer.
    if (id == interface_DownloadPaths)
        return static_cast<DownloadPaths*>(this);
    if (id == interface_DownloadItemLoad)
        return static_cast<DownloadItemLoad*>(this);
    return nullptr;
}

TResult DownloadItemImp::setAttachedElement(Element* element) {
    attached = element;
    return Success;
}

TResult DownloadItemImp::setURL(const char* text) { return setString(Core::getCorePointer(), url, text); }

const char* DownloadItemImp::getURL() { return url ? url->getString() : nullptr; }

TResult DownloadItemImp::setLocalPath(const char* path) { return setString(Core::getCorePointer(), localPath, path); }

const char* DownloadItemImp::getLocalPath() { return localPath ? localPath->getString() : nullptr; }

} // namespace QRX2
