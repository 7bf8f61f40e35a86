#include "CompressStreamImp.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "MemoryGrowth.h"
#include "qrx2_os.h"

namespace QRX2 {

namespace {

const int HEADER_SIZE = 8;
const char PACKED_TAG[4] = {'P', 'A', 'C', 0};
const char RAW_TAG[4] = {'R', 'A', 'W', 0};

// Deflate cannot expand its input by more than about 1032 to 1; a recorded length above what
// the payload could inflate to is damage, and must not decide how much we allocate. The
// constant covers the zlib header and trailer of a tiny stream.
const unsigned long long MAX_INFLATE_RATIO = 1032;
const unsigned long long INFLATE_SLACK = 1024;

// The save room for compression: the data size, at least 256, plus half of it.
const int MIN_ROOM_BASE = 256;

// The open modes that load and that save.
bool loads(int openMode) { return openMode == som_ReadWrite || openMode == som_Read; }
bool saves(int openMode) { return openMode == som_ReadWrite || openMode == som_Write; }


unsigned readU32(const unsigned char* bytes) {
    return static_cast<unsigned>(bytes[0]) | static_cast<unsigned>(bytes[1]) << 8 |
           static_cast<unsigned>(bytes[2]) << 16 | static_cast<unsigned>(bytes[3]) << 24;
}

void putU32(unsigned char* bytes, unsigned value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Bytes the stream holds from `from` on, or -1 when it cannot tell its size.
long long bytesFrom(Stream* stream, long long from) {
    int total = -1;
    if (stream->getSize(&total) != Success || total < 0)
        return -1;
    return from < total ? total - from : 0;
}

// Bytes left after the stream's position, or -1 when it cannot tell.
long long bytesLeft(Stream* stream) {
    // The file stream answers Success even when the system cannot tell, leaving this untouched.
    int at = -1;
    if (stream->getPosition(&at) != Success || at < 0)
        return -1;
    return bytesFrom(stream, at);
}

// A whole transfer or a failure: a short write would leave a blob that cannot be read back.
bool writeAll(Stream* stream, const void* data, int count) {
    return count <= 0 || stream->write(data, count) == count;
}

} // namespace

TResult CompressStreamImp::init() {
    Core* core = Core::getCorePointer();
    device = core ? core->createAs<CompressDevice>(id_CompressDevice) : nullptr;
    if (!device)
        return Failed;
    device->addReference();
    return Success;
}

TResult CompressStreamImp::exit() {
    close();
    if (device) {
        Core* core = Core::getCorePointer();
        if (core)
            core->destroyAs(device);
        else
            device->remReference();
        device = nullptr;
    }
    freeData();
    return ElementImp::exit();
}

// Accepted for the callers that pass a variant to every stream; there is nothing to select.
TResult CompressStreamImp::setType(int) { return Success; }

void* CompressStreamImp::getInterface(InterfaceID id) {
    return id == interface_Stream ? static_cast<Stream*>(this) : nullptr;
}

Stream* CompressStreamImp::getSourceStream() { return source; }

TResult CompressStreamImp::setSourceStream(Stream* newSource) {
    source = newSource;
    return Success;
}

Stream* CompressStreamImp::getDestinationStream() { return destination; }

TResult CompressStreamImp::setDestinationStream(Stream* newDestination) {
    destination = newDestination;
    return Success;
}

ArchiveEntry* CompressStreamImp::getArchiveEntry() { return entry; }

TResult CompressStreamImp::setArchiveEntry(ArchiveEntry* newEntry) {
    entry = newEntry;
    return Success;
}

int CompressStreamImp::getPlainMode() { return plainMode; }

TResult CompressStreamImp::setPlainMode(int plain) {
    plainMode = plain;
    return Success;
}

void CompressStreamImp::freeData() {
    std::free(buffer);
    buffer = nullptr;
    capacity = 0;
    size = 0;
    position = 0;
}

TResult CompressStreamImp::open() {
    // An open stream keeps its data; a failed open stays visible until close clears it.
    if (openStatus != os_Closed)
        return Failed;
    openStatus = OpenInProgress;
    freeData();
    state = cs_Good;

    TResult result = Success;
    // A scratch stream is a plain memory buffer: nothing to load, nothing will be saved.
    if (accessMode != sam_Plain) {
        if (saves(openMode))
            result = prepareDestination();
        if (result == Success && loads(openMode))
            result = load();
    }
    if (result != Success) {
        // What a failed load left behind is no data; close releases it all the same.
        size = 0;
        position = 0;
    }
    openStatus = result;
    return result;
}

TResult CompressStreamImp::prepareDestination() {
    if (!destination)
        return Failed;
    // A destination that is already open is written at its position: the archive places its
    // blobs back to back that way.
    if (destination->isClosed() == 1)
        return destination->open();
    return Success;
}

TResult CompressStreamImp::load() {
    if (!source)
        return Failed;
    if (source->isClosed() == 1) {
        TResult opened = source->open();
        if (opened != Success)
            return opened;
    }
    // Without an entry there is nothing to say where or how long the data is.
    if (!entry)
        return Success;
    if (plainMode == 1)
        return loadPlain();
    if (plainMode == 0)
        return loadBlob();
    return Success;
}

TResult CompressStreamImp::loadPlain() {
    unsigned offset = entry->getOffset();
    unsigned stored = entry->getSize();
    if (offset > INT_MAX || stored > INT_MAX)
        return Failed;
    long long available = bytesFrom(source, offset);
    if (available >= 0 && stored > available)
        return Failed;
    if (stored > 0) {
        buffer = static_cast<char*>(std::malloc(stored));
        if (!buffer)
            return Failed;
        capacity = static_cast<int>(stored);
    }
    if (source->setPosition(static_cast<int>(offset)) != Success)
        return Failed;
    int wanted = static_cast<int>(stored);
    int got = wanted > 0 ? source->read(buffer, wanted) : 0;
    if (got != wanted || source->getError() != 0)
        return Failed;
    size = wanted;
    return Success;
}

TResult CompressStreamImp::loadBlob() {
    // The caller has placed the source at the blob.
    unsigned char header[HEADER_SIZE];
    if (source->read(header, HEADER_SIZE) != HEADER_SIZE)
        return Failed;
    unsigned length = readU32(header + 4);
    if (std::memcmp(header, RAW_TAG, 4) == 0)
        return loadRaw(length);
    if (std::memcmp(header, PACKED_TAG, 4) == 0)
        return loadPacked(length);
    // A tag we do not know carries nothing we could load.
    return Success;
}

TResult CompressStreamImp::loadRaw(unsigned length) {
    // An empty file packed into an archive is an empty entry, not a damaged one.
    if (length == 0)
        return Success;
    unsigned stored = entry->getSize();
    if (stored < HEADER_SIZE || length > stored - HEADER_SIZE || length > INT_MAX)
        return Failed;
    long long left = bytesLeft(source);
    if (left >= 0 && length > left)
        return Failed;
    buffer = static_cast<char*>(std::malloc(length));
    if (!buffer)
        return Failed;
    capacity = static_cast<int>(length);
    // A truncated entry must not pass for a complete one.
    if (source->read(buffer, static_cast<int>(length)) != static_cast<int>(length))
        return Failed;
    size = static_cast<int>(length);
    return Success;
}

TResult CompressStreamImp::loadPacked(unsigned length) {
    unsigned stored = entry->getSize();
    if (stored <= HEADER_SIZE)
        return Failed;
    unsigned long long payload = stored - HEADER_SIZE;
    if (payload > INT_MAX)
        return Failed;
    long long left = bytesLeft(source);
    if (left >= 0 && static_cast<long long>(payload) > left)
        return Failed;
    if (length > INT_MAX || length > payload * MAX_INFLATE_RATIO + INFLATE_SLACK)
        return Failed;

    // A recorded length of 0 still has its (empty) zlib stream checked; one spare byte shows
    // whether the stream holds more than was recorded.
    char spare = 0;
    char* target = &spare;
    int room = 1;
    if (length > 0) {
        buffer = static_cast<char*>(std::malloc(length));
        if (!buffer)
            return Failed;
        capacity = static_cast<int>(length);
        target = buffer;
        room = static_cast<int>(length);
    }
    char* packed = static_cast<char*>(std::malloc(payload));
    if (!packed)
        return Failed;
    int n = static_cast<int>(payload);
    if (source->read(packed, n) != n) {
        std::free(packed);
        return Failed;
    }
    int produced = room;
    os::lockDecompression();
    int code = device->uncompress(target, &produced, packed, n);
    os::unlockDecompression();
    std::free(packed);
    if (code != 0 || produced < 0 || static_cast<unsigned>(produced) > length)
        return Failed;
    size = produced;
    return Success;
}

TResult CompressStreamImp::close() {
    // A failed open keeps its result as the status: the stream reports it rather than pass for
    // a closed one that could simply be opened again.
    if (openStatus != os_Open) {
        freeData();
        entry = nullptr;
        return static_cast<TResult>(openStatus);
    }
    TResult result = Success;
    if (accessMode != sam_Plain && saves(openMode))
        result = save();
    openStatus = os_Closed;
    freeData();
    entry = nullptr;
    return result;
}

TResult CompressStreamImp::save() {
    if (!destination)
        return Failed;
    if (plainMode != 0) {
        if (!buffer)
            return Failed;
        return writeAll(destination, buffer, size) ? Success : Failed;
    }
    int blobSize = 0;
    char* blob = packBlob(device, buffer, size, &blobSize);
    if (!blob)
        return Failed;
    bool written = writeAll(destination, blob, blobSize);
    std::free(blob);
    return written ? Success : Failed;
}

char* packBlob(CompressDevice* device, const void* data, int size, int* blobSize) {
    if (!device || !blobSize || size < 0 || (!data && size > 0))
        return nullptr;
    long long base = size < MIN_ROOM_BASE ? MIN_ROOM_BASE : size;
    long long room = base + base / 2;
    if (room > INT_MAX - HEADER_SIZE)
        room = INT_MAX - HEADER_SIZE;
    char* blob = static_cast<char*>(std::malloc(static_cast<size_t>(HEADER_SIZE + room)));
    if (!blob)
        return nullptr;
    // zlib wants a real address even for no input.
    static const char nothing = 0;
    const void* input = data ? data : &nothing;
    int packedLength = static_cast<int>(room);
    int code = device->compress(blob + HEADER_SIZE, &packedLength, input, size);
    // Data that does not compress is kept as it is rather than lost.
    if (code != 0) {
        char* grown = static_cast<char*>(std::realloc(blob, static_cast<size_t>(HEADER_SIZE) +
                                                                static_cast<size_t>(size)));
        if (!grown) {
            std::free(blob);
            return nullptr;
        }
        blob = grown;
        if (size > 0)
            std::memcpy(blob + HEADER_SIZE, input, static_cast<size_t>(size));
        packedLength = size;
    }
    std::memcpy(blob, code == 0 ? PACKED_TAG : RAW_TAG, 4);
    putU32(reinterpret_cast<unsigned char*>(blob) + 4, static_cast<unsigned>(size));
    *blobSize = HEADER_SIZE + packedLength;
    return blob;
}

int CompressStreamImp::isClosed() { return openStatus; }
int CompressStreamImp::getError() { return state; }

TResult CompressStreamImp::getSize(int* result) {
    if (!result)
        return Failed;
    *result = size;
    return Success;
}

TResult CompressStreamImp::getPosition(int* result) {
    if (openStatus != os_Open || !result)
        return Failed;
    *result = position;
    if (position < size)
        state = cs_Good;
    return Success;
}

TResult CompressStreamImp::setPosition(int newPosition) {
    if (openStatus != os_Open || newPosition < 0 || newPosition > size)
        return Failed;
    position = newPosition;
    if (position < size)
        state = cs_Good;
    return Success;
}

int CompressStreamImp::getOpenMode() { return openMode; }

TResult CompressStreamImp::setUserFlags(int flags) {
    if (openStatus != os_Closed)
        return Failed;
    userFlags = flags;
    return Success;
}

TResult CompressStreamImp::setOpenMode(int mode) {
    if (openStatus != os_Closed)
        return Failed;
    openMode = mode;
    return Success;
}

int CompressStreamImp::getAccessMode() { return accessMode; }

TResult CompressStreamImp::setAccessMode(int mode) {
    if (openStatus != os_Closed)
        return Failed;
    accessMode = mode;
    return Success;
}

int CompressStreamImp::getUserFlags() { return userFlags; }

int CompressStreamImp::writeShort(short value) { return write(&value, sizeof value); }
int CompressStreamImp::writeInt(int value) { return write(&value, sizeof value); }
int CompressStreamImp::writeFloat(float value) { return write(&value, sizeof value); }
int CompressStreamImp::writeDouble(double value) { return write(&value, sizeof value); }

bool CompressStreamImp::reserve(int count, long long end) {
    if (growMemory(buffer, capacity, size, count, end))
        return true;
    state = cs_OutOfMemory;
    return false;
}

int CompressStreamImp::write(const void* data, int count) {
    if (openStatus != os_Open || state != cs_Good)
        return 0;
    if (count < 0 || (!data && count > 0))
        return 0;
    long long end = static_cast<long long>(position) + count;
    if (!reserve(count, end))
        return 0;
    if (count > 0)
        std::memcpy(buffer + position, data, static_cast<size_t>(count));
    position = static_cast<int>(end);
    if (position > size)
        size = position;
    return count;
}

int CompressStreamImp::readShort(short* value) { return read(value, sizeof *value); }
int CompressStreamImp::readInt(int* value) { return read(value, sizeof *value); }
int CompressStreamImp::readFloat(float* value) { return read(value, sizeof *value); }
int CompressStreamImp::readDouble(double* value) { return read(value, sizeof *value); }

int CompressStreamImp::read(void* data, int count) {
    if (openStatus != os_Open || state != cs_Good)
        return 0;
    if (position >= size || count <= 0 || !data)
        return 0;
    // Reaching the end, even exactly, marks it: reads and writes wait until the position moves
    // back.
    if (static_cast<long long>(position) + count >= size) {
        state = cs_EndOfData;
        count = size - position;
    }
    std::memcpy(data, buffer + position, static_cast<size_t>(count));
    position += count;
    return count;
}

} // namespace QRX2
