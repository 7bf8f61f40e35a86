#ifndef QRX2_MEMORYPROFILEIMP_H
#define QRX2_MEMORYPROFILEIMP_H

#include "ElementImp.h"
#include "QRX2_MemoryProfile.h"
#include "QRX2_String.h"

namespace QRX2 {

// A plain record. The profiled element is only named, never referenced: the profile must not
// keep alive what it observes.
class MemoryProfileImp : public ElementImp<MemoryProfile, id_MemoryProfile> {
public:
    explicit MemoryProfileImp(Core* core) : ElementImp(core) {}

    TResult exit() override;

    void* getProfiledElement() override;
    void setProfiledElement(void* element) override;
    const char* getSourceFile() override;
    TResult setSourceFile(const char* file) override;
    int getSourceLine() override;
    void setSourceLine(int line) override;

private:
    ~MemoryProfileImp() override {}

    void* profiledElement = nullptr;
    String* sourceFile = nullptr;
    int sourceLine = -1;
};

} // namespace QRX2

#endif
