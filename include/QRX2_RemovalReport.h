#ifndef QRX2_REMOVALREPORT_H
#define QRX2_REMOVALREPORT_H

#include "QRX2_TResult.h"

namespace QRX2 {

// A secondary interface of the installation engine (ToolboxInstall's
// getInterface(interface_RemovalReport)): the caller, which knows what the previous
// installation held, names the targets that this run took away, so that the report says so.
// Not an Element: it lives as long as its engine.
class RemovalReport {
public:
    virtual ~RemovalReport() {}
    // The report gets a line saying that the target (1 to 19) was removed, after the lines of
    // the targets this run attempted; once however often it is named. Failed, and no line, for
    // other numbers and when the engine could not take the previous installation away (its
    // journal could not be written or completed: nothing was changed).
    virtual TResult reportRemoved(int target) = 0;
};

} // namespace QRX2

#endif
