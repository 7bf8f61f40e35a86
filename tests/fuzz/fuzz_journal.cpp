// Reads arbitrary bytes as the upgrade journal, as every elevated run does before anything else,
// and confines it to fixed product folders, among them some that hold nothing (a drive's root, a
// share, a path through ".."). Whatever parsed must read back from its own text unchanged;
// whatever the confinement keeps must lie below the folders that hold something, and be kept
// again by a second confinement; nothing may be both kept and refused. Never repairs: that would
// change whatever the input names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RemovablePath.h"
#include "UpgradeJournal.h"
#include "qrx2_os.h"

using namespace QRX2;

namespace {

const JournalScope Scope{"C:\\Toolbox\\",
                         {"C:\\Max\\Plugins\\", "c:/max/sdk", "C:\\", "\\\\server\\share\\",
                          "C:\\Max\\..\\Windows\\", "Relative\\"}};

// The folders that hold something, as the confinement should see them, compared byte for byte
// with either separator (the fuzzing build's file system sets no case aside). The first, the
// toolbox folder, holds entries strictly below it only.
const char* const Held[] = {"C:\\Toolbox", "C:\\Max\\Plugins", "c:\\max\\sdk"};

std::string oneSeparator(const std::string& path) {
    std::string text = path;
    for (char& c : text)
        if (os::isPathSeparator(c))
            c = '\\';
    while (!text.empty() && text.back() == '\\')
        text.pop_back();
    return text;
}

// Below one of the folders; a folder entry may also be one of the folders itself, the toolbox
// folder included (a first run makes it before its record names it; its parent here is a
// drive's root, which is never held).
bool below(const std::string& path, bool folder) {
    const std::string entry = oneSeparator(path);
    for (size_t i = 0; i < sizeof Held / sizeof *Held; ++i) {
        const std::string base = Held[i];
        if (folder && entry == base)
            return true;
        if (entry.size() > base.size() + 1 && entry.compare(0, base.size(), base) == 0 &&
            entry[base.size()] == '\\')
            return true;
    }
    return false;
}

bool keptWell(const std::string& path, bool folder) {
    return below(path, folder) && isRemovablePath(path.c_str()) &&
           path.find_first_of(std::string("\r\n|\0", 4)) == std::string::npos;
}

size_t entries(const UpgradeJournal& journal) {
    return journal.moves.size() + journal.written.size() + journal.folders.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    UpgradeJournal journal;
    if (!UpgradeJournal::parse(text, &journal))
        return 0;
    UpgradeJournal again;
    if (!UpgradeJournal::parse(journal.text(), &again) || again.text() != journal.text())
        std::abort();

    const size_t read = entries(journal);
    const std::vector<std::string> refused = Scope.confine(&journal);
    if (entries(journal) + refused.size() != read)
        std::abort();
    for (const UpgradeJournal::Move& move : journal.moves) {
        const size_t name = move.original.find_last_of("\\/") + 1;
        const size_t asideName = move.aside.find_last_of("\\/") + 1;
        const std::string folder = oneSeparator(move.original.substr(0, name));
        if (!keptWell(move.original, false) || !keptWell(move.aside, false) ||
            !namesAside(move.aside.c_str() + asideName) ||
            folder != oneSeparator(move.aside.substr(0, asideName)))
            std::abort();
    }
    for (const std::string& path : journal.written)
        if (!keptWell(path, false))
            std::abort();
    for (const std::string& path : journal.folders)
        if (!keptWell(path, true))
            std::abort();
    // What was kept is kept again, and saves as it reads.
    const std::string kept = journal.text();
    if (!Scope.confine(&journal).empty() || journal.text() != kept)
        std::abort();
    if (!UpgradeJournal::parse(kept, &again) || again.text() != kept)
        std::abort();
    return 0;
}
