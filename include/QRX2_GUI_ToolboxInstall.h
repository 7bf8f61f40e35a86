#ifndef QRX2_GUI_TOOLBOXINSTALL_H
#define QRX2_GUI_TOOLBOXINSTALL_H

#include "QRX2_TResult.h"

namespace QRX2 {

// The installer dialog (element id_GUI_ToolboxInstall, interface
// interface_GUI_ToolboxInstall): the user chooses the install targets and their folders,
// accepts the licence agreement and presses "Install" ("Update" when the toolbox folder holds
// an "Uninstall.info" from an earlier installation).
//
// The driver fills the two per-target tables (targets 0 to 19; 0 is never shown), shows the
// dialog once and, when it answered 0, reads the tables back. The tables change only when the
// user presses "Install"; after "Cancel" they hold what the driver set. A target outside 0 to
// 19 has no entry: its getters answer null or false and its setters Failed.
class GUI_ToolboxInstall {
public:
    virtual ~GUI_ToolboxInstall() {}
    // The target's folder; null until one has been set.
    virtual const char* getInstallPath(int target) = 0;
    // Stores path and, when it is longer than one character and does not end in '\' or '/',
    // appends '\'. Failed when the text cannot be stored.
    virtual TResult setInstallPath(int target, const char* path) = 0;
    virtual bool isInstallSelected(int target) = 0;
    virtual TResult setInstallSelected(int target, bool selected) = 0;
    // Shows the dialog; 0 when it ended with "Install", 1 otherwise (also when it could not
    // be shown or has been shown before).
    virtual int displayInstallDialog() = 0;
    // The dialog's title in place of the built-in one; null restores the built-in one.
    // Failed only when the text cannot be stored.
    virtual TResult setCaption(const char* text) = 0;
};

} // namespace QRX2

#endif
