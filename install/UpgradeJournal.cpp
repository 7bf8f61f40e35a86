#include "UpgradeJournal.h"

#include <cstring>
#include <set>

#include "LinkRefusal.h"
#include "RemovablePath.h"
#include "qrx2_os.h"

namespace QRX2 {

namespace {

const char* const JournalName = "Upgrade.journal";
const char* const Heading = "OstrelBox2011 upgrade journal 1";
// No payload entry may carry this name (see namesAside): an aside file is always the setup's.
const char* const AsidePrefix = ".~OstrelBox2011-aside-";
// Far beyond any real journal: a larger file is no journal of ours.
const unsigned long long MostBytes = 64ull << 20;

char foldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Paths on Windows name one file whatever the case of their ASCII letters.
std::string folded(const std::string& path) {
    std::string key = path;
    for (char& c : key)
        c = os::isPathSeparator(c) ? '\\' : foldAscii(c);
    return key;
}

bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (!*text || foldAscii(*text) != foldAscii(*prefix))
            return false;
    return true;
}

size_t nameStart(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? 0 : cut + 1;
}

// Entries a run of ours can have made: paths the record could keep, and an aside file in its
// original's own folder under an aside name. Anything else in a journal would let whoever wrote
// it have files renamed or deleted elsewhere.
bool isPlausible(const UpgradeJournal::Move& move) {
    if (!isRemovablePath(move.original.c_str()) || !isRemovablePath(move.aside.c_str()))
        return false;
    const size_t folder = nameStart(move.original);
    return folder > 0 && nameStart(move.aside) == folder &&
           folded(move.original.substr(0, folder)) == folded(move.aside.substr(0, folder)) &&
           startsWithNoCase(move.aside.c_str() + folder, AsidePrefix) &&
           move.original.size() > folder;
}

bool hasBreak(const std::string& path) { return path.find_first_of("\r\n|") != std::string::npos; }

} // namespace

std::string journalPath(const std::string& toolboxFolder) {
    std::string path = toolboxFolder;
    if (!path.empty() && !os::isPathSeparator(path.back()))
        path += '\\';
    return path + JournalName;
}

std::string asideName(const std::string& original, unsigned long serial) {
    return original.substr(0, nameStart(original)) + AsidePrefix + std::to_string(serial) + ".tmp";
}

bool namesAside(const char* entryName) {
    for (const char* part = entryName; part && *part;) {
        if (startsWithNoCase(part, AsidePrefix))
            return true;
        while (*part && !os::isPathSeparator(*part))
            ++part;
        while (os::isPathSeparator(*part))
            ++part;
    }
    return false;
}

std::string UpgradeJournal::text() const {
    std::string out = std::string(Heading) + "\n";
    out += state == Committed ? "state committed\n" : "state moving\n";
    if (entry)
        out += "entry\n";
    for (const Move& move : moves)
        out += "move " + std::string(move.wasHidden ? "1" : "0") + "|" + move.original + "|" +
               move.aside + "\n";
    for (const std::string& path : written)
        out += "write " + path + "\n";
    for (const std::string& path : folders)
        out += "folder " + path + "\n";
    return out + "end\n";
}

bool UpgradeJournal::parse(const std::string& text, UpgradeJournal* journal) {
    UpgradeJournal read;
    size_t at = 0;
    bool ended = false, headed = false, stated = false;
    while (at < text.size() && !ended) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return false;  // a torn last line: not whole
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!headed) {
            if (line != Heading)
                return false;
            headed = true;
        } else if (line == "state moving" || line == "state committed") {
            read.state = line == "state committed" ? Committed : Moving;
            stated = true;
        } else if (line.compare(0, 5, "move ") == 0) {
            const size_t first = line.find('|', 5);
            const size_t second = first == std::string::npos ? first : line.find('|', first + 1);
            if (second == std::string::npos)
                return false;
            Move move;
            move.wasHidden = line.compare(5, first - 5, "1") == 0;
            move.original = line.substr(first + 1, second - first - 1);
            move.aside = line.substr(second + 1);
            if (isPlausible(move))
                read.moves.push_back(move);
        } else if (line.compare(0, 6, "write ") == 0) {
            const std::string path = line.substr(6);
            if (isRemovablePath(path.c_str()))
                read.written.push_back(path);
        } else if (line.compare(0, 7, "folder ") == 0) {
            const std::string path = line.substr(7);
            if (isRemovablePath(path.c_str()))
                read.folders.push_back(path);
        } else if (line == "entry") {
            read.entry = true;
        } else if (line == "end") {
            ended = true;
        } else {
            return false;
        }
    }
    if (!ended || !stated)
        return false;
    *journal = read;
    return true;
}

bool UpgradeJournal::save(const std::string& path) const {
    for (const Move& move : moves)
        if (hasBreak(move.original) || hasBreak(move.aside))
            return false;
    for (const std::string& file : written)
        if (hasBreak(file))
            return false;
    for (const std::string& folder : folders)
        if (hasBreak(folder))
            return false;
    const std::string bytes = text();
    LinkRefusal refusal;
    const std::string fresh = path + ".new";
    os::FileHandle file = os::fileCreateEmpty(fresh.c_str());
    if (!file)
        return false;
    unsigned int done = 0;
    bool whole = os::fileWrite(file, bytes.data(), static_cast<unsigned int>(bytes.size()), &done) &&
                 done == bytes.size() && os::fileFlush(file);
    whole = os::fileClose(file) && whole;
    if (!whole || !os::replaceFile(fresh.c_str(), path.c_str())) {
        os::deleteFile(fresh.c_str());
        return false;
    }
    return true;
}

bool UpgradeJournal::load(const std::string& path, UpgradeJournal* journal) {
    if (!os::pathExists(path.c_str()))
        return false;
    os::FileHandle file = os::fileOpen(path.c_str(), os::fa_Read, os::fh_Sequential);
    if (!file)
        return false;
    unsigned long long size = 0;
    std::string bytes;
    bool read = os::fileSize(file, &size) && size <= MostBytes;
    if (read) {
        bytes.resize(static_cast<size_t>(size));
        unsigned int done = 0;
        read = size == 0 || (os::fileRead(file, &bytes[0], static_cast<unsigned int>(size), &done) &&
                             done == size);
    }
    os::fileClose(file);
    return read && parse(bytes, journal);
}

JournalOutcome undoMoves(const std::vector<UpgradeJournal::Move>& moves,
                         const std::vector<std::string>& written,
                         std::vector<UpgradeJournal::Move>* keptAside) {
    LinkRefusal refusal;
    JournalOutcome outcome;
    std::set<std::string> originals, writtenKeys;
    for (const UpgradeJournal::Move& move : moves)
        originals.insert(folded(move.original));
    for (const std::string& path : written) {
        writtenKeys.insert(folded(path));
        // Written where an original was: dealt with below, together with its aside file.
        if (originals.count(folded(path)) || !os::pathExists(path.c_str()))
            continue;
        if (os::deleteFile(path.c_str()))
            ++outcome.removed;
        else
            outcome.stuck.push_back(path);
    }
    for (const UpgradeJournal::Move& move : moves) {
        if (!os::pathExists(move.aside.c_str()))
            continue;  // back already
        if (os::pathExists(move.original.c_str())) {
            if (!writtenKeys.count(folded(move.original))) {
                // Another target's new file: the previous one is no longer wanted there.
                if (keptAside)
                    keptAside->push_back(move);
                continue;
            }
            if (!os::deleteFile(move.original.c_str())) {
                outcome.stuck.push_back(move.original);
                continue;
            }
            ++outcome.removed;
        }
        if (!os::renameFile(move.aside.c_str(), move.original.c_str())) {
            outcome.stuck.push_back(move.original);
            continue;
        }
        if (!move.wasHidden)
            os::setHidden(move.original.c_str(), false, nullptr);
        ++outcome.restored;
    }
    return outcome;
}

void removeMadeFolders(const std::vector<std::string>& folders) {
    LinkRefusal refusal;
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        os::removeFolder(folder->c_str());
}

JournalOutcome deleteAsides(const std::vector<UpgradeJournal::Move>& moves) {
    LinkRefusal refusal;
    JournalOutcome outcome;
    for (const UpgradeJournal::Move& move : moves) {
        if (!os::pathExists(move.aside.c_str()))
            continue;
        if (os::deleteFile(move.aside.c_str()))
            ++outcome.deleted;
        else if (!os::lastFailureWasLink() && os::deleteAtRestart(move.aside.c_str()))
            outcome.atRestart.push_back(move.aside);
        else
            outcome.stuck.push_back(move.aside);
    }
    return outcome;
}

bool repairInterruptedRun(const std::string& path, std::vector<std::string>* report,
                          std::vector<std::string>* stuck) {
    auto say = [&](const std::string& line) {
        if (report)
            report->push_back(line);
    };
    if (!os::pathExists(path.c_str()))
        return true;
    UpgradeJournal journal;
    if (!UpgradeJournal::load(path, &journal)) {
        // Not whole: it was being replaced when the run ended, and the one before it was
        // already gone or never there; nothing it names can be trusted.
        say("an unreadable journal of an earlier run was found and removed: " + path);
        LinkRefusal refusal;
        os::deleteFile(path.c_str());
        return true;
    }
    JournalOutcome outcome;
    if (journal.state == UpgradeJournal::Committed) {
        outcome = deleteAsides(journal.moves);
        say("an earlier run ended before its clean-up: " + std::to_string(outcome.deleted) +
            " files of the version before it deleted");
    } else {
        outcome = undoMoves(journal.moves, journal.written);
        removeMadeFolders(journal.folders);
        say("an earlier run ended before it was complete: its changes were undone (" +
            std::to_string(outcome.removed) + " files it wrote removed, " +
            std::to_string(outcome.restored) + " files of the version before it put back)");
    }
    for (const std::string& file : outcome.atRestart)
        say("left for deletion at the next restart: " + file);
    for (const std::string& file : outcome.stuck)
        say("could not be repaired: " + file);
    if (stuck)
        *stuck = outcome.stuck;
    LinkRefusal refusal;
    if (outcome.stuck.empty())
        return os::deleteFile(path.c_str()) || !os::pathExists(path.c_str());
    // What is left stays journalled for the next try; what was done is dropped from it.
    // A file put back at its original name is the previous version again, and must not be
    // taken for a written one by the next try.
    UpgradeJournal rest;
    rest.state = journal.state;
    std::set<std::string> putBack;
    for (const UpgradeJournal::Move& move : journal.moves)
        if (os::pathExists(move.aside.c_str()))
            rest.moves.push_back(move);
        else
            putBack.insert(folded(move.original));
    if (journal.state == UpgradeJournal::Moving)
        for (const std::string& file : journal.written)
            if (!putBack.count(folded(file)) && os::pathExists(file.c_str()))
                rest.written.push_back(file);
    rest.folders = journal.folders;
    rest.save(path);
    return false;
}

} // namespace QRX2
