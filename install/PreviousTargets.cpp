/*
 * Turns a list of target numbers and folders into lines of text and back. Writer and reader both
 * pass each folder through isPreviousTargetFolder, so the writer refuses a folder the reader would
 * reject. The writer sorts by using the target number as an array index, and the reader insists on
 * the order this gives. Each builds its result in a local variable and hands it over at the very
 * end, so a failure never leaves a partial result with the caller.
 */
#include "PreviousTargets.h"

#include <cstring>

#include "RemovablePath.h"

namespace QRX2 {

const char* const PreviousTargetsFileName = "Targets.info";
const char* const PreviousTargetsHeader = "OstrelBox2011 targets 1";

namespace {

const int FirstTarget = 1;
const int LastTarget = 19;
// A folder as the dialog hands it back holds at most 259 characters.
const size_t MaxFolderLength = 259;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Characters Windows refuses in a name, and control characters, which no folder of a host has.
bool isForbidden(unsigned char c) {
    // The parameter is unsigned so that bytes from 0x80 up, letters in the ANSI code page, do not
    // count as below 0x20. NUL must be caught by the first test, since strchr would also find the
    // terminator.
    return c < 0x20 || c == 0x7F || std::strchr("<>\"|?*", c) != nullptr;
}

// The target number of a line: decimal digits without a leading zero, 1 to 19; 0 otherwise.
int targetNumber(const std::string& digits) {
    // "07" fails here for its leading zero, while "20" passes and fails the range check below.
    if (digits.empty() || digits.size() > 2 || digits[0] == '0')
        return 0;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    return number >= FirstTarget && number <= LastTarget ? number : 0;
}

bool refuse(std::string* why, const std::string& reason) {
    if (why)
        *why = reason;
    return false;
}

} // namespace

// A bare drive root is refused: "C:\" is too short, and "C:\\" has an empty component. The
// shortest form that can pass is like "C:\a\".
bool isPreviousTargetFolder(const std::string& folder) {
    // "X:\" on every system: the file comes from a Windows run, whatever reads it.
    if (folder.size() < 4 || folder.size() > MaxFolderLength || !isDriveLetter(folder[0]) ||
        folder[1] != ':' || !isSeparator(folder[2]) || !isSeparator(folder.back()))
        return false;
    // Starts after the root, so the drive's own colon is not refused; folder[2] is still compared
    // as the predecessor of the first character.
    for (size_t i = 3; i < folder.size(); ++i) {
        const char c = folder[i];
        if (isForbidden(static_cast<unsigned char>(c)) || c == ':' ||
            (isSeparator(c) && isSeparator(folder[i - 1])))
            return false;
    }
    // NUL was refused above, so c_str() shows this check the whole string.
    return isRemovablePath(folder.c_str());
}

bool previousTargetsText(const std::vector<PreviousTarget>& targets, std::string* text) {
    // Slot 0 stays unused. A filled slot marks a target already seen, and the range check must
    // come before the indexing.
    const std::string* folders[LastTarget + 1] = {};
    for (const PreviousTarget& entry : targets) {
        if (entry.target < FirstTarget || entry.target > LastTarget || folders[entry.target] ||
            !isPreviousTargetFolder(entry.folder))
            return false;
        folders[entry.target] = &entry.folder;
    }
    std::string written = std::string(PreviousTargetsHeader) + "\r\n";
    for (int target = FirstTarget; target <= LastTarget; ++target)
        if (folders[target])
            written += std::to_string(target) + "\t" + *folders[target] + "\r\n";
    *text = written;
    return true;
}

bool parsePreviousTargets(const char* bytes, size_t size, std::vector<PreviousTarget>* targets,
                          std::string* why) {
    targets->clear();
    // The longest text the writer can make is 5032 bytes: 25 for the header line, 9 lines of 263
    // and 10 of 264.
    if (!bytes || size > PreviousTargetsMaxBytes)
        return refuse(why, "larger than " + std::to_string(PreviousTargetsMaxBytes) + " bytes");
    const std::string text(bytes, size);
    std::vector<PreviousTarget> read;
    int previous = 0;
    size_t start = 0;
    for (int line = 1; start < text.size(); ++line) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            return refuse(why, "line " + std::to_string(line) + " does not end in CR LF");
        const std::string content = text.substr(start, end - start);
        start = end + 2;
        if (content.find('\r') != std::string::npos || content.find('\n') != std::string::npos)
            return refuse(why, "line " + std::to_string(line) + " holds a lone line break");
        if (line == 1) {
            if (content != PreviousTargetsHeader)
                return refuse(why, "it does not begin with \"" + std::string(PreviousTargetsHeader) +
                                       "\"");
            continue;
        }
        // Splits at the first tab; a second one lands in the folder and is refused there as a
        // control character.
        const size_t tab = content.find('\t');
        const int target = tab == std::string::npos ? 0 : targetNumber(content.substr(0, tab));
        if (!target)
            return refuse(why, "line " + std::to_string(line) +
                                   " does not begin with a target number from 1 to 19 and a tab");
        if (target <= previous)
            return refuse(why, "line " + std::to_string(line) +
                                   ": the targets are not listed once each in ascending order");
        const std::string folder = content.substr(tab + 1);
        if (!isPreviousTargetFolder(folder))
            return refuse(why, "line " + std::to_string(line) +
                                   ": the folder is not a local folder (X:\\...\\) the setup may "
                                   "write to");
        read.push_back({target, folder});
        previous = target;
    }
    // Empty input never enters the loop, so the header check has not run. A header alone is
    // accepted as an empty list.
    if (size == 0)
        return refuse(why, "it is empty");
    targets->swap(read);
    return true;
}

} // namespace QRX2
