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

// What the setup asks of and tells its installation run beyond ToolboxInstall, obtained from
// the engine with getElementInterface<InstallRun>(engine, interface_InstallRun). It lives as long
// as the engine.
class InstallRun {
public:
    // False when the run could not begin what it could undo (its journal could not be written):
    // nothing was changed, and nothing will be, the record and the entry in "Apps & features"
    // included.
    virtual bool began() = 0;
    // Counts the target as failed without writing anything for it; the report adds note to its
    // line. The previous files in folder (as given, and where its links lead) stay, as those of
    // a target that fails do.
    virtual void refuseTarget(int target, const char* note, const char* folder) = 0;
    // Whether a stop was asked for (InstallListener::stopRequested): finish() then undoes the run.
    virtual bool wasStopped() = 0;
    // Whether the target is installed as this run left it: after finish(), false for every
    // target of a run that was undone.
    virtual bool succeeded(int target) = 0;
    // Whether the target failed and its previous files were put back.
    virtual bool keptPrevious(int target) = 0;
    // The uninstaller that finish() leaves beside the record when the run installs anything;
    // the bytes must stay valid until then. Without one the run leaves the entry in
    // "Apps & features" alone.
    virtual void setUninstaller(const void* bytes, unsigned long size) = 0;
    // Another file of the setup's own that finish() writes into the toolbox folder when the run
    // installs anything, as part of what it must save before it commits: when it cannot be
    // written, the run is undone. The name and bytes are copied.
    virtual void addFinalFile(const char* name, const void* bytes, unsigned long size) = 0;
    // Whether finish() made the run final; false when it undid it (stopped, or something it
    // must save could not be saved) or was never called.
    virtual bool committed() = 0;
    // Writes a file of the setup's own into the toolbox folder as one of this run's files,
    // before finish(): recorded and journalled before it is written, the file there before moved
    // aside, so that a run that ends before it is final gets the previous one back. False, with
    // the previous file back, when it could not be written whole.
    virtual bool installToolboxFile(const char* name, const void* bytes, unsigned long size) = 0;

protected:
    ~InstallRun() {}
};

// The installation engine of one setup run. Creating it first completes what an earlier run
// that did not end left in its journal, then moves everything the previous run recorded in
// "Uninstall.info" (in the toolbox folder) aside; each chosen target's files are then copied out
// of the payload archive, every written file is recorded, and finish() (or releasing it) writes
// the new record and deletes what was moved aside. A target that fails gets its previous files
// back; a run that is stopped (InstallListener::stopRequested) gets everything back. Targets are numbered 0 to 19: 1 to 18 the host builds, 19 the developer kit, 0 a
// host release without a build of its own (it installs nothing). Offers InstallRun and
// RemovalReport (interface_RemovalReport, QRX2_RemovalReport.h).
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
