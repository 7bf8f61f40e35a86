/*
 * Declares a path that can be read, replaced or extended as a whole or one component at a time.
 * Edits answer a TResult, so a caller can tell when one did not succeed.
 */
#ifndef QRX2_FILEPATH_H
#define QRX2_FILEPATH_H

#include "QRX2_Element.h"

namespace QRX2 {

// A path kept split into drive, dir, file name, name and ext. Getters answer null for an
// absent component.
class FilePath : public Element {
protected:
    // Protected, so client code cannot delete a FilePath; the last remReference ends it through
    // exit().
    ~FilePath() override {}

public:
    virtual const char* getFullPath() = 0;
    virtual TResult setFullPath(const char* path) = 0;
    virtual TResult addToFullPath(const char* text) = 0;
    // Test the pointer before use: without a drive it is null, which strlen or a std::string
    // constructor must not be given.
    virtual const char* getDrive() = 0;
    virtual TResult setDrive(const char* drive) = 0;
    virtual TResult addToDrive(const char* text) = 0;
    virtual const char* getDir() = 0;
    virtual TResult setDir(const char* dir) = 0;
    virtual TResult addToDir(const char* text) = 0;
    virtual const char* getFileName() = 0;
    virtual TResult setFileName(const char* fileName) = 0;
    virtual TResult addToFileName(const char* text) = 0;
    virtual const char* getName() = 0;
    virtual TResult setName(const char* name) = 0;
    virtual TResult addToName(const char* text) = 0;
    virtual const char* getExt() = 0;
    virtual TResult setExt(const char* ext) = 0;
    virtual TResult addToExt(const char* text) = 0;
};

} // namespace QRX2

#endif
