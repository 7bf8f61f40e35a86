#ifndef QRX2_PREVIOUSTARGETS_H
#define QRX2_PREVIOUSTARGETS_H

// The targets an installation left installed, kept beside the removal record in a file of the
// setup's own, so that the next run can offer them again: an update must not take away a
// plug-in only because host detection no longer finds its host. Portable.
//
// The file is plain text in the ANSI code page, every line ended by CR LF:
//
//     OstrelBox2011 targets 1<CR><LF>
//     2<TAB>C:\Max2008\Plugins\<CR><LF>
//     10<TAB>C:\Program Files\Autodesk\3ds Max 2011\Plugins\<CR><LF>
//
// one line per target, in ascending order, each target once (so 20 lines at most). The reader
// is strict: the file is read by an elevated run, and what it names gets files written to it,
// so anything that is not exactly what the writer writes makes the whole file count as
// damaged, and a damaged file means no previous targets at all.

#include <cstddef>
#include <string>
#include <vector>

namespace QRX2 {

// The file's name in the toolbox folder.
extern const char* const PreviousTargetsFileName;
// Its first line, without the line end.
extern const char* const PreviousTargetsHeader;
// The most a file may hold: nineteen lines of the longest folder and the header.
const size_t PreviousTargetsMaxBytes = 8192;

struct PreviousTarget {
    int target;          // 1 to 19
    std::string folder;  // as the run installed into it, ending in a separator
};

// The folder a line may name: 1 to 259 characters, a path the removal record can keep
// (isRemovablePath), ending in a separator, without empty components, control characters or
// characters that Windows does not allow in a name.
bool isPreviousTargetFolder(const std::string& folder);

// The file's text for these targets (any order), or false when one of them could not be read
// back: a number outside 1 to 19, a target listed twice or a folder that isPreviousTargetFolder
// refuses. Nothing is written then; a file with fewer targets would remove the others.
bool previousTargetsText(const std::vector<PreviousTarget>& targets, std::string* text);

// The targets a file's bytes list, in ascending order. False, with *targets empty and *why
// saying what is wrong (for the log), when the bytes are not exactly what previousTargetsText
// writes.
bool parsePreviousTargets(const char* bytes, size_t size, std::vector<PreviousTarget>* targets,
                          std::string* why = nullptr);

} // namespace QRX2

#endif
