#ifndef QRX2_ARCHIVEENTRY_H
#define QRX2_ARCHIVEENTRY_H

#include "QRX2_Element.h"

namespace QRX2 {

// One entry of an archive's directory: its name and where its blob lies in the archive file
// (offset from the start of the file, stored size including the 8-byte blob header).
class ArchiveEntry : public Element {
protected:
    ~ArchiveEntry() override {}

public:
    virtual const char* getName() = 0;
    virtual TResult setName(const char* name) = 0;
    virtual unsigned getOffset() = 0;
    virtual TResult setOffset(unsigned offset) = 0;
    virtual unsigned getSize() = 0;
    virtual TResult setSize(unsigned size) = 0;
};

} // namespace QRX2

#endif
