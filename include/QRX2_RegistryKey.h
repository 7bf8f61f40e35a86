#ifndef QRX2_REGISTRYKEY_H
#define QRX2_REGISTRYKEY_H

#include "QRX2_String.h"
#include "QRX2_TResult.h"

namespace QRX2 {

// A secondary interface of the registry accessor (SystemConf's
// getInterface(interface_RegistryKey)): choosing the key path, opening or creating the key,
// and reading and writing its text values. SystemConf closes the key again. Windows only.
// Not an Element: it lives as long as its SystemConf.
class RegistryKey {
public:
    // Stores the key path, e.g. "SOFTWARE\\Ostrel"; null forgets it. Always Success.
    virtual TResult setKeyPath(const char* path) = 0;
    // Opens the key path under the hive (hive numbers: RegistryHive) for reading or writing.
    // Without use64BitView the key is looked up where a 32-bit program would see it.
    virtual TResult openKey(int hive, bool forRead, bool use64BitView) = 0;
    // Opens the key path for writing, creating it when missing, in the same view openKey would
    // use: a key made in the 32-bit view is of no use to a later open in the 64-bit one.
    virtual TResult createKey(int hive, bool use64BitView) = 0;
    // Reads a text value into *out (created when null). A name starting with '^' is first
    // matched loosely against the key's text values; *out is untouched on failure.
    virtual TResult readString(const char* valueName, String** out) = 0;
    // Writes the text as a REG_SZ value; Failed for a null value.
    virtual TResult writeString(const char* valueName, String* value) = 0;

protected:
    ~RegistryKey() {}
};

} // namespace QRX2

#endif
