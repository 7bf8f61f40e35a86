#include "BinaryStreamImp.h"

#include "QRX2_FileFunc.h"

namespace QRX2 {

TResult BinaryStreamImp::exit() {
    if (file)
        close();
    setFileName(nullptr);
    return ElementImp::exit();
}

void* BinaryStreamImp::getInterface(InterfaceID id) {
    return id == interface_Stream ? static_cast<Stream*>(this) : nullptr;
}

const char* BinaryStreamImp::getFileName() { return QRX2::getString(fileName); }

TResult BinaryStreamImp::setFileName(const char* path) {
    // The name only matters to the next open; an open file keeps going.
    return QRX2::setString(Core::getCorePointer(), fileName, path);
}

bool BinaryStreamImp::fileExists() {
    Core* core = Core::getCorePointer();
    FileFunc* fileFunc = core ? core->createAs<FileFunc>(id_FileFunc) : nullptr;
    // Without a FileFunc nothing can be shown to exist.
    if (!fileFunc)
        return false;
    bool exists = fileFunc->fileExists(getFileName()) == Success;
    core->destroyAs(fileFunc);
    return exists;
}

TResult BinaryStreamImp::open() {
    // A second open would lose the handle of the first.
    if (file)
        return Failed;
    const char* path = getFileName();
    bool exists = path && fileExists();
    int access;
    if (openMode == som_Read) {
        // Reading must not leave behind an empty file where there was none.
        if (!exists)
            return Failed;
        access = os::fa_Read;
    } else if (openMode == som_Write) {
        access = os::fa_Write;
    } else {
        access = os::fa_Read | os::fa_Write;
    }
    int hint = accessMode == sam_Sequential ? os::fh_Sequential : os::fh_Random;
    os::FileHandle opened = path ? os::fileOpen(path, access, hint) : nullptr;
    if (!opened)
        return FileGeneralError;
    file = opened;
    writtenMark = 0;
    return Success;
}

int BinaryStreamImp::isClosed() { return file ? 0 : 1; }

TResult BinaryStreamImp::close() {
    if (!file)
        return Failed;
    unsigned long long here = 0;
    // A stream that only read must not cut the file short at wherever it stopped reading.
    if (!writtenMark)
        os::fileSeek(file, 0, os::so_End, &here);
    unsigned long long end = 0;
    if (os::fileSeek(file, 0, os::so_Current, &here) && os::fileSize(file, &end) && end != here)
        os::fileTruncate(file);
    os::fileClose(file);
    file = nullptr;
    return Success;
}

int BinaryStreamImp::getError() { return errorMark; }

TResult BinaryStreamImp::getSize(int* size) {
    unsigned long long bytes = 0;
    if (!size || !file || !os::fileSize(file, &bytes))
        return Failed;
    // Files are below 4 GiB; the size travels as the low 32 bits.
    *size = static_cast<int>(static_cast<unsigned int>(bytes));
    return Success;
}

TResult BinaryStreamImp::getPosition(int* position) {
    unsigned long long here = 0;
    if (position && file && os::fileSeek(file, 0, os::so_Current, &here))
        *position = static_cast<int>(static_cast<unsigned int>(here));
    return Success;
}

TResult BinaryStreamImp::setPosition(int position) {
    unsigned long long here = 0;
    errorMark = file && os::fileSeek(file, position, os::so_Begin, &here) ? 0 : 1;
    return errorMark ? Failed : Success;
}

int BinaryStreamImp::getOpenMode() { return openMode; }

TResult BinaryStreamImp::setUserFlags(int flags) {
    if (!isClosed())
        return Failed;
    userFlags = flags;
    return Success;
}

TResult BinaryStreamImp::setOpenMode(int mode) {
    if (!isClosed())
        return Failed;
    openMode = mode;
    return Success;
}

int BinaryStreamImp::getAccessMode() { return accessMode; }

TResult BinaryStreamImp::setAccessMode(int mode) {
    if (!isClosed())
        return Failed;
    accessMode = mode;
    return Success;
}

int BinaryStreamImp::getUserFlags() { return userFlags; }

int BinaryStreamImp::transferOut(const void* data, int size) {
    writtenMark = 1;
    unsigned int done = 0;
    // A closed stream, a negative size or a missing block fail like the refused system call.
    if (!file || size < 0 || (!data && size > 0) ||
        !os::fileWrite(file, data, static_cast<unsigned int>(size), &done)) {
        errorMark = 1;
        return 0;
    }
    return static_cast<int>(done);
}

int BinaryStreamImp::transferIn(void* data, int size) {
    unsigned int done = 0;
    if (!file || size < 0 || (!data && size > 0) ||
        !os::fileRead(file, data, static_cast<unsigned int>(size), &done)) {
        errorMark = 1;
        return 0;
    }
    return static_cast<int>(done);
}

int BinaryStreamImp::writeShort(short value) { return transferOut(&value, sizeof value); }
int BinaryStreamImp::writeInt(int value) { return transferOut(&value, sizeof value); }
int BinaryStreamImp::writeFloat(float value) { return transferOut(&value, sizeof value); }
int BinaryStreamImp::writeDouble(double value) { return transferOut(&value, sizeof value); }
int BinaryStreamImp::write(const void* data, int size) { return transferOut(data, size); }

// A value read at the end of the file answers a short count; only block reads call that an
// error, since value readers check the count themselves.
int BinaryStreamImp::readShort(short* value) { return transferIn(value, sizeof *value); }
int BinaryStreamImp::readInt(int* value) { return transferIn(value, sizeof *value); }
int BinaryStreamImp::readFloat(float* value) { return transferIn(value, sizeof *value); }
int BinaryStreamImp::readDouble(double* value) { return transferIn(value, sizeof *value); }

int BinaryStreamImp::read(void* data, int size) {
    int done = transferIn(data, size);
    if (done < size)
        errorMark = 1;
    return done;
}

} // namespace QRX2
