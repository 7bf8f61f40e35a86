#include "MemoryStreamImp.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "MemoryGrowth.h"

namespace QRX2 {

TResult MemoryStreamImp::exit() {
    std::free(buffer);
    buffer = nullptr;
    return ElementImp::exit();
}

// Accepted for the callers that pass a variant to every stream; there is nothing to select.
TResult MemoryStreamImp::setType(int) { return Success; }

void* MemoryStreamImp::getInterface(InterfaceID id) {
    return id == interface_Stream ? static_cast<Stream*>(this) : nullptr;
}

void MemoryStreamImp::setData(const void* data, int newSize) {
    char* copy = nullptr;
    if (data && newSize > 0) {
        copy = static_cast<char*>(std::malloc(static_cast<size_t>(newSize)));
        // Without room for the copy the old contents are the better thing to keep.
        if (!copy)
            return;
        // Copied before the old block goes: data may point into it.
        std::memcpy(copy, data, static_cast<size_t>(newSize));
    } else {
        newSize = 0;
    }
    std::free(buffer);
    buffer = copy;
    capacity = newSize;
    size = newSize;
}

TResult MemoryStreamImp::open() { return Success; }
int MemoryStreamImp::isClosed() { return 0; }
TResult MemoryStreamImp::close() { return Success; }
int MemoryStreamImp::getError() { return 0; }

TResult MemoryStreamImp::getSize(int* result) {
    if (!result)
        return Failed;
    *result = size;
    return Success;
}

TResult MemoryStreamImp::getPosition(int* result) {
    if (!result)
        return Failed;
    *result = position;
    if (position < size)
        state = ms_Good;
    return Success;
}

TResult MemoryStreamImp::setPosition(int newPosition) {
    position = newPosition;
    if (position < size)
        state = ms_Good;
    return Success;
}

int MemoryStreamImp::getOpenMode() { return 0; }
TResult MemoryStreamImp::setUserFlags(int) { return Failed; }
TResult MemoryStreamImp::setOpenMode(int) { return Failed; }
int MemoryStreamImp::getAccessMode() { return 0; }
TResult MemoryStreamImp::setAccessMode(int) { return Failed; }
int MemoryStreamImp::getUserFlags() { return 0; }

int MemoryStreamImp::writeShort(short value) { return write(&value, sizeof value); }
int MemoryStreamImp::writeInt(int value) { return write(&value, sizeof value); }
int MemoryStreamImp::writeFloat(float value) { return write(&value, sizeof value); }
int MemoryStreamImp::writeDouble(double value) { return write(&value, sizeof value); }

bool MemoryStreamImp::reserve(int count, long long end) {
    if (growMemory(buffer, capacity, size, count, end))
        return true;
    state = ms_OutOfMemory;
    return false;
}

int MemoryStreamImp::write(const void* data, int count) {
    if (state != ms_Good)
        return 0;
    // A position set before the start, or a block that is not there, writes nothing.
    if (count < 0 || position < 0 || (!data && count > 0))
        return 0;
    long long end = static_cast<long long>(position) + count;
    if (!reserve(count, end))
        return 0;
    // A write past the end leaves a gap; zero it rather than expose stale heap bytes.
    if (position > size)
        std::memset(buffer + size, 0, static_cast<size_t>(position - size));
    if (count > 0)
        std::memcpy(buffer + position, data, static_cast<size_t>(count));
    position = static_cast<int>(end);
    if (position > size)
        size = position;
    return count;
}

int MemoryStreamImp::readShort(short* value) { return read(value, sizeof *value); }
int MemoryStreamImp::readInt(int* value) { return read(value, sizeof *value); }
int MemoryStreamImp::readFloat(float* value) { return read(value, sizeof *value); }
int MemoryStreamImp::readDouble(double* value) { return read(value, sizeof *value); }

int MemoryStreamImp::read(void* data, int count) {
    if (position >= size || position < 0 || count <= 0 || !data)
        return 0;
    // Reaching the end, even exactly, marks it: writes wait until the position moves back.
    if (static_cast<long long>(position) + count >= size) {
        state = ms_EndOfData;
        count = size - position;
    }
    std::memcpy(data, buffer + position, static_cast<size_t>(count));
    position += count;
    return count;
}

} // namespace QRX2
