#ifndef QRX2_FILESYSTEMITERATOR_H
#define QRX2_FILESYSTEMITERATOR_H

#include "QRX2_Iterator.h"

namespace QRX2 {

// Called with the full path of a reported entry (a folder's path ends with '\') and the userData
// given to walk. A nonzero answer ends the listing of the folder that holds the entry; the
// folders above it go on.
typedef int (*FileSystemCallback)(const char* path, void* userData);

// Walks a folder tree on disk and reports the files and folders that pass its filters, to the
// callbacks and, when asked, as paths relative to the root collected into String elements.
// Settings take effect at the next walk.
class FileSystemIterator : public Element {
protected:
    ~FileSystemIterator() override {}

public:
    // The folder to walk; it must end with '\'. Null when absent.
    virtual const char* getRootPath() = 0;
    virtual TResult setRootPath(const char* path) = 0;
    // How many folder levels below the root may be entered; 0 lists the root only.
    virtual int getMaxDepth() = 0;
    virtual TResult setMaxDepth(int depth) = 0;
    // -1 reports folders at any level; otherwise only folders whose remaining depth equals it
    // (folders in the root have the max depth, one level down one less, and so on).
    virtual int getDepthFilter() = 0;
    virtual TResult setDepthFilter(int level) = 0;
    virtual FileSystemCallback getFileCallback() = 0;
    virtual TResult setFileCallback(FileSystemCallback callback) = 0;
    virtual FileSystemCallback getDirectoryCallback() = 0;
    virtual TResult setDirectoryCallback(FileSystemCallback callback) = 0;
    // A missing root folder is an empty walk, not an error; no root path is Failed.
    virtual TResult walk(void* userData) = 0;
    // false: only entries without the hidden attribute are seen; true: only hidden ones.
    virtual bool getHiddenOnly() = 0;
    virtual void setHiddenOnly(bool hidden) = 0;
    virtual bool getReportDirectories() = 0;
    virtual void setReportDirectories(bool report) = 0;
    virtual bool getReportFiles() = 0;
    virtual void setReportFiles(bool report) = 0;
    virtual bool getCollectPaths() = 0;
    virtual void setCollectPaths(bool collect) = 0;
    // A plain name suffix compared without ASCII case (".dll" and "ll" both match "a.DLL"); an
    // empty filter passes no file. Null when absent.
    virtual const char* getExtensionFilter() = 0;
    virtual TResult setExtensionFilter(const char* suffix) = 0;
    // The paths collected by the last walk: read-only over what the filter (an ElementFilter,
    // handed over with the call) accepts, or read-and-write without one. Null when the last walk
    // collected nothing because collecting was off.
    virtual Iterator* getResultIterator(Element* filter) = 0;
    virtual void releaseResultIterator(Iterator* iterator) = 0;
    // The first folder that the last walk could not list (no access, a path too long for the
    // system), with its final '\'; null when every folder could be listed. The walk goes on past
    // such a folder as if it were empty, so callers that must not lose files ask here after
    // walk. A missing root is not such a folder: it is an empty walk.
    virtual const char* getUnlistedFolder() = 0;
    // Links to folders (symbolic links, junctions, other reparse points) are neither entered nor
    // reported, so that a link to a folder above cannot make a walk endless. When set, this
    // callback is told the full path (with its final '\') of each one passed over; its answer
    // is not used.
    virtual FileSystemCallback getLinkCallback() = 0;
    virtual TResult setLinkCallback(FileSystemCallback callback) = 0;
};

} // namespace QRX2

#endif
