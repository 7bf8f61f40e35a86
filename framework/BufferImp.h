#ifndef QRX2_BUFFERIMP_H
#define QRX2_BUFFERIMP_H

#include "ElementImp.h"
#include "QRX2_Buffer.h"
#include "QRX2_Crunch.h"
#include "QRX2_IO.h"

namespace QRX2 {

// Either empty (no block, size 0) or a malloc'ed block of exactly `size` bytes. Every size change
// reallocates: buffers are small and rarely resized.
class BufferImp : public ElementImp<Buffer, id_Buffer>, public Crunch, public IO {
public:
    explicit BufferImp(Core* core) : ElementImp(core) {}

    TResult exit() override;
    void* getInterface(InterfaceID id) override;

    const char* getData() override;
    TResult setData(const char* source, unsigned int size) override;
    TResult appendData(const char* source, unsigned int size) override;
    unsigned int getSize() override;
    TResult setSize(unsigned int size) override;

    // Crunch
    TResult checkCrunch(int pass, int kind) override;
    TResult crunch(int pass, int kind) override;
    int getCrunchIndex() override;
    void setCrunchIndex(int index) override;
    int compare(Element* other) override;

    // IO: u32 size, then the bytes.
    TResult load(Stream* stream, int reserved) override;
    TResult save(Stream* stream, int reserved) override;

private:
    ~BufferImp() override {}

    char* data = nullptr;
    unsigned int size = 0;
    int crunchIndex = -1;
};

} // namespace QRX2

#endif
