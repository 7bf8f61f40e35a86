#ifndef QRX2_SYSTEMCONFIMP_H
#define QRX2_SYSTEMCONFIMP_H

#include "ElementImp.h"
#include "QRX2_String.h"
#include "QRX2_SystemConf.h"

namespace QRX2 {

// Windows only. The key handle is kept as a plain pointer so that users of this header need
// not pull in <windows.h>. Callers holding a SystemConf reach the members below with a
// static_cast to SystemConfImp: they are not part of the virtual interface.
class SystemConfImp : public ElementImp<SystemConf, id_SystemConf> {
public:
    explicit SystemConfImp(Core* core) : ElementImp(core) {}

    TResult exit() override;

    int isOpen() override;
    int close() override;

    // Stores the key path, e.g. "SOFTWARE\\Ostrel"; null forgets it. Always Success.
    TResult setKeyPath(const char* path);
    // Opens the key path under the hive (hive numbers: RegistryHive) for reading or writing.
    // Without use64BitView the key is looked up where a 32-bit program would see it.
    TResult openKey(int hive, bool forRead, bool use64BitView);
    // Opens the key path for writing, creating it when missing, in the same view openKey would
    // use: a key made in the 32-bit view is of no use to a later open in the 64-bit one.
    TResult createKey(int hive, bool use64BitView = false);
    // Reads a text value into *out (created when null). A name starting with '^' is first
    // matched loosely against the key's text values; *out is untouched on failure.
    TResult readString(const char* valueName, String** out);
    // Writes the text as a REG_SZ value; Failed for a null value.
    TResult writeString(const char* valueName, String* value);

protected:
    ~SystemConfImp() override {}

private:
    String* keyPath = nullptr;
    void* key = nullptr; // HKEY
};

} // namespace QRX2

#endif
