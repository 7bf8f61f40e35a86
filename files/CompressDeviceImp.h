#ifndef QRX2_COMPRESSDEVICEIMP_H
#define QRX2_COMPRESSDEVICEIMP_H

#include "ElementImp.h"
#include "QRX2_CompressDevice.h"

namespace QRX2 {

// zlib's compress2 (level 9, default window and memory level) and uncompress, nothing more.
class CompressDeviceImp : public ElementImp<CompressDevice, id_CompressDevice> {
public:
    explicit CompressDeviceImp(Core* core) : ElementImp(core) {}

    int compress(void* dest, int* destLength, const void* source, int sourceLength) override;
    int uncompress(void* dest, int* destLength, const void* source, int sourceLength) override;

private:
    ~CompressDeviceImp() override {}
};

} // namespace QRX2

#endif
