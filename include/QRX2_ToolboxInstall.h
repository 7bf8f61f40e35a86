#ifndef QRX2_TOOLBOXINSTALL_H
#define QRX2_TOOLBOXINSTALL_H

#include "QRX2_Element.h"

namespace QRX2 {

// Told by the engine, file by file, what it did: for a log kept by the caller. Each call comes
// on the installing thread before the next file is touched; the texts are valid for the call
// only.
class InstallListener {
public:
    // How many files of the previous installation creating the engine moved aside: they go for
    // good when the run has succeeded, and come back for a target that fails.
    virtual void previousRemoved(int files) = 0;
    virtual void fileWritten(const char* path, unsigned long long size) = 0;
    // error is the Windows error that stands in the way of writing the file (in use, access
    // denied, no folder), or 0 when none does any more (a damaged entry, a full disk). An entry
    // whose name would leave the folder is named as the archive has it, with
    // ERROR_INVALID_NAME.
    virtual void fileFailed(const char* path, unsigned long error) = 0;
    // A file of the previous installation that stayed: error is os::LinkRefusedError when its
    // path leads through a link, 0 when it is in use or out of reach.
    virtual void previousLeft(const char* /*path*/, unsigned long /*error*/) {}
    // A line about undoing or finishing files of this run or of an earlier one that did not end
    // (what was put back, what is left for the next restart).
    virtual void journalNote(const char* /*text*/) {}
    // Asked after every file: true stops the run there, and everything it changed is undone.
    virtual bool stopRequested() { return false; }

protected:
    ~InstallListener() {}
};

// The installation engine of one setup run. Creating it first completes what an earlier run
// that did not end left in its journal, then moves everything the previous run recorded in
// "Uninstall.info" (in the toolbox folder) aside; each chosen target's files are then copied out
// of the payload archive, every written file is recorded, and finish() (or releasing it) writes
// the new record and deletes what was moved aside. A target that fails gets its previous files
// back; a run that is stopped (InstallListener::stopRequested) gets everything back. Targets are numbered 0 to 19: 1 to 18 the host builds, 19 the developer kit, 0 a
// host release without a build of its own (it installs nothing). Offers RemovalReport
// (interface_RemovalReport, QRX2_RemovalReport.h).
class ToolboxInstall : public Element {
protected:
    ~ToolboxInstall() override {}

public:
    // Copies the target's archive folder into installPath (a folder ending in '\'). The result
    // is kept for the report. Failed when the archive cannot be read, when a file cannot be
    // written, when installPath is not a folder the record can keep (a fully qualified local
    // folder, "X:\...", without "." or ".." components; nothing is then written or recorded),
    // or when the record cannot be saved before the files are written (a full disk: the record
    // saved before stays as it was, and no later target is installed or recorded either).
    // Target 0 installs nothing and succeeds.
    virtual TResult installTarget(int target, const char* archivePath, const char* installPath) = 0;
    // Copies the shared resources into the toolbox folder and records "Uninstall.info" itself.
    // Failed when the archive cannot be read or the record cannot be written.
    virtual TResult installResources(const char* archivePath) = 0;
    // Shows one message box with a line for every attempted target; nothing when no target
    // was attempted.
    virtual TResult displayReport() = 0;
    // Tells listener (null: nobody) about every file from now on, starting at once with the
    // removal that creating the engine did. The listener must outlive the engine or be replaced
    // by null first.
    virtual TResult setListener(InstallListener* listener) = 0;
    // Makes the run final: the record is saved and the files moved aside are deleted (or left
    // for the next restart). After a stop, undoes the whole run instead. Nothing more is
    // installed afterwards; releasing the engine does this when it was not called.
    virtual TResult finish() = 0;
};

} // namespace QRX2

#endif
