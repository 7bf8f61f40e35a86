#ifndef QRX2_SYSTEMCONFIMP_H
#define QRX2_SYSTEMCONFIMP_H

#include "ElementImp.h"
#include "QRX2_RegistryKey.h"
#include "QRX2_String.h"
#include "QRX2_SystemConf.h"

namespace QRX2 {

// Windows only. The key handle is kept as a plain pointer so that users of this header need
// not pull in <windows.h>.
class SystemConfImp : public ElementImp<SystemConf, id_SystemConf>, public RegistryKey {
public:
    explicit SystemConfImp(Core* core) : ElementImp(core) {}

    TResult exit() override;
    void* getInterface(InterfaceID id) override;

    int isOpen() override;
    int close() override;

    // RegistryKey
    TResult setKeyPath(const char* path) override;
    TResult openKey(int hive, bool forRead, bool use64BitView) override;
    TResult createKey(int hive, bool use64BitView = false) override;
    TResult readString(const char* valueName, String** out) override;
    TResult writeString(const char* valueName, String* value) override;

protected:
    ~SystemConfImp() override {}

private:
    String* keyPath = nullptr;
    void* key = nullptr; // HKEY
};

} // namespace QRX2

#endif
