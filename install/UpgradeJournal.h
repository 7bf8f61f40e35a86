#ifndef QRX2_UPGRADEJOURNAL_H
#define QRX2_UPGRADEJOURNAL_H

// What an installation run has changed and not yet made final, kept on disk in the toolbox
// folder so that a run that is killed, or loses power, can be undone by the next one.
//
// The run never deletes a file of the previous installation, nor one it overwrites, until the
// whole run has succeeded: it renames it, in its own folder, to an aside name, and lists the
// move here before making it. Every file the run is about to write is listed here before it is
// written. While the journal says "moving", the way back is: delete what was written, put every
// aside file back. Once the run has saved its final record it says "committed", and the way on
// is: delete the aside files. Portable; every change goes through the os layer with links
// refused.

#include <string>
#include <vector>

namespace QRX2 {

struct UpgradeJournal {
    struct Move {
        std::string original;
        std::string aside;
        bool wasHidden = false;
    };
    enum State { Moving, Committed };

    State state = Moving;
    std::vector<Move> moves;
    // Files this run writes or may have begun to write, at their final paths.
    std::vector<std::string> written;
    // Folders this run made, parents first: removed again when empty.
    std::vector<std::string> folders;
    // The run may have changed the entry in "Apps & features": whoever completes the journal
    // makes the entry match the record on disk again.
    bool entry = false;

    // The journal's text, and back. parse() refuses anything that is not a whole journal of this
    // form; the entries it reads are outside input, kept as they stand until a JournalScope
    // confines them. Each line is one keyword and its text, so a later section is one more
    // keyword.
    std::string text() const;
    static bool parse(const std::string& text, UpgradeJournal* journal);

    // Writes the journal beside path, flushes it and puts it in path's place in one step: false
    // when it could not be written whole (the journal on disk is then the one saved before).
    bool save(const std::string& path) const;
    // False when there is no journal at path or it is not whole.
    static bool load(const std::string& path, UpgradeJournal* journal);
};

// The folders a run of ours can have changed anything in. The journal is read by elevated runs,
// and an entry anywhere else would let whoever wrote it have any file deleted or renamed: only
// entries inside are acted on. A folder that is not a removable path (see isRemovablePath), or
// is a drive's root, holds nothing.
struct JournalScope {
    // The toolbox folder: entries strictly below it.
    std::string toolbox;
    // The folders the records name: entries strictly below one, and folder entries equal to one.
    std::vector<std::string> recorded;

    // A file written, or one moved aside.
    bool holdsFile(const std::string& path) const;
    bool holdsFolder(const std::string& path) const;
    // An original the scope holds, moved to an aside name (see namesAside) in its own folder.
    bool holdsMove(const UpgradeJournal::Move& move) const;
    // Drops every entry outside, and answers their paths (for a move, the one at fault).
    std::vector<std::string> confine(UpgradeJournal* journal) const;
};

// Whether two paths are spelled alike as the file system compares names, either separator.
bool samePathName(const std::string& a, const std::string& b);

// The journal's place: the toolbox folder (ending in a separator) followed by its file name.
std::string journalPath(const std::string& toolboxFolder);

// A file name in original's folder that no payload entry can have (see namesAside), with serial
// making it unique within a run.
std::string asideName(const std::string& original, unsigned long serial);
// Whether any component of an archive entry's name is an aside name: such entries are never
// written, so that an aside file can only be one the setup made.
bool namesAside(const char* entryName);

// What undoing or finishing left undone, for the log and the caller.
struct JournalOutcome {
    int removed = 0;    // written files deleted
    int restored = 0;   // aside files put back
    int deleted = 0;    // aside files deleted
    std::vector<std::string> stuck;  // files that could not be dealt with
    std::vector<std::string> atRestart;  // aside files left for deletion at the next restart
};

// Undoes the moves and the writes: each written file that is there is deleted, each aside file
// goes back to its original name. A written file at an original name is deleted only while that
// original's aside file is still there, so that a file already put back is never lost; an
// original name taken by a file that is not in `written` keeps its aside file where it is (it is
// then listed in `keptAside`).
JournalOutcome undoMoves(const std::vector<UpgradeJournal::Move>& moves,
                         const std::vector<std::string>& written,
                         std::vector<UpgradeJournal::Move>* keptAside = nullptr);
// Removes the folders that are empty, the last made first.
void removeMadeFolders(const std::vector<std::string>& folders);
// Deletes the aside files; one that cannot be deleted now (loaded again) is left for deletion
// at the next restart.
JournalOutcome deleteAsides(const std::vector<UpgradeJournal::Move>& moves);

// Finds a journal left at path by a run that did not end, and completes it: a "moving" one is
// undone, a "committed" one finished. Entries outside scope are not acted on; each is named in
// the report. The journal is deleted once nothing is left to do; lines for the log go to
// `report`. False when some file could not be dealt with (named in `stuck`): the journal then
// stays, naming what is left, and nothing else may be changed until a later try succeeds.
bool repairInterruptedRun(const std::string& path, const JournalScope& scope,
                          std::vector<std::string>* report,
                          std::vector<std::string>* stuck = nullptr);

} // namespace QRX2

#endif
