#ifndef QRX2_SYSTEMCONF_H
#define QRX2_SYSTEMCONF_H

#include "QRX2_Element.h"

namespace QRX2 {

// Root keys by number, as the installer stores and passes them. Any number outside this
// list means the current user's hive.
enum RegistryHive {
    hive_ClassesRoot = 0,
    hive_CurrentUser = 1,
    hive_LocalMachine = 2,
    hive_Users = 3,
    hive_PerformanceData = 4,
    hive_CurrentConfig = 5,
    hive_DynData = 6
};

// A short-lived registry accessor: one key path, at most one open key. Windows only.
// Setting the path, opening, creating, reading and writing come through RegistryKey
// (interface_RegistryKey, QRX2_RegistryKey.h); this interface answers whether a key is open
// and closes it.
class SystemConf : public Element {
protected:
    ~SystemConf() override {}

public:
    // 1 while a key is open, else 0.
    virtual int isOpen() = 0;
    // Forgets the open key; 1 only when closing it failed, else 0.
    virtual int close() = 0;
};

} // namespace QRX2

#endif
