#ifndef QRX2_TOOLBOXINSTALLIMP_H
#define QRX2_TOOLBOXINSTALLIMP_H

#include <string>
#include <vector>

#include "ElementImp.h"
#include "QRX2_RemovalReport.h"
#include "QRX2_ToolboxInstall.h"
#include "QRX2_Uninstaller.h"
#include "UpgradeJournal.h"

namespace QRX2 {

// Windows only (it reaches the toolbox folder and the report box through SystemApp).
//
// The record is written to disk each time entries have been added to it, before their files
// are written, so that a run that dies half-way still leaves a record covering everything it
// wrote; exit writes it once more, complete.
class ToolboxInstallImp : public ElementImp<ToolboxInstall, id_ToolboxInstall>,
                          public InstallRun,
                          public RemovalReport {
public:
    explicit ToolboxInstallImp(Core* core) : ElementImp(core) {}

    static const int TargetCount = 20;

    TResult init() override;
    TResult exit() override;

    TResult installTarget(int target, const char* archivePath, const char* installPath) override;
    TResult installResources(const char* archivePath) override;
    TResult displayReport() override;
    TResult setListener(InstallListener* listener) override;
    TResult finish() override;
    // Offers InstallRun and RemovalReport.
    void* getInterface(InterfaceID id) override;

    // InstallRun
    bool began() override { return !beginFailed; }
    void refuseTarget(int target, const char* note, const char* folder) override;
    bool wasStopped() override { return stopped; }
    bool succeeded(int target) override {
        return target >= 0 && target < TargetCount && results[target] == Success;
    }
    bool keptPrevious(int target) override {
        return target >= 0 && target < TargetCount && previousKept[target];
    }
    void setUninstaller(const void* bytes, unsigned long size) override {
        ownProgram = bytes;
        ownProgramSize = size;
    }
    void addFinalFile(const char* name, const void* bytes, unsigned long size) override {
        if (name && *name && (bytes || size == 0))
            finalFiles.push_back({name, std::string(static_cast<const char*>(bytes), size)});
    }
    bool committed() override { return madeFinal; }
    bool installToolboxFile(const char* name, const void* bytes, unsigned long size) override;

    // RemovalReport
    TResult reportRemoved(int target) override;
    // The report's line for a target of the previous installation that the run removed
    // ("\nOstrelBox for 3ds Max 2008 - 32 bit was removed.\n"), or empty for target 0 and
    // numbers outside 0 to 19.
    static std::string removedLine(int target);

    // Completes what a run that did not end left in the toolbox folder's journal (see
    // repairInterruptedRun); lines for the log go to report. True when nothing is left to do,
    // also without a toolbox folder or journal.
    static bool repairJournal(std::vector<std::string>* report,
                              std::vector<std::string>* stuck = nullptr);
    // The sentence the report adds to a failed target's line when its previous files were put
    // back, and the report of a stopped run.
    static const char* keptPreviousText();
    static const char* stoppedText();

    // The archive folder a target installs from ("3DSMax2009\\"), or null for target 0 and
    // numbers outside 0 to 19.
    static const char* archiveFolder(int target);
    // The report line of a target, or null for target 0 and numbers outside 0 to 19.
    static const char* reportLine(int target, bool succeeded);
    // The report box's caption.
    static const char* reportCaption();
    // The name the report gives a target ("OstrelBox for 3ds Max 2011 - 64 bit", "Ostrel SDK"),
    // or null for target 0 and numbers outside 0 to 19.
    static const char* displayName(int target);
    // The bytes that installing the shared resources and then each chosen target (chosen[0] to
    // chosen[19]) writes from the archive when every file can be written: the unpacked sizes of
    // the entries extraction takes, a folder counted once for every target that installs it.
    // 0 when the archive cannot be read; an entry whose size cannot be read counts 0.
    static unsigned long long bytesToInstall(const char* archivePath, const bool* chosen);
    // The same count for one target alone (0 for target 0 and numbers outside 0 to 19), and for
    // the shared resources alone.
    static unsigned long long bytesOfTarget(const char* archivePath, int target);
    static unsigned long long bytesOfResources(const char* archivePath);
    // The files installing the target into installPath writes, by the extraction's rules: empty
    // for target 0, numbers outside 0 to 19 or an archive that cannot be read.
    static std::vector<std::string> plannedFiles(const char* archivePath, int target,
                                                 const char* installPath);
    // The same for the shared resources, written into the toolbox folder.
    static std::vector<std::string> plannedResourceFiles(const char* archivePath,
                                                         const char* toolbox);
    // Writes the record to path so that a crash or a full disk leaves either the old or the new
    // record whole: false when the new one could not be written.
    static bool writeRecord(Uninstaller* record, const std::string& path);
    // Whether the record lists a file that is on disk, the record itself and the toolbox
    // folder's file `except` aside: whether the run leaves an installation to offer for removal.
    bool recordsAnInstalledFile(const char* except);

protected:
    ~ToolboxInstallImp() override {}

private:
    struct Owned {
        UpgradeJournal::Move move;
        int owner;
        // A file of the previous installation (its record names it), not one that merely had
        // the name of a file this run writes: only such a file is recorded again when it comes
        // back.
        bool previous = false;
    };
    enum Extraction { ex_Done, ex_EntryFailed, ex_NoArchive, ex_RecordFailed, ex_Stopped };
    // Whose a file moved aside or written is: a target's number, the shared resources, the
    // previous installation's files no target claimed (yet), or the record itself.
    static const int ResourcesOwner = TargetCount;
    static const int PreviousOwner = -1;
    static const int RecordOwner = -2;
    // Written files that could not be taken away again: kept recorded and journalled.
    static const int StuckOwner = -3;

    // Records every entry below prefix as a file of destination, journals the files it writes
    // and moves the existing ones aside, writes the record, then extracts; nothing is extracted
    // when the journal or the record cannot be written or a file cannot be moved aside.
    // `alsoRecord` is one more file put into the record with the entries.
    Extraction extractFolder(const char* archivePath, const char* destination, const char* prefix,
                             const char* alsoRecord, int owner);
    // Moves the previous installation aside: every recorded file that is there.
    void moveAsidePrevious();
    // Puts back what owner changed: its written files go, its files moved aside come back, the
    // folders it made go when empty, and the record and the journal say so.
    void rollBack(int owner);
    // The same for everything this run changed, the record included; the journal goes. `what`
    // begins the log line ("the run was stopped").
    void undoAll(const char* what);
    // Writes a file of the setup's own over the one at path so that path never stands empty:
    // journalled, the previous file kept as its aside file. False, with the previous file at
    // path, when it could not be done.
    bool replaceInPlace(const std::string& path, const void* bytes, unsigned long size);
    // Ends a run that could not begin: nothing it planned stays, the folders it made for its
    // journal go, and nothing more may be changed.
    void abandonBegin();
    // Notes folder and every folder above it that is not there yet as made by owner, parents
    // first, in the journal's list and in the record.
    void noteMissingFolders(std::string folder, int owner);
    // Gives original a fresh aside name in its folder, to be journalled before the move.
    void planAside(const std::string& original, int owner, bool previous = false);
    // Renames the file to its planned aside name and marks it hidden: then it is one of
    // `asides` (with its hidden state as it was), else false and nothing changed.
    bool moveAside(Owned entry);
    bool saveJournal();
    void tellJournal(const JournalOutcome& outcome);
    void note(const std::string& text);
    // The toolbox folder followed by "Uninstall.info"; empty without SystemApp or toolbox path.
    std::string recordPath();
    // Writes the record as it stands; false when it could not be written whole, in which case
    // the record on disk is the one saved before. With `makeFolder` the toolbox folder is
    // created first, since the record has to be on disk before the first file it covers is
    // written.
    bool saveRecord(bool makeFolder);
    // What finish() saves before the run may commit: the uninstaller, the final record and the
    // entry in "Apps & features". False at the first that cannot be saved.
    bool saveFinalState();
    // Undoes the whole run after something it had to save could not be saved: every attempted
    // target failed, with its previous files back.
    void undoForFailure(const std::string& why);
    // The entry in "Apps & features" as the record on disk now asks, after a run was undone.
    void matchEntryToRecord();
    // Hands the previous installation's files below folder (which may be a link) to owner.
    void claimPrevious(const std::string& folder, int owner);

    TResult results[TargetCount] = {};
    Uninstaller* uninstaller = nullptr;
    // A save of the record failed (a full disk): nothing more is installed or recorded, so that
    // the record on disk keeps covering exactly what was written.
    bool recordLost = false;
    InstallListener* listener = nullptr;
    // Files the removal of the previous installation deleted.
    int removedFiles = 0;
    // Files of the previous installation that stayed, with the reason (0: in use or out of
    // reach), as the listener hears of them.
    struct Left {
        std::string path;
        unsigned long error;
    };
    std::vector<Left> leftBehind;
    std::string notes[TargetCount];

    std::vector<Owned> asides;
    struct Written {
        std::string path;
        int owner;
        // Extraction reached it: whatever is at path may be this run's.
        bool begun = false;
    };
    std::vector<Written> writes;
    // Folders that extraction made for an owner, deepest last.
    struct Made {
        std::string folder;
        int owner;
    };
    std::vector<Made> madeFolders;
    // The previous record's folders: removed at the end when the run has left them empty.
    std::vector<std::string> previousFolders;
    unsigned long asideSerial = 0;
    // Nothing may be changed: an earlier run's journal could not be completed, or this run's
    // journal could not be written.
    bool blocked = false;
    // This run's journal could not be written before anything was moved: nothing was begun.
    bool beginFailed = false;
    // finish() made the run final.
    bool madeFinal = false;
    // The entry in "Apps & features" was changed by this run: an undo makes it match again.
    bool entryTouched = false;
    struct FinalFile {
        std::string name;
        std::string bytes;
    };
    std::vector<FinalFile> finalFiles;
    const void* ownProgram = nullptr;
    unsigned long ownProgramSize = 0;
    bool stopped = false;
    bool finished = false;
    bool previousKept[TargetCount] = {};
    // Targets of the previous installation that the caller says this run removed.
    bool removedTargets[TargetCount] = {};
    std::vector<std::string> pendingNotes;
};

} // namespace QRX2

#endif
