#ifndef QRX2_FILEFUNC_H
#define QRX2_FILEFUNC_H

#include "QRX2_Element.h"

namespace QRX2 {

// Whole-file and folder operations. Every answer is 0 for "yes" or "done", 1 otherwise.
class FileFunc : public Element {
protected:
    ~FileFunc() override {}

public:
    virtual TResult directoryExists(const char* path) = 0;
    virtual TResult createDirectory(const char* path) = 0;
    virtual TResult removeDirectory(const char* path) = 0;
    virtual TResult fileExists(const char* path) = 0;
    virtual TResult copyFile(const char* source, const char* destination) = 0;
    virtual TResult deleteFile(const char* path) = 0;
    virtual TResult renameFile(const char* oldPath, const char* newPath) = 0;
    virtual TResult createEmptyFile(const char* path) = 0;
    virtual TResult writeFile(const char* path, const void* data, int size) = 0;
    // *data is a new malloc'ed block of *size + spare bytes that the caller frees.
    virtual TResult readFile(const char* path, char** data, unsigned* size, int spare) = 0;
};

} // namespace QRX2

#endif
