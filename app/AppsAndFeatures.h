#ifndef QRX2_APPSANDFEATURES_H
#define QRX2_APPSANDFEATURES_H

#include <string>

namespace QRX2 {

class SetupLog;
class ToolboxInstallImp;

// The product's entry in "Apps & features" (HKEY_LOCAL_MACHINE, 32-bit view): it names the
// uninstaller that the setup leaves in the toolbox folder. Windows only.
extern const char* const RemovalEntryKey;
// The uninstaller's file in the toolbox folder.
extern const char* const UninstallerFileName;
// The uninstaller carried by the setup: resource type and number (see resources/Uninstaller.rc).
extern const char* const UninstallerResourceType;
const int UninstallerResource = 106;

// What an installation run leaves to offer for removal.
enum RemovalOffer {
    ro_Nothing,      // no installed file is recorded
    ro_Uninstaller,  // the uninstaller is written beside the record
    ro_Unwritable    // files are installed, but the uninstaller could not be written
};

// Before the engine makes the run final: when its record lists a file that is on disk, the
// uninstaller is written beside the record as one of the run's own files, so that a run that
// ends before it is final gets the previous uninstaller back with the previous version, and a
// final one never lacks it.
RemovalOffer writeUninstaller(ToolboxInstallImp* run, SetupLog* log);

// After the run is final: the entry naming the uninstaller is written; without an
// installation any entry left from an earlier one (whose uninstaller this run removed) is
// dropped. False when an installation is on disk but cannot be offered for removal.
bool registerForRemoval(RemovalOffer offer, SetupLog* log);

// Removes the entry; true when it is gone (or was never there).
bool dropRemovalEntry();

} // namespace QRX2

#endif
