#include "BufferImp.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "StringImp.h"

namespace QRX2 {

TResult BufferImp::exit() {
    std::free(data);
    data = nullptr;
    size = 0;
    return ElementImp::exit();
}

void* BufferImp::getInterface(InterfaceID id) {
    if (id == interface_Crunch)
        return static_cast<Crunch*>(this);
    if (id == interface_IO)
        return static_cast<IO*>(this);
    return nullptr;
}

const char* BufferImp::getData() { return data; }

unsigned int BufferImp::getSize() { return size; }

TResult BufferImp::setSize(unsigned int newSize) {
    if (newSize == size)
        return Success;
    if (newSize == 0) {
        std::free(data);
        data = nullptr;
        size = 0;
        return Success;
    }
    char* block = static_cast<char*>(std::malloc(newSize));
    if (!block)
        return OutOfMemory;
    unsigned int kept = newSize < size ? newSize : size;
    if (kept)
        std::memcpy(block, data, kept);
    std::memset(block + kept, 0, newSize - kept);
    std::free(data);
    data = block;
    size = newSize;
    return Success;
}

TResult BufferImp::setData(const char* source, unsigned int newSize) {
    if (!source)
        return newSize > 0 ? Failed : setSize(0);
    if (newSize == 0)
        return setSize(0);
    // The old block goes only after the copy: source may point into it.
    char* block = static_cast<char*>(std::malloc(newSize));
    if (!block)
        return OutOfMemory;
    std::memcpy(block, source, newSize);
    std::free(data);
    data = block;
    size = newSize;
    return Success;
}

TResult BufferImp::appendData(const char* source, unsigned int added) {
    if (!source)
        return added > 0 ? Failed : Success;
    if (added == 0)
        return Success;
    if (added > UINT_MAX - size)
        return OutOfMemory;
    // Built here rather than through setSize, which would free the old block while source may
    // still point into it.
    unsigned int oldSize = size;
    char* block = static_cast<char*>(std::malloc(oldSize + added));
    if (!block)
        return OutOfMemory;
    if (oldSize)
        std::memcpy(block, data, oldSize);
    std::memcpy(block + oldSize, source, added);
    std::free(data);
    data = block;
    size = oldSize + added;
    return Success;
}

// Blocks only take part in the crunch pass for kind 2.
TResult BufferImp::checkCrunch(int, int kind) { return kind == 2 ? Success : SkipCrunch; }

TResult BufferImp::crunch(int, int) { return Success; }

int BufferImp::getCrunchIndex() { return crunchIndex; }

void BufferImp::setCrunchIndex(int index) { crunchIndex = index; }

int BufferImp::compare(Element* other) {
    Buffer* otherBuffer = static_cast<Buffer*>(safeElementCast(other, id_Buffer));
    if (!otherBuffer)
        return 1;
    const char* otherData = otherBuffer->getData();
    // An empty buffer equals nothing, not even another empty buffer.
    if (otherBuffer->getSize() != size || !data || !otherData)
        return 1;
    return std::memcmp(data, otherData, size) == 0 ? 0 : 1;
}

TResult BufferImp::save(Stream* stream, int) {
    if (!stream)
        return Failed;
    stream->writeInt(static_cast<int>(size));
    if (size > 0)
        stream->write(data, static_cast<int>(size));
    return static_cast<TResult>(stream->getError());
}

TResult BufferImp::load(Stream* stream, int) {
    if (!stream)
        return Failed;
    int rawSize = 0; // stays 0 when the stream has nothing left
    stream->readInt(&rawSize);
    unsigned int newSize = static_cast<unsigned int>(rawSize);
    // A damaged size must not make us allocate or read more than the data can hold.
    if (newSize > streamBytesLeft(stream))
        return Failed;
    // A failed resize keeps the old, smaller block: reading into it would overrun it.
    if (setSize(newSize) != Success)
        return Failed;
    if (newSize == 0)
        return Success;
    // A short read shows in the stream's error state.
    stream->read(data, static_cast<int>(newSize));
    return Success;
}

} // namespace QRX2
