#ifndef QRX2_REMOVALENTRY_H
#define QRX2_REMOVALENTRY_H

// The product's entry in "Apps & features" (HKEY_LOCAL_MACHINE, 32-bit view): it names the
// uninstaller in the toolbox folder. It is part of what a run makes final: written before the
// run commits, and made to match the record again whenever a run is undone or repaired, so that
// it exists exactly when the record lists an installed file. Windows only.

#include <string>

namespace QRX2 {

extern const char* const RemovalEntryKey;
// The uninstaller's file in the toolbox folder.
extern const char* const UninstallerFileName;

// A fresh entry for the uninstaller in toolbox (ending in a separator), holding exactly the
// product's values; nothing of an earlier entry survives. A half-written entry is removed
// again: false then.
bool writeRemovalEntry(const std::string& toolbox, unsigned long sizeInKiB);
// Removes the entry; true when it is gone (or was never there).
bool dropRemovalEntry();

// The entry as the record in toolbox now asks: written when the record lists a file on disk
// besides itself and the uninstaller, and the uninstaller is there; removed otherwise. The line
// for the log goes to `line`. False when it could not be made so.
bool matchRemovalEntry(const std::string& toolbox, std::string* line);

// The size the entry announces for these files, in KiB (files that are not there count 0).
unsigned long installedKiB(const std::string* paths, unsigned long count);

} // namespace QRX2

#endif
