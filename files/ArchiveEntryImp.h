#ifndef QRX2_ARCHIVEENTRYIMP_H
#define QRX2_ARCHIVEENTRYIMP_H

#include "ElementImp.h"
#include "QRX2_ArchiveEntry.h"
#include "QRX2_IO.h"
#include "QRX2_String.h"

namespace QRX2 {

// One directory record of an archive. Its byte form (IO) is the name as a u16 count including
// the terminator followed by the bytes, then the u32 offset and the u32 stored size.
class ArchiveEntryImp : public ElementImp<ArchiveEntry, id_ArchiveEntry>, public IO {
public:
    explicit ArchiveEntryImp(Core* core) : ElementImp(core) {}

    TResult exit() override;
    void* getInterface(InterfaceID id) override;

    const char* getName() override;
    TResult setName(const char* name) override;
    unsigned getOffset() override;
    TResult setOffset(unsigned offset) override;
    unsigned getSize() override;
    TResult setSize(unsigned size) override;

    // IO: one directory record at the stream's position. Both answer Failed on a short transfer
    // (a record cut off by the end of the data), otherwise the stream's error state.
    TResult load(Stream* stream, int reserved) override;
    TResult save(Stream* stream, int reserved) override;

protected:
    ~ArchiveEntryImp() override {}

private:
    String* name = nullptr;
    unsigned offset = 0;
    unsigned size = 0;
};

} // namespace QRX2

#endif
