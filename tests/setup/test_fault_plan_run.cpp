// The test build's fault plan (os/qrx2_fault_plan.h) on the real setup and uninstaller: the
// fault log lists what a run changes, one step at a time; a fault at one write fails that file's
// target as a full disk does; a kill ends the run right before its operation; each process of
// the uninstaller counts on its own. The shipped setup reads none of it.

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "EndToEnd.h"

namespace QRX2 {
namespace test {
namespace {

const Host Max2009 = {"3dsMax", 11, false, Scratch + "Max2009\\", nullptr};
const Host Max2011x64 = {"3dsMax", 13, true, Scratch + "Max2011\\", nullptr};
const std::string Plugins2009 = Scratch + "Max2009\\Plugins\\";
const std::string Plugins2011 = Scratch + "Max2011\\Plugins\\";
const std::string FaultLog = Logs + "faults.txt";
const std::string EntryKey = std::string("HKLM\\") + RemovalEntryKey;

struct Step {
    unsigned long long number;
    std::string operation;
    std::string path;
};

// The fault log's lines, "<N> <op> <path>" each; a line of another form fails the test.
std::vector<Step> stepsIn(const std::string& log) {
    std::vector<Step> steps;
    const std::string text = readFile(log);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos || line.find_first_not_of("0123456789") != first) {
            ADD_FAILURE() << "not a step: " << line;
            continue;
        }
        steps.push_back({std::stoull(line.substr(0, first)), line.substr(first + 1, second - first - 1),
                         line.substr(second + 1)});
    }
    EXPECT_EQ(start, text.size()) << "an unfinished line";
    return steps;
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class FaultPlanRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        tempBefore = privateTempFolders();
        startWithoutProduct();
        seedHosts({Max2009, Max2011x64});
    }

    void TearDown() override {
        for (const char* name :
             {"QRX2_TEST_FAULT", "QRX2_TEST_FAULT_LOG", "QRX2_TEST_END_AFTER", "QRX2_TEST_FREE_BYTES"})
            SetEnvironmentVariableA(name, nullptr);
        leaveWithoutProduct();
        // A killed run leaves its private temporary folder.
        for (const std::string& folder : privateTempFolders())
            if (!tempBefore.count(folder))
                removeTree(folder);
    }

    // One run of the program with this fault ("" for none), logged to FaultLog afresh: its exit
    // code.
    static int run(const std::string& program, const std::string& arguments,
                   const std::string& fault = "") {
        DeleteFileA(FaultLog.c_str());
        SetEnvironmentVariableA("QRX2_TEST_FAULT_LOG", FaultLog.c_str());
        SetEnvironmentVariableA("QRX2_TEST_FAULT", fault.empty() ? nullptr : fault.c_str());
        SetupRun setup(program, arguments);
        const int code = setup.waitForExit(120);
        SetEnvironmentVariableA("QRX2_TEST_FAULT", nullptr);
        SetEnvironmentVariableA("QRX2_TEST_FAULT_LOG", nullptr);
        return code;
    }

    // The machine as SetUp leaves it, for another run.
    static void again() {
        leaveWithoutProduct();
        startWithoutProduct();
        seedHosts({Max2009, Max2011x64});
    }

    std::set<std::string> tempBefore;
};

// A run without a fault lists every change it makes, numbered from 1 in the order made: each
// installed file opened and written, the entry in "Apps & features" created and filled, the
// private temporary folder made and removed; never the setup log's own file.
TEST_F(FaultPlanRunTest, TheFaultLogListsEveryChangeOfARunInOrder) {
    const std::string setupLog = Logs + "setup.log";
    ASSERT_EQ(run(TestBuild, "/S /LOG=" + setupLog), 0) << readFile(setupLog);
    const std::vector<Step> steps = stepsIn(FaultLog);
    ASSERT_FALSE(steps.empty());

    const std::set<std::string> operations = {
        "create", "open-write", "write", "flush", "truncate", "rename", "replace", "delete",
        "set-attributes", "mkdir", "rmdir", "delete-at-restart", "reg-create", "reg-set",
        "reg-delete"};
    std::set<std::string> opened, written, replaced, made, removed, set;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        EXPECT_EQ(step.number, i + 1);
        EXPECT_TRUE(operations.count(step.operation)) << step.operation;
        EXPECT_FALSE(has(step.path, setupLog)) << step.operation << " " << step.path;
        if (step.operation == "open-write" || step.operation == "create")
            opened.insert(step.path);
        else if (step.operation == "write" && opened.count(step.path))
            written.insert(step.path);
        else if (step.operation == "replace")
            replaced.insert(step.path);
        else if (step.operation == "mkdir")
            made.insert(step.path);
        else if (step.operation == "rmdir")
            removed.insert(step.path);
        else if (step.operation == "reg-create" || step.operation == "reg-set")
            set.insert(step.operation + " " + step.path);
    }
    // The record is written aside and put in its place.
    const std::string record = Toolbox + "Uninstall.info";
    for (const std::string& folder : {Plugins2009, Plugins2011, Toolbox})
        for (const std::string& name : filesBelow(folder))
            EXPECT_TRUE(folder + name == record || written.count(folder + name))
                << "not opened and written: " << folder + name << "\n" << readFile(FaultLog);
    bool recordReplaced = false;
    for (const std::string& path : replaced)
        recordReplaced = recordReplaced || startsWith(path, record);
    EXPECT_TRUE(recordReplaced) << readFile(FaultLog);
    EXPECT_TRUE(set.count("reg-create " + EntryKey)) << readFile(FaultLog);
    EXPECT_TRUE(set.count("reg-set " + EntryKey + "\\QuietUninstallString")) << readFile(FaultLog);
    // The private temporary folder: made under the system's, and removed as the run ends.
    std::string temp;
    for (const std::string& folder : made)
        if (has(folder, "\\QRX"))
            temp = folder;
    ASSERT_FALSE(temp.empty());
    bool tempRemoved = false;
    for (const std::string& folder : removed)
        tempRemoved = tempRemoved || startsWith(folder, temp);
    EXPECT_TRUE(tempRemoved) << temp;
}

// The N-th change fails as the plan says and the run goes on by itself: a write that meets a
// "full disk" fails its file's target, as a full disk does, and leaves the other target
// installed. A kill at the N-th change ends the run with 99 before it, its line included.
TEST_F(FaultPlanRunTest, AFaultAtOneWriteFailsItsTargetAndAKillEndsTheRunThere) {
    ASSERT_EQ(run(TestBuild, "/S"), 0);
    const std::vector<Step> listed = stepsIn(FaultLog);
    const Step* chosen = nullptr;
    for (const Step& step : listed)
        if (!chosen && step.operation == "write" && startsWith(step.path, Plugins2011))
            chosen = &step;
    ASSERT_NE(chosen, nullptr);
    const std::string number = std::to_string(chosen->number);

    again();
    const std::string log = Logs + "full.log";
    EXPECT_EQ(run(TestBuild, "/S /LOG=" + log, number + ":full"), 1) << readFile(log);
    const std::string text = readFile(log);
    for (const std::string& line :
         {"FAILED to write " + chosen->path + ": the file could not be written whole",
          std::string("report: The installation of OstrelBox for 3ds Max 2011 - 64 bit failed."),
          std::string("report: OstrelBox for 3ds Max 2009 - 32 bit is successfully installed."),
          std::string("exit code 1")})
        EXPECT_TRUE(has(text, line)) << line << "\n" << text;
    EXPECT_EQ(filesBelow(Plugins2009), filesBelow(Payload + "3DSMax2009"));
    EXPECT_EQ(filesBelow(Plugins2011), std::set<std::string>{});
    EXPECT_TRUE(removalEntryExists());
    const std::vector<Step> failed = stepsIn(FaultLog);
    ASSERT_GT(failed.size(), chosen->number);
    EXPECT_EQ(failed[chosen->number - 1].operation, "write");
    EXPECT_EQ(failed[chosen->number - 1].path, chosen->path);

    again();
    EXPECT_EQ(run(TestBuild, "/S", number + ":kill"), 99);
    const std::vector<Step> killed = stepsIn(FaultLog);
    ASSERT_EQ(killed.size(), chosen->number - 1);
    EXPECT_EQ(killed.back().number, chosen->number - 1);
    EXPECT_FALSE(fileExists(Toolbox + "Uninstall.exe"));
}

// The uninstaller's first process, which copies the program to its private temporary folder and
// waits for the copy, counts from 1 as the copy does, and obeys the plan on its own: killed at
// its copying, it removes nothing and starts no copy.
TEST_F(FaultPlanRunTest, EachProcessOfTheUninstallerCountsOnItsOwn) {
    ASSERT_EQ(run(TestBuild, "/S"), 0);
    const std::string uninstaller = Toolbox + "Uninstall.exe";
    ASSERT_EQ(run(uninstaller, "/S"), 0);
    const std::vector<Step> steps = stepsIn(FaultLog);
    size_t copyStarts = 0;
    for (size_t i = 1; i < steps.size() && !copyStarts; ++i)
        if (steps[i].number == 1)
            copyStarts = i;
    ASSERT_GT(copyStarts, 0u) << "one process only";
    const Step* copying = nullptr;
    for (size_t i = 0; i < copyStarts; ++i)
        if (steps[i].operation == "create" && has(steps[i].path, "\\QRX") &&
            has(steps[i].path, "\\Uninstall.exe"))
            copying = &steps[i];
    ASSERT_NE(copying, nullptr);
    EXPECT_FALSE(removalEntryExists());

    again();
    ASSERT_EQ(run(TestBuild, "/S"), 0);
    const Machine installed = machineNow();
    EXPECT_EQ(run(uninstaller, "/S", std::to_string(copying->number) + ":kill"), 99);
    EXPECT_EQ(stepsIn(FaultLog).size(), copying->number - 1);
    EXPECT_EQ(machineNow(), installed) << differences(installed, machineNow());
}

// The shipped setup reads no test variable: with every one of them set, it installs as usual
// and writes no fault log.
TEST_F(FaultPlanRunTest, TheShippedSetupReadsNoneOfTheVariables) {
    SetEnvironmentVariableA("QRX2_TEST_END_AFTER", "start:");
    SetEnvironmentVariableA("QRX2_TEST_FREE_BYTES", "1000");
    EXPECT_EQ(run(Program, "/S", "1:kill"), 0);
    EXPECT_FALSE(fileExists(FaultLog));
    EXPECT_EQ(filesBelow(Plugins2011), filesBelow(Payload + "3DSMax2010_x64"));
    EXPECT_TRUE(removalEntryExists());
}

} // namespace
} // namespace test
} // namespace QRX2
