#ifndef QRX2_APPSANDFEATURES_H
#define QRX2_APPSANDFEATURES_H

#include <string>

namespace QRX2 {

class SetupLog;

// The product's entry in "Apps & features" (HKEY_LOCAL_MACHINE, 32-bit view): it names the
// uninstaller that the setup leaves in the toolbox folder. Windows only.
extern const char* const RemovalEntryKey;
// The uninstaller's file in the toolbox folder.
extern const char* const UninstallerFileName;
// The uninstaller carried by the setup: resource type and number (see resources/Uninstaller.rc).
extern const char* const UninstallerResourceType;
const int UninstallerResource = 106;

// After an installation run: when the removal record in the toolbox folder lists a file that is
// on disk, the uninstaller is recorded, written beside the record and registered; otherwise any
// entry left from an earlier installation (whose uninstaller that run's removal deleted) is
// dropped. False when an installation is on disk but cannot be offered for removal.
bool registerForRemoval(SetupLog* log);

// Removes the entry; true when it is gone (or was never there).
bool dropRemovalEntry();

} // namespace QRX2

#endif
