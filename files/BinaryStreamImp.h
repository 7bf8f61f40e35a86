#ifndef QRX2_BINARYSTREAMIMP_H
#define QRX2_BINARYSTREAMIMP_H

#include "ElementImp.h"
#include "QRX2_BinaryStream.h"
#include "QRX2_String.h"
#include "qrx2_os.h"

namespace QRX2 {

// A file on disk behind the Stream interface. Every transfer is one system call; a stream that
// wrote something is cut at its file pointer when it closes, so rewriting a longer file leaves
// only what was written, and close fails when that cut fails.
class BinaryStreamImp : public ElementImp<BinaryStream, id_BinaryStream>, public Stream {
public:
    explicit BinaryStreamImp(Core* core) : ElementImp(core) {}

    TResult exit() override;
    void* getInterface(InterfaceID id) override;

    const char* getFileName() override;
    TResult setFileName(const char* path) override;

    TResult open() override;
    int isClosed() override;
    TResult close() override;
    int getError() override;
    TResult getSize(int* size) override;
    TResult getPosition(int* position) override;
    TResult setPosition(int position) override;
    int getOpenMode() override;
    TResult setUserFlags(int flags) override;
    TResult setOpenMode(int mode) override;
    int getAccessMode() override;
    TResult setAccessMode(int mode) override;
    int getUserFlags() override;
    int writeShort(short value) override;
    int writeInt(int value) override;
    int writeFloat(float value) override;
    int writeDouble(double value) override;
    int write(const void* data, int size) override;
    int readShort(short* value) override;
    int readInt(int* value) override;
    int readFloat(float* value) override;
    int readDouble(double* value) override;
    int read(void* data, int size) override;

private:
    ~BinaryStreamImp() override {}

    // One system call each; a failed call sets the error mark. Both answer the bytes moved.
    int transferOut(const void* data, int size);
    int transferIn(void* data, int size);

    String* fileName = nullptr;
    os::FileHandle file = nullptr;
    int errorMark = 0;
    int openMode = 0;
    int accessMode = 0;
    int userFlags = 0;
    int writtenMark = 0;
};

} // namespace QRX2

#endif
