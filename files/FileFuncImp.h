#ifndef QRX2_FILEFUNCIMP_H
#define QRX2_FILEFUNCIMP_H

#include "ElementImp.h"
#include "QRX2_FileFunc.h"

namespace QRX2 {

// Stateless whole-file and folder operations. Contents travel through BinaryStream elements,
// everything else through the os layer. Often the core's shared FileFunc: exit clears that entry.
class FileFuncImp : public ElementImp<FileFunc, id_FileFunc> {
public:
    explicit FileFuncImp(Core* core) : ElementImp(core) {}

    TResult exit() override;

    TResult directoryExists(const char* path) override;
    TResult createDirectory(const char* path) override;
    TResult removeDirectory(const char* path) override;
    TResult fileExists(const char* path) override;
    TResult copyFile(const char* source, const char* destination) override;
    TResult deleteFile(const char* path) override;
    TResult renameFile(const char* oldPath, const char* newPath) override;
    TResult createEmptyFile(const char* path) override;
    TResult writeFile(const char* path, const void* data, int size) override;
    TResult readFile(const char* path, char** data, unsigned* size, int spare) override;

protected:
    ~FileFuncImp() override {}
};

} // namespace QRX2

#endif
