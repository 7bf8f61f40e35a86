#ifndef QRX2_MEMORYPROFILE_H
#define QRX2_MEMORYPROFILE_H

#include "QRX2_Element.h"

namespace QRX2 {

// A record of the debug memory profiling: which element, created in which source file and line.
class MemoryProfile : public Element {
protected:
    ~MemoryProfile() override {}

public:
    virtual void* getProfiledElement() = 0;
    virtual void setProfiledElement(void* element) = 0;
    virtual const char* getSourceFile() = 0;
    virtual TResult setSourceFile(const char* file) = 0;
    virtual int getSourceLine() = 0;
    virtual void setSourceLine(int line) = 0;
};

} // namespace QRX2

#endif
