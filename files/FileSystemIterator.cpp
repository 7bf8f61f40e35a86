/*
 * Walks a folder tree depth first through the os search calls and hands the matching entries to
 * callbacks, to a result container, or to both. Setters store the options, walk resets what the
 * last run left behind, and listFolder calls itself for subfolders and passes entries to report,
 * which filters, collects and calls back. The recursion shares the level counter, the results and
 * the first folder that could not be listed. init must succeed before a walk that uses an
 * extension filter, because the comparison needs stringUtil. Results stay readable until the next
 * walk or exit.
 */
#include "FileSystemIteratorImp.h"

#include <cstring>
#include <string>

#include "qrx2_os.h"

namespace QRX2 {

namespace {

// Closes a search on every way out of a listing, also when a callback throws.
class FindGuard {
public:
    explicit FindGuard(os::FindHandle h) : handle(h) {}
    ~FindGuard() { os::findClose(handle); }
    // A copy would close the same handle a second time.
    FindGuard(const FindGuard&) = delete;
    FindGuard& operator=(const FindGuard&) = delete;

private:
    os::FindHandle handle;
};

bool isDotName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// setString with the setters' contract: only a string that cannot be created is a failure.
TResult keepText(String*& string, const char* text) {
    // Any answer other than Success becomes Failed, so callers have just two cases to handle.
    return setString(Core::getCorePointer(), string, text) == Success ? Success : Failed;
}

} // namespace

TResult FileSystemIteratorImp::init() {
    Core* core = Core::getCorePointer();
    stringUtil = core ? core->createAs<StringUtil>(id_StringUtil) : nullptr;
    if (!stringUtil)
        return Failed;
    stringUtil->addReference();
    return Success;
}

// Clearing each pointer after its release keeps a repeated call from releasing the same element
// twice.
TResult FileSystemIteratorImp::exit() {
    if (rootPath) {
        rootPath->remReference();
        rootPath = nullptr;
    }
    if (extensionFilter) {
        extensionFilter->remReference();
        extensionFilter = nullptr;
    }
    if (unlistedFolder) {
        unlistedFolder->remReference();
        unlistedFolder = nullptr;
    }
    if (stringUtil) {
        stringUtil->remReference();
        stringUtil = nullptr;
    }
    dropResults();
    return ElementImp::exit();
}

void FileSystemIteratorImp::dropResults() {
    if (results) {
        results->remReference();
        results = nullptr;
    }
}

const char* FileSystemIteratorImp::getRootPath() { return getString(rootPath); }

// The path should end in a separator, because listFolder appends to it directly: "C:\data\"
// searches "C:\data\*.*", while "C:\data" would search "C:\data*.*".
TResult FileSystemIteratorImp::setRootPath(const char* path) { return keepText(rootPath, path); }

int FileSystemIteratorImp::getMaxDepth() { return maxDepth; }

// With 0 just the root folder is listed, and its subfolders are reported but not entered. walk
// copies the value when it starts, so a change made by a callback counts from the next walk.
TResult FileSystemIteratorImp::setMaxDepth(int depth) {
    maxDepth = depth;
    return Success;
}

int FileSystemIteratorImp::getDepthFilter() { return depthFilter; }

// The value is compared with the levels still left, and -1 accepts folders at every level. Files
// are not subject to it.
TResult FileSystemIteratorImp::setDepthFilter(int filterLevel) {
    depthFilter = filterLevel;
    return Success;
}

FileSystemCallback FileSystemIteratorImp::getFileCallback() { return fileCallback; }

TResult FileSystemIteratorImp::setFileCallback(FileSystemCallback callback) {
    fileCallback = callback;
    return Success;
}

FileSystemCallback FileSystemIteratorImp::getDirectoryCallback() { return directoryCallback; }

TResult FileSystemIteratorImp::setDirectoryCallback(FileSystemCallback callback) {
    directoryCallback = callback;
    return Success;
}

bool FileSystemIteratorImp::getHiddenOnly() { return hiddenOnly != 0; }
void FileSystemIteratorImp::setHiddenOnly(bool hidden) { hiddenOnly = hidden ? 1 : 0; }
bool FileSystemIteratorImp::getReportDirectories() { return reportDirectories != 0; }
void FileSystemIteratorImp::setReportDirectories(bool report) { reportDirectories = report ? 1 : 0; }
bool FileSystemIteratorImp::getReportFiles() { return reportFiles != 0; }
void FileSystemIteratorImp::setReportFiles(bool report) { reportFiles = report ? 1 : 0; }
bool FileSystemIteratorImp::getCollectPaths() { return collectPaths != 0; }
void FileSystemIteratorImp::setCollectPaths(bool collect) { collectPaths = collect ? 1 : 0; }

const char* FileSystemIteratorImp::getExtensionFilter() { return getString(extensionFilter); }

TResult FileSystemIteratorImp::setExtensionFilter(const char* suffix) {
    return keepText(extensionFilter, suffix);
}

// Old results go even when collecting is now off. A missing root path gives Failed, whereas a root
// folder that does not exist gives Success with nothing reported.
TResult FileSystemIteratorImp::walk(void* userData) {
    dropResults();
    if (unlistedFolder) {
        unlistedFolder->remReference();
        unlistedFolder = nullptr;
    }
    if (collectPaths) {
        Core* core = Core::getCorePointer();
        results = core ? core->createAs<ElementContainer>(id_ElementContainer) : nullptr;
        if (!results)
            return Failed;
        results->addReference();
    }
    const char* root = getString(rootPath);
    if (!root)
        return Failed;
    // Set afresh on every walk, since an exception can leave listFolder between its decrement and
    // increment.
    level = maxDepth;
    // Failures never leave as exceptions; what was reported or collected before one stays.
    try {
        return listFolder(root, userData, true);
    } catch (...) {
        return Failed;
    }
}

void FileSystemIteratorImp::noteUnlisted(const char* folder) {
    if (!unlistedFolder)
        keepText(unlistedFolder, folder);
}

TResult FileSystemIteratorImp::listFolder(const char* folder, void* userData, bool isRoot) {
    const std::string pattern = std::string(folder) + "*.*";
    os::FindData found;
    os::FindHandle find = os::findFirst(pattern.c_str(), &found);
    // A folder that cannot be listed has nothing to report, but the walk is then incomplete
    // and says so. Every folder below the root was found by a listing, so it exists; the root
    // may simply be missing, which is an empty walk.
    if (!find) {
        // Without its trailing separators the root can be looked up as an entry itself: "C:\data\"
        // becomes "C:\data". Finding it means the folder exists but could not be listed. A path
        // made of separators alone ends up empty and is not looked up.
        std::string self = folder;
        while (!self.empty() && (self.back() == '\\' || self.back() == '/'))
            self.pop_back();
        os::FindData rootData;
        os::FindHandle rootFind = isRoot && !self.empty() ? os::findFirst(self.c_str(), &rootData)
                                                          : nullptr;
        if (rootFind)
            os::findClose(rootFind);
        if (!isRoot || rootFind)
            noteUnlisted(folder);
        return Success;
    }
    FindGuard guard(find);
    // findFirst has already filled in the first entry, so the body runs before findNext. A
    // continue jumps to the loop condition and so still advances the search.
    do {
        // Entering "." or ".." would list the same folder or its parent again at every remaining
        // level.
        if (isDotName(found.name))
            continue;
        // The flag selects either hidden or non-hidden entries, never both. A folder skipped here
        // is not entered either, so matching entries inside it stay unseen.
        if (found.isHidden != (hiddenOnly != 0))
            continue;
        int stop = 0;
        if (found.isFolder && found.isLink) {
            // A link may lead back up the tree; what it leads to is walked where it lies.
            if (linkCallback) {
                // The callback's answer is ignored, so a link cannot stop the listing. Links are
                // neither collected nor checked against the report flags.
                const std::string link = std::string(folder) + found.name + "\\";
                linkCallback(link.c_str(), userData);
            }
        } else if (found.isFolder) {
            // The contents come before the folder itself. With a max depth of 2, the root's
            // subfolders are listed at level 1 and theirs at level 0, where recursion ends.
            if (level > 0) {
                const std::string inner = std::string(folder) + found.name + "\\";
                --level;
                TResult deeper = listFolder(inner.c_str(), userData, false);
                ++level;
                if (deeper == Failed)
                    return Failed;
            }
            // level is back at this folder's own value here, so with a max depth of 2 a filter of
            // 2 reports the root's direct subfolders and a filter of 1 those one step deeper.
            if (depthFilter == -1 || depthFilter == level) {
                if (report(true, folder, found.name, userData, &stop) != Success)
                    return Failed;
            }
        } else if (report(false, folder, found.name, userData, &stop) != Success) {
            return Failed;
        }
        // A callback's stop ends this folder only; the caller's listing carries on.
        if (stop != 0)
            return Success;
    } while (os::findNext(find, &found));
    return Success;
}

// Compares the end of the name without regard to case: for "Notes.TXT" and ".txt" the tail starts
// at 9 - 4 = 5. The dot is not special, so "txt" also accepts "footxt". No filter element accepts
// every file, but one without text rejects them all.
bool FileSystemIteratorImp::passesExtensionFilter(const char* name) {
    const char* suffix = getString(extensionFilter);
    if (!extensionFilter)
        return true;
    if (!suffix || !*suffix)
        return false;
    size_t suffixLength = std::strlen(suffix);
    size_t nameLength = std::strlen(name);
    if (suffixLength > nameLength)
        return false;
    const char* tail = name + (nameLength - suffixLength);
    for (size_t i = 0; i < suffixLength; ++i)
        if (stringUtil->toLower(tail[i]) != stringUtil->toLower(suffix[i]))
            return false;
    return true;
}

TResult FileSystemIteratorImp::report(bool isFolder, const char* folder, const char* name,
                                      void* userData, int* stop) {
    *stop = 0;
    // A switched-off kind is neither collected nor called back. Folders are still walked, because
    // listFolder enters them before it reports them.
    if (isFolder ? !reportDirectories : !reportFiles)
        return Success;
    if (!isFolder && !passesExtensionFilter(name))
        return Success;

    std::string fullPath = std::string(folder) + name;
    if (isFolder)
        fullPath += '\\';

    // A callback may switch collecting on during a walk that began without a container, so results
    // is tested as well.
    if (collectPaths && results) {
        // Collected paths are relative to the root: "C:\data\sub\a.txt" under "C:\data\" drops 8
        // characters and is kept as "sub\a.txt". Callbacks get the full path.
        const std::string::size_type rootLength = static_cast<size_t>(getStringLength(rootPath));
        const char* relative =
            fullPath.size() > rootLength ? fullPath.c_str() + rootLength : fullPath.c_str();
        Core* core = Core::getCorePointer();
        String* collected = core ? core->createAs<String>(id_String) : nullptr;
        if (!collected)
            return Failed;
        Iterator* writer = nullptr;
        // The steps run in order and stop at the first failure, so writer may still be null in the
        // cleanup.
        if (collected->setString(relative) != Success ||
            !(writer = results->getIterator(eam_ReadAndWrite, nullptr)) ||
            writer->append(collected) != Success) {
            if (writer)
                results->releaseIterator(writer);
            collected->remReference();
            return Failed;
        }
        results->releaseIterator(writer);
    }

    FileSystemCallback callback = isFolder ? directoryCallback : fileCallback;
    if (callback)
        *stop = callback(fullPath.c_str(), userData);
    return Success;
}

Iterator* FileSystemIteratorImp::getResultIterator(Element* filter) {
    if (!results) {
        // The filter comes with the request, as it does for the container itself.
        if (filter)
            filter->remReference();
        return nullptr;
    }
    return results->getIterator(filter ? eam_ReadOnly : eam_ReadAndWrite, filter);
}

// The iterator goes back to the container held now, so it must be released before the next walk or
// exit drops that container.
void FileSystemIteratorImp::releaseResultIterator(Iterator* iterator) {
    if (results && iterator)
        results->releaseIterator(iterator);
}

const char* FileSystemIteratorImp::getUnlistedFolder() { return getString(unlistedFolder); }

FileSystemCallback FileSystemIteratorImp::getLinkCallback() { return linkCallback; }

TResult FileSystemIteratorImp::setLinkCallback(FileSystemCallback callback) {
    linkCallback = callback;
    return Success;
}

} // namespace QRX2
