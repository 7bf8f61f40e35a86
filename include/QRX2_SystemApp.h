#ifndef QRX2_SYSTEMAPP_H
#define QRX2_SYSTEMAPP_H

#include "QRX2_Element.h"

namespace QRX2 {

// An operating-system handle carried through the framework without its Windows type (here the
// application's instance handle).
typedef void* THandle;

// Which of the product's main folders is meant: the one derived from the Program Files folder,
// or the one recorded in the registry's 32-bit or 64-bit view.
enum PathMode {
    pm_Normal = 0,
    pm_x32Reg = 1,
    pm_x64Reg = 2
};

// The one shared element that knows the process and the machine: instance handle, command line,
// OS version and name, computer name and the folders the setup works in. Every folder path it
// hands out ends with '\'. Built by the start-up code (not by Core::create), registered as the
// shared element of id_SystemApp, and ended by the core's own exit, which also removes the
// private temporary folder.
//
// Text setters copy the text; a null text removes it, so that the matching getter answers null.
// Getters answer the stored text or null.
class SystemApp : public Element {
protected:
    ~SystemApp() override {}

public:
    virtual int getOSMajorVersion() = 0;
    virtual int getOSMinorVersion() = 0;
    virtual THandle getApplicationHandle() = 0;
    virtual void setApplicationHandle(THandle handle) = 0;
    // Owner-less message boxes: an error box with the error icon ("Error" when title is null),
    // an information box with only an OK button and no icon ("Info" when title is null).
    virtual void displayError(const char* message, const char* title = nullptr) = 0;
    virtual void displayInfo(const char* message, const char* title = nullptr) = 0;
    // Deletes the files directly inside the temporary folder; always Success. Nothing is deleted
    // when the path no longer names the folder this process created (a link, a junction or
    // another folder put in its place).
    virtual TResult cleanUpTempDir() = 0;
    // Opens the file with its associated program; always Success.
    virtual TResult launchFile(const char* file) = 0;
    // Waits up to the given time, or until input or a message arrives for this thread.
    virtual void shareTimeSlice(unsigned int milliseconds) = 0;
    virtual const char* getCommandLine() = 0;
    virtual void setCommandLine(const char* commandLine) = 0;
    virtual const char* getApplicationPath() = 0;
    virtual void setApplicationPath(const char* path) = 0;
    virtual const char* getComputerName() = 0;
    virtual void setComputerName(const char* name) = 0;
    virtual const char* getOSName() = 0;
    virtual void setOSName(const char* name) = 0;
    // Computed on first use and cached while non-empty; null for an unknown mode. pm_Normal is
    // Program Files as the registry or, failing that, the shell names it, followed by
    // "Ostrel\"; empty when neither answers (and then there is no toolbox folder).
    virtual const char* getOstrelMainPath(PathMode pm = pm_Normal) = 0;
    // The registry modes also record the path as "ZQ11Main" of "Software\Ostrel" in their view,
    // for the current user and the machine. Every mode recomputes the toolbox and viewer paths.
    virtual void setOstrelMainPath(const char* path, PathMode pm = pm_Normal) = 0;
    virtual const char* getToolboxPath() = 0;
    virtual void setToolboxPath(const char* path) = 0;
    virtual const char* getViewerPath() = 0;
    virtual void setViewerPath(const char* path) = 0;
    // The private temporary folder this process created: only SYSTEM and the Administrators may
    // use it, and it cannot be renamed while the process runs. Null when no folder could be
    // made (after 30 attempts): callers must then leave out every step that needs it (the
    // update stage, the install step) instead of building paths on nothing.
    virtual const char* getTempPath() = 0;
    virtual void setTempPath(const char* path) = 0;
    virtual const char* getDesktopPath() = 0;
    virtual void setDesktopPath(const char* path) = 0;
    virtual const char* getLocalAppDataPath() = 0;
    virtual void setLocalAppDataPath(const char* path) = 0;
    // Recomputes the toolbox and viewer paths from the main path; always Success. Without a
    // main path the toolbox path is null.
    virtual TResult setupZQPaths() = 0;
};

} // namespace QRX2

#endif
