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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "CoreImp.h"
#include "QRX2_Archive.h"
#include "QRX2_BinaryStream.h"
#include "QRX2_FileFunc.h"
#include "QRX2_FileSystemIterator.h"
#include "QRX2_String.h"
#include "qrx2_os.h"

using namespace QRX2;

namespace {

const char UsageText[] =
    "usage: zqarc create ARCHIVE FOLDER\n"
    "       zqarc list ARCHIVE\n"
    "       zqarc extract ARCHIVE FOLDER [PREFIX]\n"
    "       zqarc test ARCHIVE\n"
    "       zqarc --help\n"
    "\n"
    "  create   packs every file below FOLDER into a new ARCHIVE (written over an existing\n"
    "           one). Hidden files and folders are left out. Entries are named by their\n"
    "           paths relative to FOLDER, with '\\' between folders.\n"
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

bool isSeparator(char c) { return c == '\\' || c == '/'; }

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
    while (folder.size() > 1 && isSeparator(folder.back()) && isSeparator(folder[folder.size() - 2]))
        folder.pop_back();
    if (!folder.empty() && isSeparator(folder.back()))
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

// --- reading archives ----------------------------------------------------------------------

struct EntryInfo {
    std::string name;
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
        info.name = entry->getName() ? entry->getName() : "";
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
    std::vector<char> buffer(64 * 1024);
    for (const EntryInfo& entry : entries) {
        Stream* data = archive->openEntry(entry.name.c_str());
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
    return !name.empty() && !isSeparator(name.back()) && entryNameStaysInside(name.c_str());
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
        if (archive->extractFile(destination.c_str(), item.first->name.c_str()) != Success)
            return fail("cannot extract " + quoted(item.first->name) + " to " + shown(destination));
        progress.advance(item.first->length);
    }
    return true;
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
    if (walker->walk(nullptr) != Success)
        return fail("cannot list " + shown(folder));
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

bool createArchive(Core* core, const std::string& path, const std::string& folderArgument) {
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

    // Sizes first: they decide about progress, and an unreadable file fails the run before the
    // archive is touched.
    std::vector<uint64_t> sizes;
    uint64_t totalSize = 0;
    for (const std::string& name : names) {
        DiskFile source(core, folder + name, som_Read);
        int size = 0;
        if (!source.get() || source.get()->getSize(&size) != Success)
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
    bool ok = true;
    for (size_t i = 0; ok && i < names.size(); ++i) {
        if (archive->addFile((folder + names[i]).c_str(), names[i].c_str()) != Success)
            ok = fail("cannot add " + shown(folder + names[i]));
        else
            progress.advance(sizes[i]);
    }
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

bool run(Core* core, const std::vector<std::string>& args) {
    const std::string& command = args[0];
    if (command == "create")
        return createArchive(core, args[1], args[2]);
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
        ok = run(core, args);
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
