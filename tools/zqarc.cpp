// zqarc: packs a folder into a ZQ11 archive, and lists, tests and unpacks such archives.
//
// The build runs the native binary to pack the setup's payload, so building a setup never needs
// Wine; the same source builds for Windows, where it receives Windows paths. Everything goes
// through the framework's own classes so that the tool and the installer agree on the format.
//
// Failures leave exactly one line "zqarc: <reason>" on stderr and a non-zero exit status, so a
// build step that runs the tool fails loudly and readably.

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "CoreImp.h"
#include "QRX2_Archive.h"
#include "QRX2_BinaryStream.h"
#include "QRX2_CompressStream.h"
#include "QRX2_FileFunc.h"
#include "QRX2_FileSystemIterator.h"
#include "QRX2_String.h"
#include "qrx2_os.h"

using namespace QRX2;

namespace {

const char UsageText[] =
    "usage: zqarc create [--threads N] ARCHIVE FOLDER\n"
    "       zqarc list ARCHIVE\n"
    "       zqarc extract ARCHIVE FOLDER [PREFIX]\n"
    "       zqarc test ARCHIVE\n"
    "       zqarc --help\n"
    "\n"
    "  create   packs every file below FOLDER into a new ARCHIVE (written over an existing\n"
    "           one). Hidden files and folders are left out. Entries are named by their\n"
    "           paths relative to FOLDER, with '\\' between folders, stored in Windows-1252.\n"
    "           Links to folders are skipped with a warning. Names that Windows cannot\n"
    "           write unchanged, names of more than 200 characters and names that differ\n"
    "           only in case are refused. The entries are compressed on N threads (one per\n"
    "           core by default); the archive is the same whatever N.\n"
    "  list     prints one line per entry: name, stored size and uncompressed size in bytes,\n"
    "           separated by tabs.\n"
    "  extract  writes the entries below FOLDER, creating it. With PREFIX (an archive folder\n"
    "           such as 'SDK\\Include') only the entries in it, named without the prefix.\n"
    "           Entry names that would leave FOLDER are refused before anything is written.\n"
    "  test     decompresses every entry and checks it against its recorded length.\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on bad usage; a failure prints one line\n"
    "'zqarc: <reason>' on stderr. Work on more than 4 MB shows progress on stderr.\n";

const int ExitFailure = 1;
const int ExitUsage = 2;

// --- failure and progress reporting -------------------------------------------------------

std::string failureReason;

// Keeps the first reason: later failures are usually consequences of it.
bool fail(const std::string& reason) {
    if (failureReason.empty())
        failureReason = reason;
    return false;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Paths are built with '\' (the os layer maps it on POSIX); show them the way the user typed.
std::string shown(std::string path) {
#ifndef _WIN32
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return quoted(path);
}

// One status line, rewritten in place. Small jobs finish too quickly for it to mean anything.
class Progress {
public:
    static constexpr uint64_t Threshold = 4u * 1024u * 1024u;

    void start(size_t entries, uint64_t bytes) {
        total = entries;
        active = bytes > Threshold;
        if (active)
            show();
    }

    void advance(uint64_t bytes) {
        ++done;
        doneBytes += bytes;
        // Thousands of small files must not turn into thousands of terminal writes.
        if (active && (done == total || Clock::now() - lastShown >= std::chrono::milliseconds(100)))
            show();
    }

    // The finished line stays on screen.
    void finish() {
        if (width > 0) {
            if (shownDone != done)
                show();
            std::fputc('\n', stderr);
            width = 0;
        }
    }

    // Wipes the line, so that a failure's reason is the only line left.
    void clear() {
        if (width > 0)
            std::fprintf(stderr, "\r%*s\r", width, "");
        width = 0;
    }

private:
    using Clock = std::chrono::steady_clock;

    void show() {
        char line[128];
        int length = std::snprintf(line, sizeof line, "zqarc: %lu/%lu entries, %.1f MB",
                                   static_cast<unsigned long>(done),
                                   static_cast<unsigned long>(total),
                                   static_cast<double>(doneBytes) / (1024.0 * 1024.0));
        // Blank out whatever a longer earlier line left behind.
        std::fprintf(stderr, "\r%s%*s", line, width > length ? width - length : 0, "");
        std::fflush(stderr);
        width = std::max(width, length);
        shownDone = done;
        lastShown = Clock::now();
    }

    size_t total = 0;
    size_t done = 0;
    size_t shownDone = 0;
    uint64_t doneBytes = 0;
    bool active = false;
    int width = 0;
    Clock::time_point lastShown;
};

Progress progress;

// --- framework helpers ---------------------------------------------------------------------

// An element of this program's core, destroyed with the scope.
template <class T>
class Owned {
public:
    Owned(Core* owner, ElementID id) : core(owner), element(owner->createAs<T>(id)) {}
    ~Owned() {
        if (element)
            core->destroyAs(element);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    T* operator->() const { return element; }
    T* get() const { return element; }
    explicit operator bool() const { return element != nullptr; }

private:
    Core* core;
    T* element;
};

// A file on disk opened as a stream; closed and released with the scope.
class DiskFile {
public:
    DiskFile(Core* core, const std::string& path, int mode) : file(core, id_BinaryStream) {
        stream = getElementInterface<Stream>(file.get(), interface_Stream);
        if (!stream || file->setFileName(path.c_str()) != Success ||
            stream->setOpenMode(mode) != Success || stream->open() != Success)
            stream = nullptr;
    }
    ~DiskFile() {
        if (stream)
            stream->close();
    }
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Null when the file could not be opened.
    Stream* get() const { return stream; }

private:
    Owned<BinaryStream> file;
    Stream* stream = nullptr;
};

// A folder that can be listed: even an empty one lists "." and "..".
bool isFolder(const std::string& folder) {
    os::FindData found;
    os::FindHandle find = os::findFirst((folder + "*").c_str(), &found);
    if (!find)
        return false;
    os::findClose(find);
    return true;
}

// The folder with exactly one trailing '\', the form the walk and folder creation expect.
std::string asFolder(std::string folder) {
    while (folder.size() > 1 && os::isPathSeparator(folder.back()) && os::isPathSeparator(folder[folder.size() - 2]))
        folder.pop_back();
    if (!folder.empty() && os::isPathSeparator(folder.back()))
        folder.back() = '\\';
    else
        folder += '\\';
    return folder;
}

bool equalsIgnoringCase(char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), equalsIgnoringCase);
}

uint32_t littleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

std::string megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// --- entry names ---------------------------------------------------------------------------

// Entry names are stored in the ANSI code page of the machines that install them, Windows-1252.
// A Windows build already gets its file names in it; on other systems they are UTF-8 and are
// converted both ways.
#ifdef _WIN32
const bool LocalNamesAreUtf8 = false;
#else
const bool LocalNamesAreUtf8 = true;
#endif

// The characters of 0x80 to 0x9F; 0 marks the five bytes Windows-1252 leaves undefined, which
// Windows reads as the control characters of the same number.
const uint16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string cp1252ToUtf8(const std::string& stored) {
    std::string out;
    for (unsigned char b : stored) {
        uint32_t c = b;
        if (b >= 0x80 && b < 0xA0 && Cp1252High[b - 0x80] != 0)
            c = Cp1252High[b - 0x80];
        appendUtf8(out, c);
    }
    return out;
}

// False when the text is no valid UTF-8 or holds a character Windows-1252 does not have.
bool utf8ToCp1252(const std::string& text, std::string* stored) {
    stored->clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t c = 0;
        size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3
                                                              : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        c = length == 1 ? b : b & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = c << 6 | (next & 0x3F);
        }
        // Overlong forms would let two spellings name one file.
        const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length])
            return false;
        i += length;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            *stored += static_cast<char>(c);
            continue;
        }
        const uint16_t* found = std::find(Cp1252High, Cp1252High + 32, c);
        if (c == 0 || found == Cp1252High + 32)
            return false;
        *stored += static_cast<char>(0x80 + (found - Cp1252High));
    }
    return true;
}

// How a stored name is shown and used on this system.
std::string localName(const std::string& stored) {
    return LocalNamesAreUtf8 ? cp1252ToUtf8(stored) : stored;
}

// Windows' own limit is 259 characters for a whole path; 200 for the entry leaves 59 for the
// folder the installer puts it in.
const size_t MaxNameLength = 200;

bool isReservedDeviceName(std::string component) {
    // The device names hold with any extension, and Windows ignores spaces before it.
    component = component.substr(0, component.find('.'));
    while (!component.empty() && component.back() == ' ')
        component.pop_back();
    for (char& c : component)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (component == "CON" || component == "PRN" || component == "AUX" || component == "NUL")
        return true;
    // COM0 to COM9 and LPT0 to LPT9, and with the superscript digits 1, 2 and 3 of Windows-1252.
    if (component.size() != 4 || (component.compare(0, 3, "COM") != 0 &&
                                  component.compare(0, 3, "LPT") != 0))
        return false;
    unsigned char last = static_cast<unsigned char>(component[3]);
    return (last >= '0' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3;
}

// Why a stored name cannot be packed, or empty when it can: the installer writes it unchanged
// below a target folder on Windows, so it must pass the extraction's own rule and Windows'
// naming rules.
std::string nameProblem(const std::string& stored) {
    if (stored.size() > MaxNameLength)
        return "its name is longer than " + std::to_string(MaxNameLength) + " characters";
    if (!entryNameStaysInside(stored.c_str()))
        return "its name would not stay inside the installation folder";
    size_t start = 0;
    for (;;) {
        size_t end = stored.find('\\', start);
        const std::string component =
            stored.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component.empty())
            return "its name has an empty folder name";
        for (unsigned char c : component)
            if (c < 0x20 || std::strchr(":*?\"<>|/", static_cast<char>(c)))
                return "its name holds a character that Windows does not allow in names";
        if (component.back() == '.' || component.back() == ' ')
            return "its name ends a part with a dot or a space, which Windows drops";
        if (isReservedDeviceName(component))
            return "its name is a Windows device name";
        if (end == std::string::npos)
            return std::string();
        start = end + 1;
    }
}

// The key under which Windows would find the same file: ASCII letters and the letters of
// Windows-1252 folded to lower case.
std::string foldedName(const std::string& stored) {
    std::string folded = stored;
    for (char& ch : folded) {
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            c = static_cast<unsigned char>(c + 0x20);
        else if (c == 0x8A || c == 0x8C || c == 0x8E)
            c = static_cast<unsigned char>(c + 0x10);
        else if (c == 0x9F)
            c = 0xFF;
        ch = static_cast<char>(c);
    }
    return folded;
}

// --- reading archives ----------------------------------------------------------------------

struct EntryInfo {
    std::string name;  // as shown and written on this system
    unsigned position = 0;  // in the directory
    unsigned offset = 0;
    unsigned stored = 0;
    uint32_t length = 0;  // uncompressed, from the blob's own header
};

bool openArchive(Core* core, Archive* archive, const std::string& path) {
    if (archive->setOpenMode(som_Read) == Success && archive->open(path.c_str()) == Success)
        return true;
    DiskFile probe(core, path, som_Read);
    return fail(probe.get() ? shown(path) + " is not a ZQ11 archive" : "cannot open " + shown(path));
}

bool readDirectory(Archive* archive, std::vector<EntryInfo>& entries) {
    Iterator* it = archive->getEntryIterator(eam_ReadOnly);
    if (!it)
        return fail("cannot read the archive's directory");
    for (it->begin(); !it->isEnd(); it->next()) {
        auto* entry = static_cast<ArchiveEntry*>(safeElementCast(it->current(), id_ArchiveEntry));
        if (!entry)
            continue;
        EntryInfo info;
        info.name = localName(entry->getName() ? entry->getName() : "");
        info.position = it->getPosition();
        info.offset = entry->getOffset();
        info.stored = entry->getSize();
        entries.push_back(info);
    }
    archive->releaseEntryIterator(it);
    return true;
}

// The uncompressed length is in each blob's header; reading it spares decompressing anything.
bool readBlobHeaders(Core* core, const std::string& path, std::vector<EntryInfo>& entries,
                     uint64_t* totalLength) {
    DiskFile file(core, path, som_Read);
    if (!file.get())
        return fail("cannot open " + shown(path));
    // The directory ends quietly where the file does; a cut archive must not pass for a smaller
    // whole one.
    unsigned char count[4];
    if (file.get()->setPosition(16) != Success || file.get()->read(count, 4) != 4)
        return fail(shown(path) + " is not a ZQ11 archive");
    if (littleEndian32(count) != entries.size())
        return fail("the directory of " + shown(path) + " is damaged: " +
                    std::to_string(littleEndian32(count)) + " entries announced, " +
                    std::to_string(entries.size()) + " readable");
    *totalLength = 0;
    for (EntryInfo& entry : entries) {
        unsigned char header[8];
        if (entry.offset > static_cast<unsigned>(INT_MAX) ||
            file.get()->setPosition(static_cast<int>(entry.offset)) != Success ||
            file.get()->read(header, 8) != 8 ||
            (std::memcmp(header, "PAC", 4) != 0 && std::memcmp(header, "RAW", 4) != 0))
            return fail("entry " + quoted(entry.name) + " has no data at offset " +
                        std::to_string(entry.offset));
        entry.length = littleEndian32(header + 4);
        *totalLength += entry.length;
    }
    return true;
}

bool loadArchive(Core* core, Archive* archive, const std::string& path,
                 std::vector<EntryInfo>& entries, uint64_t* totalLength) {
    return openArchive(core, archive, path) && readDirectory(archive, entries) &&
           readBlobHeaders(core, path, entries, totalLength);
}

// --- commands ------------------------------------------------------------------------------

bool listArchive(Core* core, const std::string& path) {
    Owned<Archive> archive(core, id_Archive);
    std::vector<EntryInfo> entries;
    uint64_t totalLength = 0;
    if (!archive)
        return fail("cannot create the archive reader");
    if (!loadArchive(core, archive.get(), path, entries, &totalLength))
        return false;
    for (const EntryInfo& entry : entries)
        std::printf("%s\t%u\t%lu\n", entry.name.c_str(), entry.stored,
                    static_cast<unsigned long>(entry.length));
    return true;
}

bool testArchive(Core* core, const std::string& path) {
    Owned<Archive> archive(core, id_Archive);
    std::vector<EntryInfo> entries;
    uint64_t totalLength = 0;
    if (!archive)
        return fail("cannot create the archive reader");
    if (!loadArchive(core, archive.get(), path, entries, &totalLength))
        return false;

    progress.start(entries.size(), totalLength);
    std::vector<char> buffer(1024 * 1024);
    // By position: a name look-up would find the first of two names that differ in case only,
    // and would walk the directory for every entry.
    for (const EntryInfo& entry : entries) {
        Stream* data = archive->openEntryAt(entry.position);
        if (!data || data->isClosed()) {
            if (data)
                archive->closeEntry();
            return fail("entry " + quoted(entry.name) + " cannot be decompressed");
        }
        int size = 0;
        data->getSize(&size);
        uint64_t got = 0;
        while (got < static_cast<uint64_t>(size)) {
            int want = static_cast<int>(std::min<uint64_t>(buffer.size(), size - got));
            int n = data->read(buffer.data(), want);
            if (n <= 0)
                break;
            got += static_cast<uint64_t>(n);
        }
        archive->closeEntry();
        // A stream that inflates to less than its header promises is damaged as well.
        if (size < 0 || got != static_cast<uint64_t>(size) || got != entry.length)
            return fail("entry " + quoted(entry.name) + " holds " + std::to_string(got) +
                        " bytes, its header says " + std::to_string(entry.length));
        progress.advance(got);
    }
    std::printf("%lu entries, %s: ok\n", static_cast<unsigned long>(entries.size()),
                megabytes(totalLength).c_str());
    return true;
}

// Where an entry may land: a file name inside the destination (the archive's own rule, and no
// name that ends as a folder).
bool isSafeRelativeName(const std::string& name) {
    return !name.empty() && !os::isPathSeparator(name.back()) && entryNameStaysInside(name.c_str());
}

bool extractArchive(Core* core, const std::string& path, const std::string& folderArgument,
                    std::string prefix) {
    Owned<Archive> archive(core, id_Archive);
    Owned<FileFunc> fileFunc(core, id_FileFunc);
    std::vector<EntryInfo> entries;
    uint64_t totalLength = 0;
    if (!archive || !fileFunc)
        return fail("cannot create the archive reader");
    if (!loadArchive(core, archive.get(), path, entries, &totalLength))
        return false;

    // A prefix names an archive folder, so 'SDK' must not also take 'SDKTools\x'.
    std::replace(prefix.begin(), prefix.end(), '/', '\\');
    if (!prefix.empty() && prefix.back() != '\\')
        prefix += '\\';

    // Every name is checked before the first byte is written: a hostile archive must not leave
    // half an extraction behind.
    std::vector<std::pair<const EntryInfo*, std::string>> selected;
    uint64_t selectedLength = 0;
    for (const EntryInfo& entry : entries) {
        if (!startsWithIgnoringCase(entry.name, prefix))
            continue;
        std::string rest = entry.name.substr(prefix.size());
        if (!isSafeRelativeName(rest))
            return fail("refusing entry " + quoted(entry.name) + ": it would not land inside " +
                        shown(folderArgument));
        selected.emplace_back(&entry, rest);
        selectedLength += entry.length;
    }
    if (!prefix.empty() && selected.empty())
        return fail("no entry under " + quoted(prefix));

    const std::string folder = asFolder(folderArgument);
    if (!isFolder(folder) && fileFunc->createDirectory(folder.c_str()) != Success)
        return fail("cannot create the folder " + shown(folderArgument));

    progress.start(selected.size(), selectedLength);
    for (const auto& item : selected) {
        const std::string destination = folder + item.second;
        if (fileFunc->createDirectory(destination.c_str()) != Success)
            return fail("cannot create the folder for " + shown(destination));
        if (archive->extractFileAt(destination.c_str(), item.first->position) != Success)
            return fail("cannot extract " + quoted(item.first->name) + " to " + shown(destination));
        progress.advance(item.first->length);
    }
    return true;
}

// A link to a folder could lead back up the tree; its target is packed where it lies, if at all.
int warnAboutLink(const char* path, void*) {
    std::string link = path;
    while (!link.empty() && os::isPathSeparator(link.back()))
        link.pop_back();
    std::fprintf(stderr, "zqarc: warning: skipping %s, a link to a folder\n", shown(link).c_str());
    return 0;
}

bool collectFiles(Core* core, const std::string& folder, std::vector<std::string>& paths) {
    Owned<FileSystemIterator> walker(core, id_FileSystemIterator);
    if (!walker)
        return fail("cannot create the folder walker");
    walker->setRootPath(folder.c_str());
    walker->setMaxDepth(INT_MAX);
    walker->setReportFiles(true);
    walker->setReportDirectories(false);
    walker->setHiddenOnly(false);
    walker->setCollectPaths(true);
    walker->setLinkCallback(warnAboutLink);
    if (walker->walk(nullptr) != Success)
        return fail("cannot list " + shown(folder));
    // A folder left out would make a complete-looking archive of an incomplete payload.
    if (const char* unlisted = walker->getUnlistedFolder())
        return fail("cannot list the folder " + shown(unlisted));
    Iterator* it = walker->getResultIterator(nullptr);
    if (it) {
        for (it->begin(); !it->isEnd(); it->next())
            if (auto* path = static_cast<String*>(safeElementCast(it->current(), id_String)))
                if (path->getString())
                    paths.push_back(path->getString());
        walker->releaseResultIterator(it);
    }
    // Folder listings come in whatever order the file system keeps; sorting makes the same
    // payload give the same archive on every machine.
    std::sort(paths.begin(), paths.end());
    return true;
}

// The stored names of the files, in their order, or a failure naming the first file that the
// installer could not write as it is, and both files of a pair that Windows would take for one.
bool storedNames(const std::string& folder, const std::vector<std::string>& local,
                 std::vector<std::string>& stored) {
    std::map<std::string, size_t> files;
    std::map<std::string, size_t> folders;  // each folder with one of the files in it
    for (size_t i = 0; i < local.size(); ++i) {
        std::string name = local[i];
        if (LocalNamesAreUtf8 && !utf8ToCp1252(local[i], &name))
            return fail("cannot pack " + shown(folder + local[i]) +
                        ": its name has characters that Windows-1252 does not hold");
        std::string problem = nameProblem(name);
        if (!problem.empty())
            return fail("cannot pack " + shown(folder + local[i]) + ": " + problem);
        stored.push_back(name);
        const std::string key = foldedName(name);
        auto added = files.emplace(key, i);
        if (!added.second)
            return fail(shown(folder + local[added.first->second]) + " and " +
                        shown(folder + local[i]) + " differ only in case");
        for (size_t cut = key.find('\\'); cut != std::string::npos; cut = key.find('\\', cut + 1))
            folders.emplace(key.substr(0, cut), i);
    }
    // A file and a folder of the same name cannot both be written either.
    for (const auto& folderEntry : folders) {
        auto clash = files.find(folderEntry.first);
        if (clash != files.end())
            return fail(shown(folder + local[clash->second]) + " and " +
                        shown(folder + local[folderEntry.second]) +
                        " differ only in case");
    }
    return true;
}

// Compresses entries on worker threads while this thread reads the files and writes the blobs
// in their order, so the archive is byte for byte the one-thread archive. Only a few entries
// are in memory at a time: reading waits while the window of entries in flight is full.
class PackingPool {
public:
    PackingPool(Core* core, unsigned threads) : core_(core) {
        for (unsigned i = 0; i < threads; ++i) {
            CompressDevice* device = core->createAs<CompressDevice>(id_CompressDevice);
            if (!device)
                break;
            device->addReference();
            devices.push_back(device);
        }
        try {
            for (CompressDevice* device : devices)
                workers.emplace_back(&PackingPool::work, this, device);
        } catch (...) {
            // Fewer workers only make it slower; none at all is reported by started().
        }
    }
    ~PackingPool() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& worker : workers)
            worker.join();
        for (Job* job : window)
            discard(job);
        for (CompressDevice* device : devices)
            core_->destroyAs(device);
    }
    PackingPool(const PackingPool&) = delete;
    PackingPool& operator=(const PackingPool&) = delete;

    bool started() const { return !workers.empty(); }
    size_t capacity() const { return 2 * workers.size(); }
    bool full() const { return window.size() >= capacity(); }
    bool empty() const { return window.empty(); }

    // Takes over data (malloc'd) for compression.
    void submit(char* data, int size) {
        Job* job = new Job;
        job->data = data;
        job->size = size;
        std::lock_guard<std::mutex> hold(lock);
        window.push_back(job);
        waiting.push_back(job);
        changed.notify_all();
    }

    // Waits for the oldest entry's blob and hands it over (free with std::free); null when it
    // could not be made.
    char* takeOldest(int* blobSize) {
        std::unique_lock<std::mutex> hold(lock);
        Job* job = window.front();
        changed.wait(hold, [job] { return job->done; });
        window.pop_front();
        hold.unlock();
        char* blob = job->blob;
        *blobSize = job->blobSize;
        delete job;
        return blob;
    }

private:
    struct Job {
        char* data = nullptr;
        int size = 0;
        char* blob = nullptr;
        int blobSize = 0;
        bool done = false;
    };

    static void discard(Job* job) {
        std::free(job->data);
        std::free(job->blob);
        delete job;
    }

    void work(CompressDevice* device) {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [this] { return stopping || !waiting.empty(); });
            if (stopping)
                return;
            Job* job = waiting.front();
            waiting.pop_front();
            hold.unlock();
            int blobSize = 0;
            char* blob = packBlob(device, job->data, job->size, &blobSize);
            std::free(job->data);
            hold.lock();
            job->data = nullptr;
            job->blob = blob;
            job->blobSize = blobSize;
            job->done = true;
            changed.notify_all();
        }
    }

    Core* core_ = nullptr;
    std::vector<CompressDevice*> devices;
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job*> window;   // submitted, in archive order, until taken
    std::deque<Job*> waiting;  // not yet picked up by a worker
    bool stopping = false;
};

// The whole file in one malloc'd block, or null (with the reason kept) when it cannot be read
// as it was measured.
char* readWhole(Core* core, const std::string& path, uint64_t expected, int* size) {
    DiskFile source(core, path, som_Read);
    int measured = -1;
    if (!source.get() || source.get()->getSize(&measured) != Success || measured < 0 ||
        static_cast<uint64_t>(measured) != expected) {
        fail("cannot read " + shown(path));
        return nullptr;
    }
    char* data = static_cast<char*>(std::malloc(measured > 0 ? static_cast<size_t>(measured) : 1));
    if (!data) {
        fail("not enough memory for " + shown(path));
        return nullptr;
    }
    if (measured > 0 && source.get()->read(data, measured) != measured) {
        std::free(data);
        fail("cannot read " + shown(path));
        return nullptr;
    }
    *size = measured;
    return data;
}

bool packInOrder(Core* core, Archive* archive, const std::string& folder,
                 const std::vector<std::string>& local, const std::vector<std::string>& stored,
                 const std::vector<uint64_t>& sizes, unsigned threads) {
    if (threads <= 1) {
        // The installer's own path: one file after another through the archive.
        for (size_t i = 0; i < local.size(); ++i) {
            if (archive->addFile((folder + local[i]).c_str(), stored[i].c_str()) != Success)
                return fail("cannot add " + shown(folder + local[i]));
            progress.advance(sizes[i]);
        }
        return true;
    }
    PackingPool pool(core, threads);
    if (!pool.started())
        return fail("cannot start the packing threads");
    size_t read = 0;
    for (size_t written = 0; written < local.size(); ++written) {
        while (read < local.size() && !pool.full()) {
            int size = 0;
            char* data = readWhole(core, folder + local[read], sizes[read], &size);
            if (!data)
                return false;
            pool.submit(data, size);
            ++read;
        }
        int blobSize = 0;
        char* blob = pool.takeOldest(&blobSize);
        bool added = blob && archive->addBlob(stored[written].c_str(), blob, blobSize) == Success;
        std::free(blob);
        if (!added)
            return fail("cannot add " + shown(folder + local[written]));
        progress.advance(sizes[written]);
    }
    return true;
}

bool createArchive(Core* core, const std::string& path, const std::string& folderArgument,
                   unsigned threads) {
    const std::string folder = asFolder(folderArgument);
    if (!isFolder(folder))
        return fail(shown(folderArgument) + " is not a folder");

    std::vector<std::string> names;
    if (!collectFiles(core, folder, names))
        return false;
    // Without an entry the archive class would write nothing at all; no archive is better than
    // a stale file that looks like one.
    if (names.empty())
        return fail(shown(folderArgument) + " holds no files to pack");
    std::vector<std::string> stored;
    if (!storedNames(folder, names, stored))
        return false;

    // Sizes first: they decide about progress, and an unreadable file fails the run before the
    // archive is touched.
    std::vector<uint64_t> sizes;
    uint64_t totalSize = 0;
    for (const std::string& name : names) {
        DiskFile source(core, folder + name, som_Read);
        int size = 0;
        if (!source.get() || source.get()->getSize(&size) != Success || size < 0)
            return fail("cannot read " + shown(folder + name));
        sizes.push_back(static_cast<unsigned>(size));
        totalSize += static_cast<unsigned>(size);
    }

    Owned<Archive> archive(core, id_Archive);
    Owned<FileFunc> fileFunc(core, id_FileFunc);
    if (!archive || !fileFunc)
        return fail("cannot create the archive writer");
    if (archive->setOpenMode(som_ReadWrite) != Success || archive->open(path.c_str()) != Success)
        return fail("cannot write " + shown(path));

    // One file at a time rather than the whole folder in one call: that is what gives progress
    // and a failure that names its file.
    progress.start(names.size(), totalSize);
    bool ok = packInOrder(core, archive.get(), folder, names, stored, sizes, threads);
    // Closing puts the directory in front of the data; only then is the archive complete.
    if (archive->close() != Success)
        ok = fail("writing " + shown(path) + " failed");
    // A half-written archive must not pass for one. Only a plain file goes: whatever else the
    // path named (a device, say) is not ours to remove.
    struct stat status;
    if (!ok && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        fileFunc->deleteFile(path.c_str());
    return ok;
}

// --- program -------------------------------------------------------------------------------

int usageError(const std::string& reason) {
    std::fprintf(stderr, "zqarc: %s (see zqarc --help)\n", reason.c_str());
    return ExitUsage;
}

bool run(Core* core, const std::vector<std::string>& args, unsigned threads) {
    const std::string& command = args[0];
    if (command == "create")
        return createArchive(core, args[1], args[2], threads);
    if (command == "list")
        return listArchive(core, args[1]);
    if (command == "extract")
        return extractArchive(core, args[1], args[2], args.size() > 3 ? args[3] : std::string());
    return testArchive(core, args[1]);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usageError("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(UsageText, stdout);
        return 0;
    }
    struct Arity {
        const char* command;
        size_t least, most;
    };
    const Arity arities[] = {{"create", 3, 3}, {"list", 2, 2}, {"extract", 3, 4}, {"test", 2, 2}};
    const Arity* arity = nullptr;
    for (const Arity& a : arities)
        if (args[0] == a.command)
            arity = &a;
    if (!arity)
        return usageError("unknown command " + quoted(args[0]));
    // One worker per core unless told otherwise; the archive does not depend on the number.
    unsigned threads = std::thread::hardware_concurrency();
    if (threads == 0)
        threads = 1;
    if (args[0] == "create" && args.size() > 1 && args[1] == "--threads") {
        const char* text = args.size() > 2 ? args[2].c_str() : "";
        char* end = nullptr;
        long number = std::strtol(text, &end, 10);
        if (!*text || *end || number < 1 || number > 64)
            return usageError("--threads needs a number from 1 to 64");
        threads = static_cast<unsigned>(number);
        args.erase(args.begin() + 1, args.begin() + 3);
    }
    if (args.size() < arity->least || args.size() > arity->most)
        return usageError("wrong number of arguments for " + args[0]);
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i].empty())
            return usageError("empty argument for " + args[0]);

    // The framework finds its core through the thread's slot, as in every program of the product.
    CoreImp* imp = new CoreImp();
    imp->addReference();
    Core* core = imp;
    bool ok = CoreImp::ensureThreadSlot() != -1 && os::tlsSet(CoreImp::threadID, core) &&
              core->init() == Success;
    if (!ok)
        fail("cannot start the framework");
    else
        ok = run(core, args, threads);
    destroyCore(core);
    // A listing that did not arrive whole (a full disk behind a redirection) is a failure too.
    if (ok && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        ok = fail("cannot write to the standard output");

    if (!ok) {
        progress.clear();
        std::fflush(stdout);
        std::fprintf(stderr, "zqarc: %s\n", failureReason.empty() ? "failed" : failureReason.c_str());
        return ExitFailure;
    }
    progress.finish();
    return 0;
}
