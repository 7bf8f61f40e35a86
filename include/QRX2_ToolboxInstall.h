#ifndef QRX2_TOOLBOXINSTALL_H
#define QRX2_TOOLBOXINSTALL_H

#include "QRX2_Element.h"

namespace QRX2 {

// The installation engine of one setup run. Creating it removes everything the previous run
// recorded in "Uninstall.info" (in the toolbox folder); each chosen target's files are then
// copied out of the payload archive, every written file is recorded, and releasing it writes the
// new record. Targets are numbered 0 to 19: 1 to 18 the host builds, 19 the developer kit, 0 a
// host release without a build of its own (it installs nothing). Offers no interfaces.
class ToolboxInstall : public Element {
protected:
    ~ToolboxInstall() override {}

public:
    // Copies the target's archive folder into installPath (a folder ending in '\'). The result
    // is kept for the report. Failed when the archive cannot be read, when a file cannot be
    // written, when installPath is not fully qualified ("X:\..." or "\\server\share\...";
    // nothing is then written or recorded), or when the record cannot be saved before the files
    // are written (a full disk: the record saved before stays as it was, and no later target is
    // installed or recorded either). Target 0 installs nothing and succeeds.
    virtual TResult installTarget(int target, const char* archivePath, const char* installPath) = 0;
    // Copies the shared resources into the toolbox folder and records "Uninstall.info" itself.
    // Failed when the archive cannot be read or the record cannot be written.
    virtual TResult installResources(const char* archivePath) = 0;
    // Shows one message box with a line for every attempted target; nothing when no target
    // was attempted.
    virtual TResult displayReport() = 0;
};

} // namespace QRX2

#endif
