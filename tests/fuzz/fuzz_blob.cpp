// Loads arbitrary bytes as a compressed blob, the way an archive entry is opened.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzCore.h"
#include "QRX2_ArchiveEntry.h"
#include "QRX2_CompressStream.h"
#include "QRX2_MemoryStream.h"

using namespace QRX2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Core* c = fuzz::core();
    MemoryStream* memory = c->createAs<MemoryStream>(id_MemoryStream);
    ArchiveEntry* entry = c->createAs<ArchiveEntry>(id_ArchiveEntry);
    CompressStream* blob = c->createAs<CompressStream>(id_CompressStream);
    if (memory && entry && blob) {
        memory->setData(data, static_cast<int>(size));
        Stream* source = getElementInterface<Stream>(memory, interface_Stream);
        entry->setOffset(0);
        entry->setSize(static_cast<unsigned>(size));
        blob->setSourceStream(source);
        blob->setArchiveEntry(entry);
        // The first byte picks plain or blob form, so both loaders are reached.
        blob->setPlainMode(size > 0 && (data[0] & 0x80) ? 1 : 0);
        Stream* s = getElementInterface<Stream>(blob, interface_Stream);
        s->setOpenMode(som_Read);
        if (s->open() == Success) {
            int length = 0;
            s->getSize(&length);
            std::vector<char> out(static_cast<size_t>(length > 0 ? length : 0) + 1);
            s->read(out.data(), length);
        }
        s->close();
    }
    c->destroyAs(blob);
    c->destroyAs(entry);
    c->destroyAs(memory);
    return 0;
}
