#ifndef QRX2_FILEPATHIMP_H
#define QRX2_FILEPATHIMP_H

#include <cstddef>

#include "ElementImp.h"
#include "QRX2_FilePath.h"
#include "QRX2_String.h"

namespace QRX2 {

// One path kept as a whole text and split into drive, dir, file name, name and ext. Components
// are String elements created on demand through the core; an absent component is null. After
// every operation full path = drive + dir + file name (a path with separators but
// no ':' gets an absent drive and the dir up to its last separator).
class FilePathImp : public ElementImp<FilePath, id_FilePath> {
public:
    explicit FilePathImp(Core* core) : ElementImp(core) {}

    TResult exit() override;

    const char* getFullPath() override;
    TResult setFullPath(const char* path) override;
    TResult addToFullPath(const char* text) override;
    const char* getDrive() override;
    TResult setDrive(const char* drive) override;
    TResult addToDrive(const char* text) override;
    const char* getDir() override;
    TResult setDir(const char* dir) override;
    TResult addToDir(const char* text) override;
    const char* getFileName() override;
    TResult setFileName(const char* fileName) override;
    TResult addToFileName(const char* text) override;
    const char* getName() override;
    TResult setName(const char* name) override;
    TResult addToName(const char* text) override;
    const char* getExt() override;
    TResult setExt(const char* ext) override;
    TResult addToExt(const char* text) override;

protected:
    ~FilePathImp() override {}

private:
    // Replaces the full-path text by a copy of the given bytes; false when out of memory.
    bool replaceFullPath(const char* text, size_t length);
    void splitFullPath();
    void splitFileName();
    void composeFileName();
    void composeFullPath();
    void removeComponent(String*& component);
    // The component's text := text; null removes it, an absent component is created first.
    void setComponent(String*& component, const char* text);
    // The component's text := the length bytes at text (a part of a longer text).
    void setComponentPart(String*& component, const char* text, size_t length);
    // The component's text := its text + text; null changes nothing.
    void addToComponent(String*& component, const char* text);

    char* fullPath = nullptr;
    String* drive = nullptr;
    String* dir = nullptr;
    String* fileName = nullptr;
    String* name = nullptr;
    String* ext = nullptr;
};

} // namespace QRX2

#endif
