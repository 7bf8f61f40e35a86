#ifndef QRX2_TEST_SWEEPSTATE_H
#define QRX2_TEST_SWEEPSTATE_H

// The parts of the machine a run of the setup or its uninstaller could change, taken whole and
// put back whole in this process, so that a sweep can start hundreds of runs from one state
// without a run of the setup to make it each time: the files of a folder with their bytes and
// attributes, registry keys with their values, and a listing of the whole drive by size and time.

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace QRX2 {
namespace test {

// The attributes a user or a program can tell apart; the archive bit and Wine's own bits are
// left out.
const DWORD SeenAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

struct TreeItem {
    bool folder = false;
    std::string bytes;
    DWORD attributes = 0;
    bool operator==(const TreeItem& other) const {
        return folder == other.folder && bytes == other.bytes && attributes == other.attributes;
    }
    bool operator!=(const TreeItem& other) const { return !(*this == other); }
};

// A folder's content by path relative to it (folders end in '\'); the folder itself is "" and
// is missing when the folder is.
using Tree = std::map<std::string, TreeItem>;

Tree treeOf(const std::string& folder);
// Removes the folder with everything in it, read-only files included.
void clearTree(const std::string& folder);
// Makes the folder hold exactly the tree (or removes it when the tree lacks "").
void restoreTree(const std::string& folder, const Tree& tree);
// What differs, a line each ("changed", "attributes", "gone", "new"); empty when nothing does.
std::string treeDifferences(const Tree& was, const Tree& is, const std::string& folder);
// Whether the trees hold the same files and folders with the same bytes, attributes aside.
bool sameContent(const Tree& a, const Tree& b);

// A registry key with its values (type and bytes) and subkeys.
struct KeyState {
    bool exists = false;
    std::map<std::string, std::pair<DWORD, std::string>> values;
    std::map<std::string, KeyState> subkeys;
    bool operator==(const KeyState& other) const {
        return exists == other.exists && values == other.values && subkeys == other.subkeys;
    }
    bool operator!=(const KeyState& other) const { return !(*this == other); }
};

struct KeyName {
    HKEY hive;
    std::string path;
    REGSAM view;  // KEY_WOW64_32KEY or KEY_WOW64_64KEY
    std::string text() const;
};

KeyState keyOf(const KeyName& name);
void restoreKey(const KeyName& name, const KeyState& state);

// One value of a key, or false when it is missing.
bool valueOf(const KeyName& name, const char* value, std::pair<DWORD, std::string>* data);
void restoreValue(const KeyName& name, const char* value, bool exists,
                  const std::pair<DWORD, std::string>& data);

// Every file and folder below the root by full path, as "size time attributes" for files and
// "folder attributes" for folders (a folder's time changes with what happens inside it), leaving
// out the paths that begin with one of the excluded prefixes (compared without regard to case).
using Listing = std::map<std::string, std::string>;
Listing listingOf(const std::string& root, const std::vector<std::string>& excluded);
std::string listingDifferences(const Listing& was, const Listing& is);

bool startsWithNoCase(const std::string& text, const std::string& prefix);

} // namespace test
} // namespace QRX2

#endif
