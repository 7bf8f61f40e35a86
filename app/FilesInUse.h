#ifndef QRX2_FILESINUSE_H
#define QRX2_FILESINUSE_H

// Files another program holds, so that they can be neither replaced nor deleted: found before
// the setup or the uninstaller changes anything, named with the host they belong to and the
// programs holding them, and waited for with the user. Windows only.

#include <functional>
#include <string>
#include <vector>

namespace QRX2 {

struct FileInUse {
    std::string path;
    // The dialog's name of the host whose folder holds the file; empty when none does.
    std::string host;
    // The programs holding it, as the Restart Manager names them; empty where it cannot tell.
    std::vector<std::string> holders;
};

// Whether the file exists and another program's open handle keeps it from being opened for
// deleting and writing. Any other reason it cannot be opened (it is missing, access is denied)
// is not "in use": the run reports such a file when it gets to it.
bool isFileInUse(const std::string& path);

// The files of paths that are in use, in the order given, with their holders where the
// Restart Manager answers (asked for the first files only, one at a time).
std::vector<FileInUse> findFilesInUse(const std::vector<std::string>& paths);

// "C:\...\OstrelCore.dll (3D Studio Max 2011 - 64 bit; held by 3dsmax.exe)", for the log and
// the message box.
std::string describeFileInUse(const FileInUse& file);

// What waitForFilesInUse ended with.
enum class InUseOutcome {
    NoneInUse,  // nothing is held (any more): the run may go on
    Cancelled,  // the user chose Cancel
    InUse,      // unattended, and files are held
};

// Checks the files; while some are in use, an interactive run asks Retry or Cancel (one box,
// `caption`, `heading` its first line) and checks again on Retry; an unattended run never waits.
// `hostOf` names the host of a path (empty for none); `log` gets a line for every file in use
// and the outcome.
InUseOutcome waitForFilesInUse(const std::vector<std::string>& paths,
                               const std::function<std::string(const std::string&)>& hostOf,
                               bool interactive, const char* caption, const char* heading,
                               const std::function<void(const std::string&)>& log);

} // namespace QRX2

#endif
