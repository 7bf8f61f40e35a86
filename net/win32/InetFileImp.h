#ifndef QRX2_INETFILEIMP_H
#define QRX2_INETFILEIMP_H

#include <atomic>
#include <mutex>
#include <string>

#include "ElementImp.h"
#include "QRX2_ElementContainer.h"
#include "QRX2_InetFile.h"
#include "QRX2_String.h"

namespace QRX2 {

// The ways of reaching a server that a GET tries in turn: the system's settings, the same without
// automatic proxy discovery, then a direct connection. Failures step the way; closing keeps it.
enum InetAccessType { iat_Preconfig = 0, iat_Direct = 1, iat_PreconfigNoAutoProxy = 4 };

// Error states of an InetFile.
enum InetFileError { ife_Good = 0, ife_Unsupported = 1, ife_ReadFailed = FileGeneralError };

class InetFileImp : public ElementImp<InetFile, id_InetFile>, public Stream {
public:
    explicit InetFileImp(Core* core) : ElementImp(core) {}

    TResult exit() override;
    void* getInterface(InterfaceID id) override;

    const char* getURL() override;
    TResult setURL(const char* url) override;
    TResult addFormField(Property* field) override;
    void clearFormFields() override;
    void abort() override;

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

    // The access type the next GET starts with (tests look at how failures step it).
    int getAccessType() const { return accessType; }

    // The multipart body for the current form fields, as `open` posts it.
    std::string buildFormBody();

private:
    ~InetFileImp() override {}

    TResult openGet();
    TResult openPost();
    // One attempt of a GET: true with the request handle held, else false with the WinINet
    // error in *code (0 when there is none to tell).
    bool attemptGet(const char* canonical, unsigned long* code);
    // Takes a new handle into its slot; false (the handle closed) once the transfer was aborted.
    bool keep(void*& slot, void* handle);
    // The request handle, or null when closed or aborted.
    void* currentRequest();
    // Moves to the next way of reaching the server; false when none is left.
    bool stepAccessType();
    int refused();

    String* url = nullptr;
    ElementContainer* formFields = nullptr;
    int userFlags = 0;
    int error = ife_Good;
    // The handles change under `handles`, since `abort` closes them from another thread; a call
    // that uses one runs outside the lock, so that closing the handle can end it.
    std::mutex handles;
    std::atomic<bool> aborted{false};
    void* internet = nullptr;
    void* connection = nullptr;
    void* request = nullptr;
    int accessType = iat_Preconfig;
    int position = -1;
    int expectedSize = -1;
    int bytesRead = 0;
};

} // namespace QRX2

#endif
