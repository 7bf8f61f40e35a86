#ifndef QRX2_APPSANDFEATURES_H
#define QRX2_APPSANDFEATURES_H

// The uninstaller that the setup carries, which the installation leaves in the toolbox folder
// for "Apps & features" (the entry itself: install/RemovalEntry.h). Windows only.

#include "RemovalEntry.h"

namespace QRX2 {

// The uninstaller carried by the setup: resource type and number (see resources/Uninstaller.rc).
extern const char* const UninstallerResourceType;
const int UninstallerResource = 106;

// The carried uninstaller's bytes, which stay valid for the whole process: false when the
// program carries none.
bool carriedUninstaller(const void** bytes, unsigned long* size);

} // namespace QRX2

#endif
