#include "BinaryStreamImp.h"

#include <climits>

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

TResult BinaryStreamImp::open() {
    // A second open would lose the handle of the first.
    if (file)
        return Failed;
    const char* path = getFileName();
    int access;
    if (openMode == som_Read) {
        // Reading must not leave behind an empty file where there was none. The name is taken
        // as it is: a pattern that matches some other file does not make this one exist.
        if (!path || !os::pathExists(path))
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
    bool ok = true;
    // A stream that only read must not cut the file short at wherever it stopped reading. One
    // that wrote is cut at its file pointer; when that cannot be done, or the pointer or size
    // cannot even be told, old bytes may follow the new ones, and the caller must hear of it.
    // A read-only handle wrote nothing (its writes failed and marked the error) and cannot cut.
    if (writtenMark && openMode != som_Read) {
        unsigned long long here = 0, end = 0;
        if (!os::fileSeek(file, 0, os::so_Current, &here) || !os::fileSize(file, &end))
            ok = false;
        else if (end != here && !os::fileTruncate(file))
            ok = false;
    }
    if (!os::fileClose(file))
        ok = false;
    file = nullptr;
    return ok ? Success : Failed;
}

int BinaryStreamImp::getError() { return errorMark; }

TResult BinaryStreamImp::getSize(int* size) {
    unsigned long long bytes = 0;
    if (!size || !file || !os::fileSize(file, &bytes))
        return Failed;
    // Sizes travel as int. A larger file has no size that callers could use, and a cut-down
    // one would have them copy or pack part of it as if it were all.
    if (bytes > static_cast<unsigned long long>(INT_MAX))
        return Failed;
    *size = static_cast<int>(bytes);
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
