#ifndef QRX2_FILESYSTEMITERATORIMP_H
#define QRX2_FILESYSTEMITERATORIMP_H

#include <climits>

#include "ElementImp.h"
#include "QRX2_ElementContainer.h"
#include "QRX2_FileSystemIterator.h"
#include "QRX2_String.h"
#include "QRX2_StringUtil.h"

namespace QRX2 {

// Lists folders through the os layer, depth first. The level counter starts at the max depth
// and goes down by one per folder entered, so the depth filter compares against what is left,
// not against the distance from the root.
class FileSystemIteratorImp : public ElementImp<FileSystemIterator, id_FileSystemIterator> {
public:
    explicit FileSystemIteratorImp(Core* core) : ElementImp(core) {}

    TResult init() override;
    TResult exit() override;

    const char* getRootPath() override;
    TResult setRootPath(const char* path) override;
    int getMaxDepth() override;
    TResult setMaxDepth(int depth) override;
    int getDepthFilter() override;
    TResult setDepthFilter(int level) override;
    FileSystemCallback getFileCallback() override;
    TResult setFileCallback(FileSystemCallback callback) override;
    FileSystemCallback getDirectoryCallback() override;
    TResult setDirectoryCallback(FileSystemCallback callback) override;
    TResult walk(void* userData) override;
    bool getHiddenOnly() override;
    void setHiddenOnly(bool hidden) override;
    bool getReportDirectories() override;
    void setReportDirectories(bool report) override;
    bool getReportFiles() override;
    void setReportFiles(bool report) override;
    bool getCollectPaths() override;
    void setCollectPaths(bool collect) override;
    const char* getExtensionFilter() override;
    TResult setExtensionFilter(const char* suffix) override;
    Iterator* getResultIterator(Element* filter) override;
    void releaseResultIterator(Iterator* iterator) override;
    const char* getUnlistedFolder() override;
    FileSystemCallback getLinkCallback() override;
    TResult setLinkCallback(FileSystemCallback callback) override;

protected:
    ~FileSystemIteratorImp() override {}

private:
    TResult listFolder(const char* folder, void* userData, bool isRoot);
    // Keeps the first folder that could not be listed.
    void noteUnlisted(const char* folder);
    // Answers the callback's result in *stop; Failed only when a path could not be kept.
    TResult report(bool isFolder, const char* folder, const char* name, void* userData, int* stop);
    bool passesExtensionFilter(const char* name);
    void dropResults();

    String* rootPath = nullptr;
    String* extensionFilter = nullptr;
    String* unlistedFolder = nullptr;
    StringUtil* stringUtil = nullptr;
    ElementContainer* results = nullptr;
    FileSystemCallback fileCallback = nullptr;
    FileSystemCallback directoryCallback = nullptr;
    FileSystemCallback linkCallback = nullptr;
    int maxDepth = INT_MAX;
    int depthFilter = -1;
    int level = 0;
    unsigned char hiddenOnly = 0;
    unsigned char reportDirectories = 1;
    unsigned char reportFiles = 1;
    unsigned char collectPaths = 0;
};

} // namespace QRX2

#endif
