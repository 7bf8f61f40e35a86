#include "UpgradeJournal.h"

#include <cstring>
#include <set>
#include <utility>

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

// The longest path Windows can name: a longer entry is no file of ours.
const size_t MostPathBytes = 32767;
// Refused entries named one by one in the report; the rest are counted. A refused path is shown
// up to this many bytes.
const size_t MostRefusalsNamed = 50;
const size_t MostShownBytes = 300;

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

bool hasBreak(const std::string& path) { return path.find_first_of("\r\n|") != std::string::npos; }

// One separator throughout, and none at the end: the form in which paths are compared.
std::string comparable(const std::string& path) {
    std::string text = path;
    for (char& c : text)
        if (os::isPathSeparator(c))
            c = '\\';
    while (!text.empty() && text.back() == '\\')
        text.pop_back();
    return text;
}

// A path that an entry of ours can have: one the record could keep, of a length Windows can
// name, and without a character that no file name has (a control character, '|').
bool isEntryPath(const std::string& path) {
    if (path.size() > MostPathBytes || path.find('|') != std::string::npos)
        return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    return isRemovablePath(path.c_str());
}

// The scope's folders in comparable form. A folder that is not an entry path, or is a drive's
// root (nothing left after the root once the separators at its end are gone), holds nothing.
class Roots {
public:
    explicit Roots(const JournalScope& scope) {
        // The toolbox folder and the main folder above it are made by a first run before its
        // record names them: a folder entry may name either (only an empty folder is ever
        // removed), and nothing below the main folder but the toolbox folder's own.
        add(scope.toolbox, true, true);
        std::string main = comparable(scope.toolbox);
        while (!main.empty() && main.back() == '\\')
            main.pop_back();
        const size_t cut = main.find_last_of('\\');
        if (cut != std::string::npos)
            add(main.substr(0, cut), true, false);
        for (const std::string& folder : scope.recorded)
            add(folder, true, true);
    }

    bool holds(const std::string& path, bool folder) const {
        if (!isEntryPath(path))
            return false;
        const std::string entry = comparable(path);
        for (const Root& root : roots) {
            const std::string& base = root.folder;
            if (entry.size() < base.size())
                continue;
            if (entry.size() == base.size()) {
                if (folder && root.equalHeld && os::samePathText(entry.c_str(), base.c_str()))
                    return true;
            } else if (root.belowHeld && entry[base.size()] == '\\' &&
                       os::samePathText(entry.substr(0, base.size()).c_str(), base.c_str())) {
                return true;
            }
        }
        return false;
    }

    // What a run of ours moves: a file it holds, to an aside name in that file's own folder.
    bool holdsMove(const UpgradeJournal::Move& move) const {
        if (!holds(move.original, false) || !isEntryPath(move.aside))
            return false;
        const size_t folder = nameStart(move.original), asideFolder = nameStart(move.aside);
        return folder > 0 && asideFolder > 0 && move.original.size() > folder &&
               samePathName(move.original.substr(0, folder), move.aside.substr(0, asideFolder)) &&
               startsWithNoCase(move.aside.c_str() + asideFolder, AsidePrefix);
    }

private:
    struct Root {
        std::string folder;
        bool equalHeld;  // a folder entry equal to it is held
        bool belowHeld;  // an entry below it is held
    };

    void add(const std::string& folder, bool equalHeld, bool belowHeld) {
        const std::string base = comparable(folder);
        if (isEntryPath(base) && os::localRootLength(base.c_str()) < base.size())
            roots.push_back({base, equalHeld, belowHeld});
    }

    std::vector<Root> roots;
};

template <class Entry, class Held>
void keepHeld(std::vector<Entry>* entries, Held held, std::vector<std::string>* refused) {
    std::vector<Entry> kept;
    for (Entry& entry : *entries)
        if (held(entry))
            kept.push_back(std::move(entry));
        else
            refused->push_back(entry);
    entries->swap(kept);
}

// The text after keyword when line begins with it.
bool after(const std::string& line, const char* keyword, std::string* rest) {
    const size_t length = std::strlen(keyword);
    if (line.compare(0, length, keyword) != 0)
        return false;
    *rest = line.substr(length);
    return true;
}

// One line below the heading into journal; false for a line of no known form.
bool readLine(const std::string& line, UpgradeJournal* journal, bool* stated) {
    std::string rest;
    if (after(line, "state ", &rest)) {
        if (rest != "moving" && rest != "committed")
            return false;
        journal->state = rest == "committed" ? UpgradeJournal::Committed : UpgradeJournal::Moving;
        *stated = true;
    } else if (after(line, "move ", &rest)) {
        const size_t first = rest.find('|');
        const size_t second = first == std::string::npos ? first : rest.find('|', first + 1);
        if (second == std::string::npos)
            return false;
        UpgradeJournal::Move move;
        move.wasHidden = rest.compare(0, first, "1") == 0;
        move.original = rest.substr(first + 1, second - first - 1);
        move.aside = rest.substr(second + 1);
        journal->moves.push_back(std::move(move));
    } else if (after(line, "write ", &rest)) {
        journal->written.push_back(std::move(rest));
    } else if (after(line, "folder ", &rest)) {
        journal->folders.push_back(std::move(rest));
    } else if (line == "entry") {
        journal->entry = true;
    } else {
        return false;
    }
    return true;
}

// A refused path as the log shows it: cut short, and with no character that would break a line.
std::string shown(const std::string& path) {
    std::string text = path.substr(0, MostShownBytes);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return path.size() > MostShownBytes ? text + "..." : text;
}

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
    // No run of ours writes a zero byte; a path read up to one would name another file.
    if (text.find('\0') != std::string::npos)
        return false;
    UpgradeJournal read;
    bool headed = false, stated = false;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return false;  // a torn last line: not whole
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!headed) {
            if (line != Heading)
                return false;
            headed = true;
        } else if (line == "end") {
            if (!stated)
                return false;
            *journal = std::move(read);
            return true;
        } else if (!readLine(line, &read, &stated)) {
            return false;
        }
    }
    return false;
}

bool JournalScope::holdsFile(const std::string& path) const {
    return Roots(*this).holds(path, false);
}

bool JournalScope::holdsFolder(const std::string& path) const {
    return Roots(*this).holds(path, true);
}

bool JournalScope::holdsMove(const UpgradeJournal::Move& move) const {
    return Roots(*this).holdsMove(move);
}

std::vector<std::string> JournalScope::confine(UpgradeJournal* journal) const {
    std::vector<std::string> refused;
    if (!journal)
        return refused;
    const Roots roots(*this);
    std::vector<UpgradeJournal::Move> moves;
    for (UpgradeJournal::Move& move : journal->moves)
        if (roots.holdsMove(move))
            moves.push_back(std::move(move));
        else
            refused.push_back(roots.holds(move.original, false) ? move.aside : move.original);
    journal->moves.swap(moves);
    keepHeld(&journal->written, [&](const std::string& path) { return roots.holds(path, false); },
             &refused);
    keepHeld(&journal->folders, [&](const std::string& path) { return roots.holds(path, true); },
             &refused);
    return refused;
}

bool samePathName(const std::string& a, const std::string& b) {
    std::string left = a, right = b;
    for (char& c : left)
        if (os::isPathSeparator(c))
            c = '\\';
    for (char& c : right)
        if (os::isPathSeparator(c))
            c = '\\';
    return os::samePathText(left.c_str(), right.c_str());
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
        // A previous file may have been read-only: its aside copy is the setup's own to delete.
        if (os::deleteFile(move.aside.c_str()) ||
            (!os::lastFailureWasLink() && os::clearReadOnly(move.aside.c_str()) &&
             os::deleteFile(move.aside.c_str())))
            ++outcome.deleted;
        else if (!os::lastFailureWasLink() && os::deleteAtRestart(move.aside.c_str()))
            outcome.atRestart.push_back(move.aside);
        else
            outcome.stuck.push_back(move.aside);
    }
    return outcome;
}

bool repairInterruptedRun(const std::string& path, const JournalScope& scope,
                          std::vector<std::string>* report, std::vector<std::string>* stuck) {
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
    // An entry outside the product's folders is no run's of ours: it is left alone, named once,
    // and never written back. The journal still goes once the rest is done, as any other:
    // nothing a run of ours does could complete such an entry, and a journal kept for it would
    // keep every later run from changing anything.
    const std::vector<std::string> refused = scope.confine(&journal);
    for (size_t i = 0; i < refused.size() && i < MostRefusalsNamed; ++i)
        say("journal entry outside the product's folders ignored: " + shown(refused[i]));
    if (refused.size() > MostRefusalsNamed)
        say("and " + std::to_string(refused.size() - MostRefusalsNamed) +
            " more journal entries outside the product's folders ignored");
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
    if (outcome.stuck.empty()) {
        const bool gone = os::deleteFile(path.c_str()) || !os::pathExists(path.c_str());
        // The journal itself kept the toolbox folder from going, when the run made it.
        if (gone && journal.state != UpgradeJournal::Committed)
            removeMadeFolders(journal.folders);
        return gone;
    }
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
