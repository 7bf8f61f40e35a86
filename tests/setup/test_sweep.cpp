// The sweep: the installation transaction proved at every step instead of sampled. For each
// scenario (a first installation, an upgrade, a removal from "Apps & features") a clean run
// counts the steps that change the machine; then the run is made to fail at each step in turn
// (a full disk, access denied, sampled a sharing violation) and to end there as a kill would
// end it, followed by the setup or the uninstaller that must repair it. After every point the
// machine is read whole and held against what an atomic installation promises.
//
// The faults come from the fault plan of the setup's test build (QRX2_TEST_FAULT).
//
// QRX2_SWEEP=all sweeps every point; otherwise a fixed sample (every QRX2_SWEEP_EVERY-th point,
// and the first and last of each phase) keeps the suite short. Each case prints
// "sweep <scenario> <kind>: points swept: N, held: M" and the distinct faults it saw.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "EndToEnd.h"
#include "QRX2_Archive.h"
#include "QRX2_Stream.h"
#include "QRX2_Uninstaller.h"
#include "SweepState.h"
#include "UninstallerImp.h"

namespace QRX2 {
namespace test {
namespace {

// The test build, whose fault plan the sweep drives, and its uninstaller.
const std::string SweptSetup = TestBuild;
const std::string SweptUninstaller = windowsPathOf(QRX2_TEST_UNINSTALL_EXE);
const Host Max2009 = {"3dsMax", 11, false, Scratch + "Max2009\\", nullptr};
const Host Max2011x64 = {"3dsMax", 13, true, Scratch + "Max2011\\", nullptr};
const std::string Plugins2009 = Scratch + "Max2009\\Plugins\\";
const std::string Plugins2011 = Scratch + "Max2011\\Plugins\\";
const std::string Setups = "C:\\e2e-setups\\";
const std::string Record = Toolbox + "Uninstall.info";
const std::string ToolboxUninstaller = Toolbox + "Uninstall.exe";
const char* const AsidePrefix = ".~OstrelBox2011-aside-";
const int KilledCode = 99;
const int NoRoomCode = 6;
const int RunSeconds = 60;

// What is not the product's and must never change: the hosts' programs, another vendor's
// plug-in in each plug-in folder, and another product of the maker in the main folder.
const std::map<std::string, std::string> ForeignFiles = {
    {Scratch + "Max2009\\3dsmax.exe", "3ds Max 2009"},
    {Plugins2009 + "Foreign.dlu", "another vendor's plug-in"},
    {Scratch + "Max2011\\3dsmax.exe", "3ds Max 2011"},
    {Plugins2011 + "Foreign.dlu", "another vendor's 64-bit plug-in"},
    {MainFolder + "OstrelView\\keep.txt", "another product of the maker"},
};

const KeyName Entry = {HKEY_LOCAL_MACHINE, RemovalEntryKey, KEY_WOW64_32KEY};
const KeyName OstrelKeys[] = {
    {HKEY_LOCAL_MACHINE, "Software\\Ostrel", KEY_WOW64_32KEY},
    {HKEY_LOCAL_MACHINE, "Software\\Ostrel", KEY_WOW64_64KEY},
    {HKEY_CURRENT_USER, "Software\\Ostrel", KEY_WOW64_32KEY},
    {HKEY_CURRENT_USER, "Software\\Ostrel", KEY_WOW64_64KEY},
};
const KeyName HostKeys[] = {
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Autodesk", KEY_WOW64_32KEY},
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Autodesk", KEY_WOW64_64KEY},
};
const KeyName SessionManager = {HKEY_LOCAL_MACHINE,
                                "System\\CurrentControlSet\\Control\\Session Manager",
                                KEY_WOW64_64KEY};
const char* const PendingValue = "PendingFileRenameOperations";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string nameOf(const std::string& path) {
    const size_t cut = path.find_last_of('\\', path.size() > 1 ? path.size() - 2 : 0);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The last lines of a log, for a failure message.
std::string tailOf(const std::string& text, size_t lines) {
    size_t at = text.size();
    for (size_t seen = 0; at > 0 && seen <= lines; --at)
        if (text[at - 1] == '\n')
            ++seen;
    std::string tail;
    for (char c : text.substr(at))
        if (c != '\r')
            tail += c;
    return tail;
}

// One run of a program and of every process it starts (the uninstaller goes on in a copy of
// itself), to the end of the last of them: the exit code of the program, or -1 when they did
// not end in time (they are then ended).
int runToEnd(const std::string& program, const std::string& arguments) {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    std::string commandLine = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
        CloseHandle(job);
        return -2;
    }
    const bool inJob = job && AssignProcessToJobObject(job, info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    int code = -1;
    if (WaitForSingleObject(info.hProcess, RunSeconds * 1000) == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        GetExitCodeProcess(info.hProcess, &exitCode);
        code = static_cast<int>(exitCode);
    }
    // A working copy that outlives the program must not change the machine under the next
    // point's feet.
    for (int i = 0; inJob && i < RunSeconds * 50; ++i) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
        if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                       sizeof accounting, nullptr) ||
            accounting.ActiveProcesses == 0)
            break;
        Sleep(20);
    }
    if (code == -1)
        TerminateProcess(info.hProcess, 1);
    if (job) {
        TerminateJobObject(job, 1);
        CloseHandle(job);
    }
    WaitForSingleObject(info.hProcess, 10000);
    CloseHandle(info.hProcess);
    return code;
}

void setVariable(const char* name, const std::string& value) {
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}

void clearTestVariables() {
    for (const char* name : {"QRX2_TEST_FAULT", "QRX2_TEST_FAULT_LOG", "QRX2_TEST_END_AFTER",
                             "QRX2_TEST_FREE_BYTES"})
        SetEnvironmentVariableA(name, nullptr);
}

// The files Windows is to delete at the next restart (sources with an empty target).
std::vector<std::string> pendingDeletions() {
    std::vector<std::string> paths;
    std::pair<DWORD, std::string> data;
    if (!valueOf(SessionManager, PendingValue, &data))
        return paths;
    std::vector<std::string> strings;
    for (size_t at = 0; at < data.second.size();) {
        const size_t end = data.second.find('\0', at);
        strings.push_back(data.second.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    for (size_t i = 0; i + 1 < strings.size(); i += 2)
        if (!strings[i].empty() && strings[i + 1].empty())
            paths.push_back(strings[i].compare(0, 4, "\\??\\") == 0 ? strings[i].substr(4)
                                                                   : strings[i]);
    return paths;
}

enum class Scenario { First, Upgrade, Removal };
enum class Kind { Full, Denied, Shared, KillThenSetup, KillThenUninstaller };

const char* scenarioName(Scenario scenario) {
    switch (scenario) {
    case Scenario::First: return "first";
    case Scenario::Upgrade: return "upgrade";
    case Scenario::Removal: return "removal";
    }
    return "?";
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Full: return "full";
    case Kind::Denied: return "denied";
    case Kind::Shared: return "shared";
    case Kind::KillThenSetup: return "kill_setup";
    case Kind::KillThenUninstaller: return "kill_uninstaller";
    }
    return "?";
}

const char* faultName(Kind kind) {
    switch (kind) {
    case Kind::Full: return "full";
    case Kind::Denied: return "denied";
    case Kind::Shared: return "shared";
    default: return "kill";
    }
}

bool isKill(Kind kind) { return kind == Kind::KillThenSetup || kind == Kind::KillThenUninstaller; }

struct Case {
    Scenario scenario;
    Kind kind;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << scenarioName(c.scenario) << " " << kindName(c.kind);
}

// One step of the clean run where a fault can be put.
struct Point {
    int number;          // the fault plan's count
    std::string op;      // "rename", "write", ... ("delete+rmdir" for two processes)
    std::string path;
    std::string phase;
};

// Everything of the machine a point looks at, taken at once.
struct State {
    Tree target3, target10, toolbox;
    KeyState entry;
    std::vector<KeyState> ostrel;
    std::vector<KeyState> hosts;
    bool pendingThere = false;
    std::pair<DWORD, std::string> pending;
    // The files to be deleted at the next restart, in small letters: they count as gone.
    std::set<std::string> restart;
    Listing drive;
};

// The units of the transaction: each must be wholly one version.
struct Unit {
    const char* name;
    Tree State::*tree;
    const std::string* folder;
};
const Unit Units[] = {
    {"target 3", &State::target3, &Plugins2009},
    {"target 10", &State::target10, &Plugins2011},
    {"the shared resources", &State::toolbox, &Toolbox},
};

// The journal, or the copy it is written to before it takes the journal's place.
bool isJournal(const std::string& lowerName) {
    return lowerName.compare(0, 15, "upgrade.journal") == 0;
}

// The toolbox folder without the files of the run's book-keeping, which have rules of their own.
bool isBookkeeping(const std::string& relative) {
    const std::string name = lower(relative);
    return name == "uninstall.info" || name == "uninstall.exe" || name == "uninstall.info.new" ||
           isJournal(name);
}

// How a path is looked up among the deletions at the next restart, which name folders without
// their last backslash.
std::string restartKey(std::string path) {
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return lower(path);
}

// A unit as it stands once the machine has restarted. The toolbox folder that holds the record
// or the uninstaller is theirs; only an empty one belongs to the shared resources.
Tree unitTree(const State& state, const Unit& unit) {
    Tree kept;
    bool bookkeeping = false;
    for (const auto& item : state.*unit.tree) {
        if (state.restart.count(restartKey(*unit.folder + item.first)))
            continue;
        if (unit.folder == &Toolbox && isBookkeeping(item.first)) {
            bookkeeping = true;
            continue;
        }
        kept.insert(item);
    }
    if (bookkeeping && kept.size() == 1)
        kept.clear();
    return kept;
}

// Whether the trees differ only by folders, each empty, that the first lacks.
bool onlyEmptyFoldersAdded(const Tree& was, const Tree& is) {
    bool any = false;
    for (const auto& item : is) {
        auto old = was.find(item.first);
        if (old != was.end()) {
            if (old->second != item.second)
                return false;
            continue;
        }
        if (!item.second.folder)
            return false;
        for (const auto& inside : is)
            if (inside.first.size() > item.first.size() &&
                inside.first.compare(0, item.first.size(), item.first) == 0 &&
                !inside.second.folder)
                return false;
        any = true;
    }
    for (const auto& item : was)
        if (!is.count(item.first))
            return false;
    return any;
}

const char* const OutsideChanged = "something outside the product's folders changed";
const char* const EntryLeavesSome = "the entry's uninstaller does not remove everything";
const char* const UninstallerLeavesSome =
    "the uninstaller after the kill does not remove everything";

std::string exitText(int code) { return "exit code " + std::to_string(code) + "\n"; }

// The result of one point.
struct Verdict {
    std::vector<std::string> broken;  // the invariants that did not hold, by name
    std::string detail;
    bool leftToRestart = false;
    void fail(const std::string& invariant, const std::string& text) {
        if (std::find(broken.begin(), broken.end(), invariant) == broken.end())
            broken.push_back(invariant);
        detail += invariant + ": " + text + "\n";
    }
};

class SweepTest : public CoreTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        clearTestVariables();
        removeTree(Setups);
        const char* extent = std::getenv("QRX2_SWEEP");
        whole = extent && std::string(extent) == "all";
        listOnly = extent && std::string(extent) == "list";
        const char* every = std::getenv("QRX2_SWEEP_EVERY");
        if (every && std::atoi(every) > 0)
            sampleEvery = std::atoi(every);
        ASSERT_TRUE(fileExists(SweptSetup)) << SweptSetup;

        // Version A differs from B in every file, and each version has a file and a folder in
        // target 10 that the other lacks.
        Entries a, b;
        for (const std::string& name : filesBelow(Payload)) {
            const std::string bytes = readFile(Payload + name);
            a[name] = bytes + "\r\nversion A\r\n";
            b[name] = bytes;
        }
        a["3DSMax2010_x64\\OstrelLegacy.dll"] = "only in version A";
        a["3DSMax2010_x64\\Legacy\\maps.txt"] = "maps of version A";
        b["3DSMax2010_x64\\OstrelExtra.dll"] = "only in version B";
        b["3DSMax2010_x64\\Maps\\maps.txt"] = "maps of version B";
        ASSERT_TRUE(writeSetup(setupA, a));
        ASSERT_TRUE(writeSetup(setupB, b));

        startWithoutProduct();
        seedHosts({Max2009, Max2011x64});
        for (const auto& file : ForeignFiles)
            writeFile(file.first, file.second);
        restoreValue(SessionManager, PendingValue, false, {});
        tempBefore = privateTempFolders();
        bare = stateNow();
        prepare();
    }

    void TearDown() override {
        clearTestVariables();
        restoreMachine(bare);
        leaveWithoutProduct();
        removeTree(Setups);
        restoreValue(SessionManager, PendingValue, false, {});
        CoreTest::TearDown();
    }

    using Entries = std::map<std::string, std::string>;

    // A copy of the setup under test that carries these files as its payload.
    bool writeSetup(const std::string& program, const Entries& entries) {
        const std::string packed = Setups + "packing.dat";
        CreateDirectoryA(Setups.c_str(), nullptr);
        Archive* archive = make<Archive>(id_Archive);
        if (!archive)
            return false;
        bool done = archive->setOpenMode(0) == Success && archive->open(packed.c_str()) == Success;
        for (const auto& entry : entries) {
            Stream* stream = done ? archive->addEntry(entry.first.c_str()) : nullptr;
            const int size = static_cast<int>(entry.second.size());
            done = stream && stream->write(entry.second.data(), size) == size &&
                   archive->finishEntry() == Success;
        }
        done = archive->close() == Success && done;
        release(archive);
        const std::string payload = readFile(packed);
        DeleteFileA(packed.c_str());
        return done && writeCopyWithPayload(SweptSetup, program, payload, sha256Text(payload));
    }

    // The excluded parts of the drive: where the runs may write, and where this suite does.
    std::vector<std::string> allowedAreas() const {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        return {Plugins2009, Plugins2011, Toolbox, std::string(temp) + "QRX", Logs, Setups};
    }

    State stateNow() const {
        State state;
        state.target3 = treeOf(Plugins2009);
        state.target10 = treeOf(Plugins2011);
        state.toolbox = treeOf(Toolbox);
        state.entry = keyOf(Entry);
        for (const KeyName& key : OstrelKeys)
            state.ostrel.push_back(keyOf(key));
        for (const KeyName& key : HostKeys)
            state.hosts.push_back(keyOf(key));
        state.pendingThere = valueOf(SessionManager, PendingValue, &state.pending);
        for (const std::string& path : pendingDeletions())
            state.restart.insert(restartKey(path));
        state.drive = listingOf("C:\\", allowedAreas());
        return state;
    }

    void restoreMachine(const State& state) {
        for (const std::string& folder : privateTempFolders())
            if (!tempBefore.count(folder))
                clearTree(folder);
        restoreTree(Plugins2009, state.target3);
        restoreTree(Plugins2011, state.target10);
        restoreTree(Toolbox, state.toolbox);
        restoreKey(Entry, state.entry);
        for (size_t i = 0; i < state.ostrel.size(); ++i)
            restoreKey(OstrelKeys[i], state.ostrel[i]);
        for (size_t i = 0; i < state.hosts.size(); ++i)
            restoreKey(HostKeys[i], state.hosts[i]);
        restoreValue(SessionManager, PendingValue, state.pendingThere, state.pending);
        clearTree(Logs);
        CreateDirectoryA(Logs.c_str(), nullptr);
    }

    // The scenario's first state, its clean run and the steps of that run.
    void prepare() {
        const Scenario scenario = GetParam().scenario;
        if (scenario != Scenario::First) {
            ASSERT_EQ(runToEnd(setupA, "/S"), 0);
            // A user's attributes on version A: a hidden file and a system one, each replaced by
            // version B, and one of both that B lacks, so that a target put back must give them
            // back. (A read-only file the uninstaller leaves where it is, answering 1, and an
            // upgrade leaves its old copy to the next restart: either would stand in the way of
            // every point.)
            const std::pair<std::string, DWORD> attributed[] = {
                {Plugins2009 + "OstrelCore.dll", FILE_ATTRIBUTE_HIDDEN},
                {Plugins2011 + "OstrelBox2011.dlu", FILE_ATTRIBUTE_SYSTEM},
                {Plugins2011 + "OstrelLegacy.dll", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN},
            };
            for (const auto& file : attributed)
                ASSERT_TRUE(SetFileAttributesA(file.first.c_str(), file.second)) << file.first;
        }
        before = stateNow();
        ASSERT_EQ(before.target3.at("").folder, true);

        const std::string faultLog = Logs + "faults.txt";
        const std::string log = Logs + "run.log";
        setVariable("QRX2_TEST_FAULT_LOG", faultLog);
        const int code = runScenario(log);
        setVariable("QRX2_TEST_FAULT_LOG", "");
        ASSERT_EQ(code, 0) << readFile(log);
        after = stateNow();
        ASSERT_NE(after.target10, before.target10);
        const std::string faults = readFile(faultLog);
        points = pointsOfFaultLog(faults);
        ASSERT_FALSE(points.empty()) << "no fault log from " << SweptSetup;
        // The clean run itself keeps every promise.
        Verdict clean;
        checkEnded(code, &clean);
        ASSERT_TRUE(clean.broken.empty()) << clean.detail;
        restoreMachine(before);
        const Listing drive = stateNow().drive;
        ASSERT_EQ(drive, before.drive) << listingDifferences(before.drive, drive);
    }

    // The scenario's program from its first state: the new setup, or the uninstaller as
    // "Apps & features" starts it.
    int runScenario(const std::string& log) {
        if (GetParam().scenario == Scenario::Removal)
            return runEntryUninstaller(log);
        return runToEnd(setupB, "/S \"/LOG=" + log + "\"");
    }

    // The command the entry holds in QuietUninstallString, split into program and switches.
    static bool quietUninstallCommand(std::string* program, std::string* arguments) {
        std::pair<DWORD, std::string> data;
        if (!valueOf(Entry, "QuietUninstallString", &data))
            return false;
        const std::string command = data.second.c_str();
        if (command.size() < 2 || command[0] != '"')
            return false;
        const size_t close = command.find('"', 1);
        if (close == std::string::npos)
            return false;
        *program = command.substr(1, close - 1);
        *arguments = command.substr(close + 1);
        return true;
    }

    static int runEntryUninstaller(const std::string& log) {
        std::string program, arguments;
        if (!quietUninstallCommand(&program, &arguments))
            return -3;
        return runToEnd(program, arguments + " \"/LOG=" + log + "\"");
    }

    // The steps from the fault plan's log: "<N> <op> <path>". Each process counts its own, and
    // a plan applies to every process of the run alike: the uninstaller's working copy counts
    // from 1 again, so that its N-th step fails together with the first process's N-th.
    std::vector<Point> pointsOfFaultLog(const std::string& text) const {
        std::map<int, Point> byNumber;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::istringstream fields(line);
            Point point;
            if (!(fields >> point.number >> point.op))
                continue;
            std::getline(fields, point.path);
            if (!point.path.empty() && point.path[0] == ' ')
                point.path.erase(0, 1);
            auto known = byNumber.find(point.number);
            if (known == byNumber.end()) {
                point.phase = phaseOf(point.op, point.path);
                byNumber[point.number] = point;
            } else {
                known->second.op += "+" + point.op;
                known->second.path += " + " + point.path;
                const std::string phase = phaseOf(point.op, point.path);
                if (known->second.phase.empty())
                    known->second.phase = phase;
                else if (!phase.empty() && phase != known->second.phase)
                    known->second.phase += " + " + phase;
            }
        }
        std::vector<Point> found;
        for (const auto& point : byNumber) {
            found.push_back(point.second);
            if (found.back().phase.empty())
                found.back().phase = found.size() > 1 ? found[found.size() - 2].phase : "start";
        }
        return found;
    }

    // A phase of the run: the moves aside, or the writing, in one folder; the removals; the
    // registry. The run's book-keeping (the journal, the record, the folders above a file)
    // happens between the steps of every phase and belongs to the phase around it: "".
    static std::string phaseOf(const std::string& op, const std::string& path) {
        const std::string name = lower(nameOf(path));
        if (isJournal(name) || name.compare(0, 14, "uninstall.info") == 0 || areaOf(path).empty())
            return "";
        if (op.compare(0, 4, "reg-") == 0)
            return "registry";
        if (op == "delete" || op == "rmdir" || op == "delete-at-restart")
            return "removal";
        const bool move = op == "rename" || op == "set-attributes";
        return (move ? "moves in " : "writing in ") + areaOf(path);
    }

    static std::string areaOf(const std::string& text) {
        if (has(lower(text), lower(Plugins2009)))
            return "target 3";
        if (has(lower(text), lower(Plugins2011)))
            return "target 10";
        if (has(lower(text), lower(Toolbox)))
            return "toolbox";
        if (has(lower(text), "\\temp\\"))
            return "temp";
        if (has(text, "HKLM") || has(text, "HKCU") || has(text, "HKEY"))
            return "registry";
        return "";
    }

    // The points this run sweeps: all of them, or every k-th and the first and last of each
    // phase. Sharing violations are a sample of their own even in the whole sweep.
    std::vector<size_t> chosenPoints(Kind kind) const {
        const int every = (whole ? 1 : sampleEvery) * (kind == Kind::Shared ? 3 : 1);
        std::vector<size_t> chosen;
        for (size_t i = 0; i < points.size(); ++i) {
            const bool first = i == 0 || points[i - 1].phase != points[i].phase;
            const bool last = i + 1 == points.size() || points[i + 1].phase != points[i].phase;
            if (i % static_cast<size_t>(every) == 0 || first || last)
                chosen.push_back(i);
        }
        return chosen;
    }

    // The invariants of the machine after a run that ended by itself with this code.
    void checkEnded(int code, Verdict* verdict) {
        const State now = stateNow();
        const std::set<std::string>& restart = now.restart;
        for (const std::string& path : restart)
            for (const Unit& unit : Units)
                verdict->leftToRestart =
                    verdict->leftToRestart || startsWithNoCase(path + "\\", *unit.folder);

        // Every unit wholly the previous version or wholly the new one.
        bool allBefore = true, allAfter = true;
        for (const Unit& unit : Units) {
            const Tree is = unitTree(now, unit);
            const Tree was = unitTree(before, unit);
            const Tree will = unitTree(after, unit);
            allBefore = allBefore && is == was;
            allAfter = allAfter && is == will;
            if (is == was || is == will)
                continue;
            const bool previous =
                treeDifferences(was, is, "").size() <= treeDifferences(will, is, "").size();
            const Tree& nearer = previous ? was : will;
            const char* which = previous ? "the previous version" : "the new version";
            if (onlyEmptyFoldersAdded(nearer, is))
                verdict->fail("an empty folder is left",
                              std::string(unit.name) + " against " + which + ":\n" +
                                  treeDifferences(nearer, is, *unit.folder));
            else if (sameContent(is, was) || sameContent(is, will))
                verdict->fail("a file's attributes are not its version's",
                              std::string(unit.name) + " against " + which + ":\n" +
                                  treeDifferences(nearer, is, *unit.folder));
            else
                verdict->fail("a target is neither version wholly",
                              std::string(unit.name) + " against " + which + ":\n" +
                                  treeDifferences(nearer, is, *unit.folder));
        }

        // The record lists exactly the product's files on disk.
        std::set<std::string> onDisk, listed;
        for (const Unit& unit : Units)
            for (const auto& item : now.*unit.tree) {
                const std::string path = *unit.folder + item.first;
                if (item.second.folder || ForeignFiles.count(path) ||
                    restart.count(restartKey(path)) || isJournal(lower(nameOf(path))))
                    continue;
                onDisk.insert(lower(path));
            }
        bool recordRead = false;
        if (fileExists(Record)) {
            Uninstaller* reader = make<Uninstaller>(id_Uninstaller);
            if (reader && reader->loadFromFile(Record.c_str()) == Success) {
                recordRead = true;
                // The product reads its record the same way (app/AppsAndFeatures.cpp).
                const UninstallerImp* record = static_cast<UninstallerImp*>(reader);
                for (const std::string& path : record->recordedFiles())
                    listed.insert(lower(path));
            }
            if (reader)
                release(reader);
            if (!recordRead)
                verdict->fail("the record cannot be read", Record);
        }
        if (listed != onDisk) {
            std::string text;
            for (const std::string& path : listed)
                if (!onDisk.count(path))
                    text += "  listed, not on disk: " + path + "\n";
            for (const std::string& path : onDisk)
                if (!listed.count(path))
                    text += "  on disk, not listed: " + path + "\n";
            verdict->fail("the record does not list exactly the files on disk", "\n" + text);
        }

        // The entry in "Apps & features" exactly when the record lists files, with its
        // uninstaller there.
        if (now.entry.exists != !listed.empty())
            verdict->fail("the entry is there exactly when the record lists files",
                          now.entry.exists ? "an entry, but the record lists nothing"
                                           : "the record lists " + std::to_string(listed.size()) +
                                                 " files, but there is no entry");
        checkEntryUninstaller(verdict);
        for (const State* version : {&before, &after})
            if (now.entry.exists && (version == &before ? allBefore : allAfter) &&
                now.entry != version->entry)
                verdict->fail("the entry is not its version's",
                              std::string(version == &before ? "the previous" : "the new") +
                                  " version in every target, " +
                                  (version->entry.exists ? "an entry with other values"
                                                         : "and an entry it does not have"));

        // A run that ended by itself leaves nothing half-done.
        for (const Unit& unit : Units)
            for (const auto& item : now.*unit.tree) {
                const std::string path = *unit.folder + item.first;
                if (has(nameOf(path), AsidePrefix) && !restart.count(restartKey(path)))
                    verdict->fail("an aside file is left", path);
                if (isJournal(lower(nameOf(path))))
                    verdict->fail("a journal is left", path);
            }
        if (code == 0 && !allAfter)
            verdict->fail("exit 0 while not everything is the new version",
                          allBefore ? "everything is the previous version" : "a mix");

        checkOutside(now, verdict);
    }

    // The entry's program is there, and is an uninstaller of the product.
    void checkEntryUninstaller(Verdict* verdict, const std::string& when = "") {
        std::string program, arguments;
        if (!removalEntryExists())
            return;
        if (!quietUninstallCommand(&program, &arguments)) {
            verdict->fail("the entry's uninstaller is missing", when + "no QuietUninstallString");
            return;
        }
        const std::string bytes = readFile(program);
        const auto known = [&](const State& state) {
            auto it = state.toolbox.find("Uninstall.exe");
            return it != state.toolbox.end() && it->second.bytes == bytes;
        };
        if (!fileExists(program) || !(known(before) || known(after)))
            verdict->fail("the entry's uninstaller is missing",
                          when + program +
                              (fileExists(program) ? " is not the product's uninstaller"
                                                   : " is not there"));
    }

    // Nothing outside the target folders, the toolbox folder and the private temporary folders.
    void checkOutside(const State& now, Verdict* verdict) {
        const std::string drive = listingDifferences(before.drive, now.drive);
        if (!drive.empty())
            verdict->fail(OutsideChanged, "\n" + drive);
        for (size_t i = 0; i < now.hosts.size(); ++i)
            if (now.hosts[i] != before.hosts[i])
                verdict->fail(OutsideChanged, HostKeys[i].text());
        // The main folder's values, which other products of the maker share, are the product's
        // own, but outside the transaction: each must be as it was or as the clean run left it.
        for (size_t i = 0; i < now.ostrel.size(); ++i)
            if (now.ostrel[i] != before.ostrel[i] && now.ostrel[i] != after.ostrel[i])
                verdict->fail("a main-folder key is neither as it was nor as the clean run left it",
                              OstrelKeys[i].text());
        const std::vector<std::string> areas = allowedAreas();
        for (const std::string& path : pendingDeletions())
            if (std::none_of(areas.begin(), areas.end(), [&](const std::string& area) {
                    return startsWithNoCase(path + "\\", area);
                }))
                verdict->fail(OutsideChanged,
                              "to be deleted at the next restart: " + path);
    }

    // The entry's uninstaller, run as "Apps & features" runs it, takes everything of the
    // product away; without an entry, the uninstaller under test is run instead.
    void checkRemovesEverything(Verdict* verdict, const char* invariant) {
        const std::string log = Logs + "removal.log";
        // Without an entry, or with one whose program is gone (found above), the uninstaller
        // under test stands in, so that its repair is swept all the same.
        std::string program, arguments;
        int code;
        if (quietUninstallCommand(&program, &arguments) && fileExists(program))
            code = runToEnd(program, arguments + " \"/LOG=" + log + "\"");
        else
            code = runToEnd(SweptUninstaller, "/S \"/LOG=" + log + "\"");
        const State now = stateNow();
        std::string text;
        if (code != 0 && !(code == 2 && !fileExists(Record) && !removalEntryExists()))
            text += "  exit code " + std::to_string(code) + "\n";
        for (const Unit& unit : Units)
            if (unitTree(now, unit) != unitTree(bare, unit))
                text += treeDifferences(unitTree(bare, unit), unitTree(now, unit), *unit.folder);
        if (fileExists(Record) || fileExists(ToolboxUninstaller))
            text += "  the toolbox folder keeps the record or the uninstaller\n";
        if (now.entry.exists)
            text += "  the entry is still there\n";
        if (!text.empty())
            verdict->fail(invariant, "\n" + text + tailOf(readFile(log), 12));
        checkOutside(now, verdict);
    }

    // One point: the fault, the run, and what must hold after it. A change outside the
    // product's folders cannot be put back; it is reported once, and later points are held
    // against the drive as it then is.
    Verdict sweepPoint(const Point& point, Kind kind, bool withUninstaller) {
        Verdict verdict = runPoint(point, kind, withUninstaller);
        if (std::find(verdict.broken.begin(), verdict.broken.end(), OutsideChanged) !=
            verdict.broken.end())
            bare.drive = before.drive = after.drive = listingOf("C:\\", allowedAreas());
        return verdict;
    }

    Verdict runPoint(const Point& point, Kind kind, bool withUninstaller) {
        Verdict verdict;
        restoreMachine(before);
        const std::string log = Logs + "run.log";
        setVariable("QRX2_TEST_FAULT", std::to_string(point.number) + ":" + faultName(kind));
        const int code = runScenario(log);
        clearTestVariables();
        if (!isKill(kind)) {
            if (code == KilledCode || code < 0) {
                verdict.fail("the run did not end by itself",
                             exitText(code) + tailOf(readFile(log), 12));
                return verdict;
            }
            checkEnded(code, &verdict);
            if (!verdict.broken.empty())
                verdict.detail += "exit code " + std::to_string(code) + "; the run's log ends:\n" +
                                  tailOf(readFile(log), 12);
            if (withUninstaller && removalEntryExists())
                checkRemovesEverything(&verdict, EntryLeavesSome);
            return verdict;
        }
        if (code != KilledCode) {
            verdict.fail("the run was not ended at the step",
                         exitText(code) + tailOf(readFile(log), 12));
            return verdict;
        }
        // Killed: "Apps & features" may offer the removal right now.
        checkEntryUninstaller(&verdict, "right after the kill: ");
        const std::string killedLog = readFile(log);
        if (kind == Kind::KillThenUninstaller) {
            checkRemovesEverything(&verdict, UninstallerLeavesSome);
        } else {
            // The next setup repairs first, then stops at once for want of room, so that what
            // the repair left can be read.
            const std::string next = Logs + "next.log";
            setVariable("QRX2_TEST_FREE_BYTES", "0");
            const int repaired = runToEnd(repairSetup(), "/S \"/LOG=" + next + "\"");
            clearTestVariables();
            if (repaired != NoRoomCode)
                verdict.fail("the next setup did not repair",
                             exitText(repaired) + tailOf(readFile(next), 12));
            else
                checkEnded(repaired, &verdict);
            if (!verdict.broken.empty())
                verdict.detail += "the killed run's log ends:\n" + tailOf(killedLog, 6) +
                                  "the next run's log ends:\n" + tailOf(readFile(next), 12);
            if (withUninstaller && removalEntryExists())
                checkRemovesEverything(&verdict, EntryLeavesSome);
        }
        return verdict;
    }

    // The setup a user runs next: the new version, or after a removal the one installed.
    std::string repairSetup() const {
        return GetParam().scenario == Scenario::Removal ? setupA : setupB;
    }

    const std::string setupA = Setups + "a\\Install.exe";
    const std::string setupB = Setups + "b\\Install.exe";
    bool whole = false;
    bool listOnly = false;
    int sampleEvery = 8;
    std::set<std::string> tempBefore;
    State bare, before, after;
    std::vector<Point> points;
};

TEST_P(SweepTest, EveryStepHolds) {
    const Case c = GetParam();
    const std::vector<size_t> chosen = chosenPoints(c.kind);
    const std::string label = std::string(scenarioName(c.scenario)) + " " + kindName(c.kind);
    // QRX2_SWEEP=list: the points and the sample, without a run.
    if (listOnly) {
        for (size_t i = 0; i < points.size(); ++i)
            std::printf("%s %c %d %s %s [%s]\n", label.c_str(),
                        std::count(chosen.begin(), chosen.end(), i) ? '*' : ' ', points[i].number,
                        points[i].op.c_str(), points[i].path.c_str(), points[i].phase.c_str());
        std::printf("sweep %s: %zu of %zu points in the sample\n", label.c_str(), chosen.size(),
                    points.size());
        return;
    }

    struct Group {
        int count = 0;
        std::string first;
        std::string detail;
    };
    std::map<std::string, Group> groups;
    int held = 0, toRestart = 0;
    for (size_t ordinal = 0; ordinal < chosen.size(); ++ordinal) {
        const Point& point = points[chosen[ordinal]];
        const bool withUninstaller = c.kind == Kind::KillThenUninstaller || ordinal % 4 == 0 ||
                                     ordinal + 1 == chosen.size();
        Verdict verdict = sweepPoint(point, c.kind, withUninstaller);
        if (verdict.broken.empty()) {
            ++held;
            toRestart += verdict.leftToRestart ? 1 : 0;
            continue;
        }
        std::string key = point.op + " |";
        for (const std::string& invariant : verdict.broken)
            key += " " + invariant + ";";
        Group& group = groups[key];
        if (group.count++ == 0) {
            group.first = label + " N=" + std::to_string(point.number) + " (" + point.op + " " +
                          point.path + ")";
            group.detail = verdict.detail;
        }
    }
    std::string notes = " (of the clean run's " + std::to_string(points.size()) + " counted steps)";
    if (toRestart)
        notes += " (" + std::to_string(toRestart) + " held with files left to the next restart)";
    std::printf("sweep %s: points swept: %zu, held: %d%s\n", label.c_str(), chosen.size(), held,
                notes.c_str());
    std::string faults;
    for (const auto& group : groups) {
        std::printf("  %d points: %s first: %s\n", group.second.count, group.first.c_str(),
                    group.second.first.c_str());
        faults += std::to_string(group.second.count) + " points [" + group.first + "], first " +
                  group.second.first + ":\n" + group.second.detail + "\n";
    }
    std::fflush(stdout);
    EXPECT_EQ(static_cast<size_t>(held), chosen.size())
        << faults;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(scenarioName(info.param.scenario)) + "_" + kindName(info.param.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, SweepTest,
    ::testing::Values(Case{Scenario::First, Kind::Full}, Case{Scenario::First, Kind::Denied},
                      Case{Scenario::First, Kind::Shared},
                      Case{Scenario::First, Kind::KillThenSetup},
                      Case{Scenario::First, Kind::KillThenUninstaller},
                      Case{Scenario::Upgrade, Kind::Full}, Case{Scenario::Upgrade, Kind::Denied},
                      Case{Scenario::Upgrade, Kind::Shared},
                      Case{Scenario::Upgrade, Kind::KillThenSetup},
                      Case{Scenario::Upgrade, Kind::KillThenUninstaller},
                      Case{Scenario::Removal, Kind::Full}, Case{Scenario::Removal, Kind::Denied},
                      Case{Scenario::Removal, Kind::Shared},
                      Case{Scenario::Removal, Kind::KillThenSetup},
                      Case{Scenario::Removal, Kind::KillThenUninstaller}),
    caseName);

} // namespace
} // namespace test
} // namespace QRX2
