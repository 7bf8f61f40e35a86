#include "FileFuncImp.h"

#include <cstdlib>
#include <cstring>

#include "QRX2_BinaryStream.h"
#include "QRX2_FilePath.h"
#include "QRX2_Stream.h"
#include "qrx2_os.h"

namespace QRX2 {

namespace {

const int CopyChunk = 4096;

// The directory part of path (drive + dir) as a malloc'ed text, "" when the path has
// none. Answers false when the FilePath (or the copy) cannot be made.
bool directoryPart(const char* path, char** part) {
    *part = nullptr;
    Core* core = Core::getCorePointer();
    FilePath* filePath = core ? core->createAs<FilePath>(id_FilePath) : nullptr;
    if (!filePath)
        return false;
    filePath->setFullPath(path);
    filePath->setFileName(nullptr);
    const char* text = filePath->getFullPath();
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    *part = static_cast<char*>(std::malloc(length + 1));
    if (*part)
        std::memcpy(*part, text, length + 1);
    core->destroyAs(filePath);
    return *part != nullptr;
}

// A BinaryStream on path, switched to the open mode and opened; null (with nothing left behind)
// when it cannot be created, switched or opened.
BinaryStream* openStream(const char* path, int mode, Stream** stream) {
    *stream = nullptr;
    Core* core = Core::getCorePointer();
    BinaryStream* file = core ? core->createAs<BinaryStream>(id_BinaryStream) : nullptr;
    if (!file)
        return nullptr;
    Stream* s = getElementInterface<Stream>(file, interface_Stream);
    if (!s || file->setFileName(path) != Success || s->setOpenMode(mode) != Success ||
        s->open() != Success) {
        core->destroyAs(file);
        return nullptr;
    }
    *stream = s;
    return file;
}

// Answers whether the close succeeded: for a stream that wrote, that includes the final cut.
bool closeStream(BinaryStream*& file, Stream* stream) {
    if (!file)
        return false;
    bool closed = stream->close() == Success;
    Core* core = Core::getCorePointer();
    if (core) {
        core->destroyAs(file);
    } else {
        file->remReference();
        file = nullptr;
    }
    return closed;
}

} // namespace

TResult FileFuncImp::exit() {
    clearSharedEntry();
    return ElementImp::exit();
}

TResult FileFuncImp::directoryExists(const char* path) {
    char* part = nullptr;
    // Without a FilePath the folder counts as existing, so callers go on and find out later.
    if (!directoryPart(path, &part))
        return Success;
    size_t length = std::strlen(part);
    TResult result = Success;
    if (length > 0 && os::isPathSeparator(part[length - 1])) {
        part[length - 1] = '\0';
        result = fileExists(part);
    }
    std::free(part);
    return result;
}

TResult FileFuncImp::createDirectory(const char* path) {
    char* part = nullptr;
    if (!directoryPart(path, &part))
        return Failed;
    size_t length = std::strlen(part);
    if (length == 0) {
        std::free(part);
        return Success;
    }
    // Every prefix that ends before a separator is a level; a missing level is created, and a
    // failure (e.g. of the drive "C:") is ignored. An empty prefix (a path that starts with a
    // separator) names nothing and is skipped.
    size_t last = length;
    for (size_t i = 0; i < length; ++i) {
        if (!os::isPathSeparator(part[i]))
            continue;
        last = i;
        if (i == 0)
            continue;
        const char separator = part[i];
        part[i] = '\0';
        if (fileExists(part) != Success)
            os::createFolder(part);
        part[i] = separator;
    }
    if (last < length)
        part[last] = '\0';
    TResult result = fileExists(part);
    std::free(part);
    return result;
}

TResult FileFuncImp::removeDirectory(const char* path) {
    return path && os::removeFolder(path) ? Success : Failed;
}

TResult FileFuncImp::fileExists(const char* path) {
    if (!path)
        return Failed;
    os::FindData data;
    os::FindHandle find = os::findFirst(path, &data);
    if (!find)
        return Failed;
    os::findClose(find);
    return Success;
}

TResult FileFuncImp::copyFile(const char* source, const char* destination) {
    Stream* in = nullptr;
    Stream* out = nullptr;
    BinaryStream* inFile = source ? openStream(source, som_Read, &in) : nullptr;
    if (!inFile)
        return Failed;
    // A source whose size cannot be told (or is beyond what an int holds) cannot be copied
    // whole, so the destination is not even opened.
    int size = 0;
    if (in->getSize(&size) != Success || size < 0) {
        closeStream(inFile, in);
        return Failed;
    }
    BinaryStream* outFile = destination ? openStream(destination, som_Write, &out) : nullptr;
    if (!outFile) {
        closeStream(inFile, in);
        return Failed;
    }

    bool ok = false;
    char* buffer = static_cast<char*>(std::malloc(CopyChunk));
    if (buffer) {
        ok = true;
        if (size <= 0) {
            // A copy of an empty source is empty. A write of no bytes marks the
            // stream as written, so its close cuts an existing longer destination to 0.
            ok = out->write(buffer, 0) == 0;
        }
        // A short read or a failed or short write fails the copy.
        for (int remaining = size; ok && remaining > 0;) {
            int chunk = remaining < CopyChunk ? remaining : CopyChunk;
            ok = in->read(buffer, chunk) == chunk && out->write(buffer, chunk) == chunk;
            remaining -= chunk;
        }
        ok = ok && out->getError() == 0;
        std::free(buffer);
    }

    // The destination's close cuts it to the copied length; without that cut it is no copy.
    if (!closeStream(outFile, out))
        ok = false;
    closeStream(inFile, in);
    return ok ? Success : Failed;
}

TResult FileFuncImp::deleteFile(const char* path) {
    return path && os::deleteFile(path) ? Success : Failed;
}

TResult FileFuncImp::renameFile(const char* oldPath, const char* newPath) {
    return oldPath && newPath && os::renameFile(oldPath, newPath) ? Success : Failed;
}

TResult FileFuncImp::createEmptyFile(const char* path) {
    if (path) {
        os::FileHandle file = os::fileCreateEmpty(path);
        if (file)
            os::fileClose(file);
    }
    return Success;
}

TResult FileFuncImp::writeFile(const char* path, const void* data, int size) {
    if (!path || size < 0 || (size > 0 && !data))
        return Failed;
    Stream* out = nullptr;
    BinaryStream* file = openStream(path, som_Write, &out);
    if (!file)
        return Failed;
    // Also for size 0: the write marks the stream as written, so close leaves exactly size bytes.
    int written = out->write(data ? data : "", size);
    bool ok = written == size && out->getError() == 0;
    if (!closeStream(file, out))
        ok = false;
    return ok ? Success : Failed;
}

TResult FileFuncImp::readFile(const char* path, char** data, unsigned* size, int spare) {
    if (data)
        *data = nullptr;
    if (!path || !data || !size || spare < 0)
        return Failed;
    Stream* in = nullptr;
    BinaryStream* file = openStream(path, som_Read, &in);
    if (!file)
        return Failed;
    int fileSize = 0;
    if (in->getSize(&fileSize) != Success || fileSize < 0) {
        closeStream(file, in);
        return Failed;
    }
    *size = static_cast<unsigned>(fileSize);

    size_t bytes = static_cast<size_t>(fileSize) + static_cast<size_t>(spare);
    char* buffer = static_cast<char*>(std::malloc(bytes ? bytes : 1));
    if (!buffer || (fileSize > 0 && in->read(buffer, fileSize) != fileSize)) {
        std::free(buffer);
        closeStream(file, in);
        return Failed;
    }
    closeStream(file, in);
    *data = buffer;
    return Success;
}

} // namespace QRX2
