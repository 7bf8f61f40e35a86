/*
 * Takes folders, registry keys and a drive listing into ordered maps, compares two such snapshots
 * as text, and writes the folder and key snapshots back. Restoring deletes the current state first
 * and then rebuilds it, so a snapshot must be taken before the run whose effects it is to undo.
 * Folder and registry functions come in pairs, treeOf with restoreTree, keyOf with restoreKey and
 * valueOf with restoreValue, while a listing serves comparison only, since it holds no file bytes.
 * Nothing is shared between calls beyond the disk and the registry. Most failures of Windows calls
 * are passed over silently, so only a fresh snapshot compared with the old one shows whether a
 * restore succeeded.
 */
#include "SweepState.h"

#include <algorithm>
#include <cstdio>

namespace QRX2 {
namespace test {

namespace {

// Callers append names or "*" directly to the result, so "C:\T" and "C:\T\" must both come out as
// "C:\T\". An empty path stays empty, and a search pattern built from it then means the current
// directory.
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    return folder;
}

// A file that cannot be opened yields a marker text instead of an empty string, so that it does
// not compare equal to an empty file.
std::string read(const std::string& path) {
    std::string bytes;
    // Sharing reads, writes and deletion lets the open succeed while another process still holds
    // the file open for any of these.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<unreadable>";
    char buffer[65536];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so the count has to be tested as
    // well as the result.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// Keys are built from the relative part alone: with folder "C:\T\" and relative "a\", a file b is
// read from "C:\T\a\b" but stored as "a\b". Two trees taken from different roots can therefore be
// compared.
void walk(const std::string& folder, const std::string& relative, Tree* tree) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + relative + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::string> subfolders;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        TreeItem item;
        item.attributes = found.dwFileAttributes & SeenAttributes;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            item.folder = true;
            (*tree)[relative + name + "\\"] = item;
            subfolders.push_back(relative + name + "\\");
        } else {
            item.bytes = read(folder + relative + name);
            (*tree)[relative + name] = item;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // Descending only after the search is closed keeps a single search handle open, however deep
    // the folders go.
    for (const std::string& sub : subfolders)
        walk(folder, sub, tree);
}

void removeBelow(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + name;
        // DeleteFileA refuses a read-only file, so the attributes are reset before either kind of
        // removal.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // RemoveDirectoryA removes only an empty folder, so the content has to go first.
            removeBelow(path + "\\");
            RemoveDirectoryA(path.c_str());
        } else {
            DeleteFileA(path.c_str());
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::string describe(const TreeItem& item) {
    char attributes[16];
    std::snprintf(attributes, sizeof attributes, "%s%s%s",
                  item.attributes & FILE_ATTRIBUTE_READONLY ? "R" : "",
                  item.attributes & FILE_ATTRIBUTE_HIDDEN ? "H" : "",
                  item.attributes & FILE_ATTRIBUTE_SYSTEM ? "S" : "");
    return item.folder ? std::string("folder ") + attributes
                       : std::to_string(item.bytes.size()) + " bytes " + attributes;
}

// The view flag must go with the rights on each open or create; without it Windows picks the view
// by the bitness of this process.
REGSAM access(REGSAM view, REGSAM rights) { return rights | view; }

KeyState readKey(HKEY key) {
    KeyState state;
    // Set even for a key without values or subkeys, which keeps an empty key distinct from a
    // missing one.
    state.exists = true;
    for (DWORD index = 0;; ++index) {
        // A registry value name has at most 16383 characters, so this holds the longest one with
        // its terminator.
        char name[16384];
        DWORD nameSize = sizeof name, type = 0, dataSize = 0;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, nullptr, &dataSize) !=
            ERROR_SUCCESS)
            break;
        std::string data(dataSize, '\0');
        // The first call replaced the buffer size with the length of the name found. Without this
        // reset the second call would see a buffer with no room for the terminator and fail.
        nameSize = sizeof name;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(&data[0]), &dataSize) != ERROR_SUCCESS)
            break;
        data.resize(dataSize);
        state.values[name] = {type, data};
    }
    // Subkey names are limited to 255 characters, hence the smaller buffer. A subkey that cannot
    // be opened is left out of the state.
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY sub;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            state.subkeys[name] = readKey(sub);
            RegCloseKey(sub);
        }
    }
    return state;
}

// Only adds and overwrites; values or subkeys absent from the state are not removed. The result is
// exact because restoreKey deletes the old key beforehand.
void writeKey(HKEY key, const KeyState& state, REGSAM view) {
    for (const auto& value : state.values)
        RegSetValueExA(key, value.first.c_str(), 0, value.second.first,
                       reinterpret_cast<const BYTE*>(value.second.second.data()),
                       static_cast<DWORD>(value.second.second.size()));
    for (const auto& sub : state.subkeys) {
        HKEY child;
        if (RegCreateKeyExA(key, sub.first.c_str(), 0, nullptr, 0, access(view, KEY_ALL_ACCESS),
                            nullptr, &child, nullptr) == ERROR_SUCCESS) {
            writeKey(child, sub.second, view);
            RegCloseKey(child);
        }
    }
}

void list(const std::string& folder, const std::vector<std::string>& excluded, Listing* listing) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const std::string path = folder + name + (isFolder ? "\\" : "");
        // Folders are tested with their trailing backslash, and a match skips the whole subtree
        // because it is never entered. The prefix "C:\Temp\" leaves out just that folder, whereas
        // "C:\Temp" would also leave out "C:\Temp2\" and "C:\Temp.txt".
        if (std::any_of(excluded.begin(), excluded.end(),
                        [&](const std::string& prefix) { return startsWithNoCase(path, prefix); }))
            continue;
        char text[96];
        // Sizes and times are printed as high and low halves, so a read-only file of 1500 bytes
        // starts with "0:1500" and ends with "1".
        const DWORD attributes = found.dwFileAttributes & SeenAttributes;
        if (isFolder)
            std::snprintf(text, sizeof text, "folder %lx", static_cast<unsigned long>(attributes));
        else
            std::snprintf(text, sizeof text, "%lu:%lu %lu:%lu %lx",
                          static_cast<unsigned long>(found.nFileSizeHigh),
                          static_cast<unsigned long>(found.nFileSizeLow),
                          static_cast<unsigned long>(found.ftLastWriteTime.dwHighDateTime),
                          static_cast<unsigned long>(found.ftLastWriteTime.dwLowDateTime),
                          static_cast<unsigned long>(attributes));
        (*listing)[path] = text;
        // Links are listed, never entered: the drive has some of Wine's own.
        if (isFolder && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            list(path, excluded, listing);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

} // namespace

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    // The length test comes first because the comparison reads prefix.size() characters from both
    // strings.
    return text.size() >= prefix.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(),
                          static_cast<int>(prefix.size()), prefix.c_str(),
                          static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

Tree treeOf(const std::string& folder) {
    Tree tree;
    const std::string root = withSlash(folder);
    const DWORD attributes = GetFileAttributesA(root.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return tree;
    TreeItem self;
    self.folder = true;
    self.attributes = attributes & SeenAttributes;
    // This entry marks the folder as existing, so an empty folder gives a tree of one item and a
    // missing folder a tree of none. restoreTree depends on the difference.
    tree[""] = self;
    walk(root, "", &tree);
    return tree;
}

void clearTree(const std::string& folder) {
    const std::string root = withSlash(folder);
    removeBelow(root);
    SetFileAttributesA(root.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(root.c_str());
}

void restoreTree(const std::string& folder, const Tree& tree) {
    const std::string root = withSlash(folder);
    // Clearing first removes files that the tree does not know; writing over the folder would
    // leave them behind.
    clearTree(root);
    if (!tree.count(""))
        return;
    // Parents before children: the map's order puts "a\" before "a\b".
    for (const auto& entry : tree) {
        const std::string path = root + entry.first;
        if (entry.second.folder) {
            // Creates one level only, so the parent of the root folder must already exist. The
            // root itself comes first, since "" sorts before all other keys.
            CreateDirectoryA(path.c_str(), nullptr);
            continue;
        }
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        DWORD written = 0;
        const std::string& bytes = entry.second.bytes;
        if (!bytes.empty())
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    // Attributes last, read-only ones in particular, once nothing more is written below them.
    for (auto entry = tree.rbegin(); entry != tree.rend(); ++entry)
        if (entry->second.attributes)
            SetFileAttributesA((root + entry->first).c_str(), entry->second.attributes);
}

// An item gets one line at most, and changed bytes take precedence over changed attributes. Since
// describe gives sizes and not content, a rewrite of equal length reads like "5 bytes R -> 5 bytes
// R".
std::string treeDifferences(const Tree& was, const Tree& is, const std::string& folder) {
    std::string text;
    for (const auto& item : was) {
        auto now = is.find(item.first);
        if (now == is.end())
            text += "  gone: " + folder + item.first + " (" + describe(item.second) + ")\n";
        else if (now->second.bytes != item.second.bytes || now->second.folder != item.second.folder)
            text += "  changed: " + folder + item.first + " (" + describe(item.second) + " -> " +
                    describe(now->second) + ")\n";
        else if (now->second.attributes != item.second.attributes)
            text += "  attributes: " + folder + item.first + " (" + describe(item.second) + " -> " +
                    describe(now->second) + ")\n";
    }
    for (const auto& item : is)
        if (!was.count(item.first))
            text += "  new: " + folder + item.first + " (" + describe(item.second) + ")\n";
    return text;
}

bool sameContent(const Tree& a, const Tree& b) {
    if (a.size() != b.size())
        return false;
    // Both maps are sorted by path, so equal trees match pair by pair. The size check above keeps
    // j from running past its end.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || i->second.folder != j->second.folder ||
            i->second.bytes != j->second.bytes)
            return false;
    return true;
}

std::string KeyName::text() const {
    const std::string name = hive == HKEY_LOCAL_MACHINE  ? "HKLM\\"
                             : hive == HKEY_CURRENT_USER ? "HKCU\\"
                                                         : "?\\";
    return name + path + (view == KEY_WOW64_32KEY ? " (32-bit view)" : " (64-bit view)");
}

KeyState keyOf(const KeyName& name) {
    HKEY key;
    // A key that cannot be opened gives the same state as a missing one, with exists false.
    if (RegOpenKeyExA(name.hive, name.path.c_str(), 0, access(name.view, KEY_READ), &key) !=
        ERROR_SUCCESS)
        return KeyState();
    KeyState state = readKey(key);
    RegCloseKey(key);
    return state;
}

void restoreKey(const KeyName& name, const KeyState& state) {
    // Splits "Software\A\B" into the parent "Software\A" and the leaf "B", so the path needs at
    // least one backslash.
    const size_t cut = name.path.rfind('\\');
    HKEY parent;
    if (RegOpenKeyExA(name.hive, name.path.substr(0, cut).c_str(), 0,
                      access(name.view, KEY_ALL_ACCESS), &parent) == ERROR_SUCCESS) {
        const std::string leaf = name.path.substr(cut + 1);
        RegDeleteTreeA(parent, leaf.c_str());
        // RegDeleteKeyExA does not delete a key that has subkeys, so the tree below goes first.
        // Both results are ignored, as the key may be missing already.
        RegDeleteKeyExA(parent, leaf.c_str(), name.view, 0);
        RegCloseKey(parent);
    }
    if (!state.exists)
        return;
    HKEY key;
    // Creates missing parent keys too, so the restore also works when the parent could not be
    // opened above.
    if (RegCreateKeyExA(name.hive, name.path.c_str(), 0, nullptr, 0,
                        access(name.view, KEY_ALL_ACCESS), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    writeKey(key, state, name.view);
    RegCloseKey(key);
}

bool valueOf(const KeyName& name, const char* value, std::pair<DWORD, std::string>* data) {
    HKEY key;
    if (RegOpenKeyExA(name.hive, name.path.c_str(), 0, access(name.view, KEY_READ), &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    // The first query asks only for the size, the second fetches the bytes. *data is written only
    // when both succeed, so a missing value leaves the caller's pair untouched.
    bool found = RegQueryValueExA(key, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    if (found) {
        std::string bytes(size, '\0');
        found = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]),
                                 &size) == ERROR_SUCCESS;
        bytes.resize(size);
        *data = {type, bytes};
    }
    RegCloseKey(key);
    return found;
}

void restoreValue(const KeyName& name, const char* value, bool exists,
                  const std::pair<DWORD, std::string>& data) {
    HKEY key;
    // Opens the key without creating it: when the key is gone nothing is written, so a key that
    // has to come back needs restoreKey first.
    if (RegOpenKeyExA(name.hive, name.path.c_str(), 0, access(name.view, KEY_ALL_ACCESS), &key) !=
        ERROR_SUCCESS)
        return;
    if (exists)
        RegSetValueExA(key, value, 0, data.first, reinterpret_cast<const BYTE*>(data.second.data()),
                       static_cast<DWORD>(data.second.size()));
    else
        RegDeleteValueA(key, value);
    RegCloseKey(key);
}

Listing listingOf(const std::string& root, const std::vector<std::string>& excluded) {
    Listing listing;
    list(withSlash(root), excluded, &listing);
    return listing;
}

// Compares the recorded texts only, so a file rewritten with the same size, time and attributes
// does not appear; treeDifferences compares the bytes.
std::string listingDifferences(const Listing& was, const Listing& is) {
    std::string text;
    for (const auto& item : was) {
        auto now = is.find(item.first);
        if (now == is.end())
            text += "  gone: " + item.first + "\n";
        else if (now->second != item.second)
            text += "  changed: " + item.first + " (" + item.second + " -> " + now->second + ")\n";
    }
    for (const auto& item : is)
        if (!was.count(item.first))
            text += "  new: " + item.first + " (" + item.second + ")\n";
    return text;
}

} // namespace test
} // namespace QRX2
