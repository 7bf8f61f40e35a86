#include "ArchiveEntryImp.h"

#include <cstdlib>

#include "StringImp.h"

namespace QRX2 {

namespace {

// The name count is 16 bits wide and includes the terminator.
const unsigned MAX_NAME_BYTES = 0xFFFF;

} // namespace

TResult ArchiveEntryImp::exit() {
    setName(nullptr);
    return ElementImp::exit();
}

void* ArchiveEntryImp::getInterface(InterfaceID id) {
    return id == interface_IO ? static_cast<IO*>(this) : nullptr;
}

const char* ArchiveEntryImp::getName() { return QRX2::getString(name); }

TResult ArchiveEntryImp::setName(const char* value) {
    return QRX2::setString(Core::getCorePointer(), name, value);
}

unsigned ArchiveEntryImp::getOffset() { return offset; }

TResult ArchiveEntryImp::setOffset(unsigned value) {
    offset = value;
    return Success;
}

unsigned ArchiveEntryImp::getSize() { return size; }

TResult ArchiveEntryImp::setSize(unsigned value) {
    size = value;
    return Success;
}

TResult ArchiveEntryImp::load(Stream* stream, int) {
    if (!stream)
        return Failed;
    // A record always carries a name, if only the empty one.
    if (!getName() && setName("") != Success)
        return Failed;

    short rawCount = 0;
    if (stream->readShort(&rawCount) != static_cast<int>(sizeof rawCount))
        return Failed;
    unsigned count = static_cast<unsigned short>(rawCount);
    if (count > 0) {
        // A damaged count must not decide how much we allocate or read.
        if (count > streamBytesLeft(stream))
            return Failed;
        // One spare zero byte: damaged data need not end in a terminator, and the name must.
        char* bytes = static_cast<char*>(std::calloc(count + 1, 1));
        if (!bytes)
            return Failed;
        bool whole = stream->read(bytes, static_cast<int>(count)) == static_cast<int>(count);
        TResult kept = whole ? setName(bytes) : Failed;
        std::free(bytes);
        if (kept != Success)
            return Failed;
    }

    int value = 0;
    if (stream->readInt(&value) != static_cast<int>(sizeof value))
        return Failed;
    offset = static_cast<unsigned>(value);
    if (stream->readInt(&value) != static_cast<int>(sizeof value))
        return Failed;
    size = static_cast<unsigned>(value);
    return static_cast<TResult>(stream->getError());
}

TResult ArchiveEntryImp::save(Stream* stream, int) {
    if (!stream)
        return Failed;
    if (!getName() && setName("") != Success)
        return Failed;

    const char* text = getName();
    unsigned count = static_cast<unsigned>(getStringLength(name)) + 1;
    // A longer name written anyway would leave a record that reads back as garbage.
    if (count > MAX_NAME_BYTES)
        return Failed;
    if (stream->writeShort(static_cast<short>(static_cast<unsigned short>(count))) !=
            static_cast<int>(sizeof(short)) ||
        stream->write(text, static_cast<int>(count)) != static_cast<int>(count) ||
        stream->writeInt(static_cast<int>(offset)) != static_cast<int>(sizeof(int)) ||
        stream->writeInt(static_cast<int>(size)) != static_cast<int>(sizeof(int)))
        return Failed;
    return static_cast<TResult>(stream->getError());
}

} // namespace QRX2
