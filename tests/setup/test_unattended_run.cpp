// The setup as deployment tools start it: switches on the command line, no one at the screen,
// the exit code and the log as the only answer. The real program under Wine against a seeded
// registry, and its command-line parser in this process.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SetupCommandLine.h"
#include "SetupLog.h"
#include "EndToEnd.h"

namespace QRX2 {
namespace test {
namespace {


const Host Max2009 = {"3dsMax", 11, false, Scratch + "Max2009\\", nullptr};
const Host Max2011x64 = {"3dsMax", 13, true, Scratch + "Max2011\\", nullptr};
const std::string Plugins2009 = Scratch + "Max2009\\Plugins\\";
const std::string Plugins2011 = Scratch + "Max2011\\Plugins\\";

std::set<std::string> payloadFiles(const char* folder) { return filesBelow(Payload + folder); }

std::vector<std::string> logLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = readFile(path);
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start != text.size())
        lines.push_back("unterminated: " + text.substr(start));
    return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// What the log says of every file below folder: one "written" line with its size on disk.
void expectEveryFileLogged(const std::vector<std::string>& lines, const std::string& folder) {
    for (const std::string& name : filesBelow(folder)) {
        if (name == "Uninstall.info")
            continue;
        const std::string size = std::to_string(readFile(folder + name).size());
        EXPECT_TRUE(hasLine(lines, "written " + folder + name + " (" + size + " bytes)"))
            << folder + name;
    }
}

std::string windowsErrorText(DWORD error) {
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   text, sizeof text, nullptr);
    std::string line = text;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' ||
                             line.back() == '.'))
        line.pop_back();
    return line;
}

class UnattendedRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        startWithoutProduct();
        tempBefore = privateTempFolders();
    }

    void TearDown() override {
        leaveWithoutProduct();
    }

    // One run with these arguments: its exit code; a window shown meanwhile fails the test.
    int runSilently(const std::string& arguments, const std::string& program = Program) {
        SetupRun run(program, arguments);
        bool windowSeen = false;
        int code = run.waitForExitWatchingWindows(&windowSeen);
        EXPECT_FALSE(windowSeen) << arguments;
        EXPECT_EQ(privateTempFolders(), tempBefore) << arguments;
        return code;
    }

    std::set<std::string> tempBefore;
};

TEST_F(UnattendedRunTest, InstallsTheDetectedHostsLogsEveryFileAndASecondRunDropsATarget) {
    seedHosts({Max2009, Max2011x64});
    const std::string log = Logs + "first.log";
    ASSERT_EQ(runSilently("/S /LOG=" + log), 0);
    EXPECT_EQ(filesBelow(Plugins2009), payloadFiles("3DSMax2009"));
    EXPECT_EQ(filesBelow(Plugins2011), payloadFiles("3DSMax2010_x64"));
    std::set<std::string> toolbox = payloadFiles("QRX2_Resources");
    toolbox.insert("Uninstall.info");
    toolbox.insert("Uninstall.exe");
    toolbox.insert("Targets.info");
    EXPECT_EQ(filesBelow(Toolbox), toolbox);

    const std::vector<std::string> lines = logLines(log);
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} .+)");
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("start: OstrelBox2011 setup 1.0.0.7"), std::string::npos);
    EXPECT_NE(lines.back().find("exit code 0"), std::string::npos);
    for (const char* part :
         {"command line: /S /LOG=", "update check skipped",
          "registry HKLM\\SOFTWARE\\Autodesk\\3dsMax\\11.0 (32-bit view): Installdir = "
          "C:\\e2e\\Max2009\\",
          "registry HKLM\\SOFTWARE\\Autodesk\\3dsMax\\13.0 (64-bit view): Installdir = "
          "C:\\e2e\\Max2011\\",
          "registry HKLM\\SOFTWARE\\Autodesk\\3dsMax\\11.0 (64-bit view): no key",
          "target 3 chosen: C:\\e2e\\Max2009\\Plugins\\",
          "target 10 chosen: C:\\e2e\\Max2011\\Plugins\\",
          "previous installation moved aside: 0 files (deleted when the run has succeeded, put back for a target that fails)",
          "report: OstrelBox for 3ds Max 2009 - 32 bit is successfully installed. The plug-in",
          "report: OstrelBox for 3ds Max 2011 - 64 bit is successfully installed."})
        EXPECT_TRUE(hasLine(lines, part)) << part;
    expectEveryFileLogged(lines, Plugins2009);
    expectEveryFileLogged(lines, Plugins2011);
    expectEveryFileLogged(lines, Toolbox);

    // Both hosts are still there; the deployment now pins one of them. Every file of the first
    // run is moved aside but the uninstaller, which stays where "Apps & features" starts it.
    const size_t installed = filesBelow(Plugins2009).size() + filesBelow(Plugins2011).size() +
                             toolbox.size() - 1;
    const std::string second = Logs + "second.log";
    ASSERT_EQ(runSilently("/S /TARGETS=3 /LOG=" + second), 0);
    EXPECT_EQ(filesBelow(Plugins2009), payloadFiles("3DSMax2009"));
    EXPECT_TRUE(filesBelow(Plugins2011).empty());
    EXPECT_EQ(filesBelow(Toolbox), toolbox);
    const std::vector<std::string> secondLines = logLines(second);
    EXPECT_TRUE(hasLine(secondLines,
                        "previous installation moved aside: " + std::to_string(installed) + " files (deleted when the run has succeeded, put back for a target that fails)"));
    EXPECT_FALSE(hasLine(secondLines, "target 10 chosen"));
    EXPECT_TRUE(hasLine(secondLines, "report: OstrelBox for 3ds Max 2011 - 64 bit was removed."));
}

TEST_F(UnattendedRunTest, NamedTargetAndFolderInstallOnlyThatTarget) {
    seedHosts({Max2009});
    // Switches in any case, and a quoted folder with a blank and no trailing backslash.
    const std::string sdk = Scratch + "Sdk Folder";
    ASSERT_EQ(runSilently("/s /targets=19 \"/dir19=" + sdk + "\""), 0);
    EXPECT_EQ(filesBelow(sdk + "\\"), payloadFiles("SDK"));
    EXPECT_TRUE(filesBelow(Plugins2009).empty());
    EXPECT_FALSE(fileExists(MainFolder + "SDK\\" + *payloadFiles("SDK").begin()));
}

// A file the run would replace that another program holds stops the run before anything is
// written. One that cannot be written for another reason (a folder stands in its place) fails
// its target only, when the run gets to it.
TEST_F(UnattendedRunTest, AHeldFileStopsTheRunAndAnUnwritableOneFailsItsTargetOnly) {
    seedHosts({Max2009, Max2011x64});
    const std::string locked = Plugins2011 + *payloadFiles("3DSMax2010_x64").begin();
    writeFile(locked, "held by another program");
    HANDLE holder = CreateFileA(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const std::string held = Logs + "held.log";
    const int heldCode = runSilently("/S /LOG=" + held);
    CloseHandle(holder);
    EXPECT_EQ(heldCode, 7);
    EXPECT_TRUE(hasLine(logLines(held), "in use: " + locked + " (3D Studio Max 2011 - 64 bit")) << readFile(held);
    EXPECT_EQ(filesBelow(Scratch), std::set<std::string>{"Max2011\\Plugins\\" + *payloadFiles("3DSMax2010_x64").begin()});
    EXPECT_TRUE(filesBelow(MainFolder).empty());
    EXPECT_FALSE(removalEntryExists());

    DeleteFileA(locked.c_str());
    ASSERT_TRUE(CreateDirectoryA(locked.c_str(), nullptr));
    const std::string log = Logs + "locked.log";
    EXPECT_EQ(runSilently("/S /LOG=" + log), 1);
    EXPECT_EQ(filesBelow(Plugins2009), payloadFiles("3DSMax2009"));
    const std::vector<std::string> lines = logLines(log);
    EXPECT_TRUE(hasLine(lines, "FAILED to write " + locked + ": error 5: " +
                                   windowsErrorText(ERROR_ACCESS_DENIED)))
        << readFile(log);
    EXPECT_TRUE(hasLine(lines, "report: The installation of OstrelBox for 3ds Max 2011 - 64 bit "
                               "failed."));
    EXPECT_TRUE(hasLine(lines, "report: OstrelBox for 3ds Max 2009 - 32 bit is successfully"));
    EXPECT_NE(lines.back().find("exit code 1"), std::string::npos);
    expectEveryFileLogged(lines, Plugins2009);
    // What was installed can be removed from "Apps & features" all the same.
    EXPECT_TRUE(fileExists(Toolbox + "Uninstall.exe"));
    EXPECT_TRUE(removalEntryExists());

    // The installed target is recorded: a run without hosts takes it away again.
    seedHosts({});
    EXPECT_EQ(runSilently("/S /TARGETS=19 /DIR19=" + Scratch + "sdk"), 0);
    EXPECT_TRUE(filesBelow(Plugins2009).empty());
}

// What is installed must be removable. A host whose folder the removal record could not keep
// fails before anything is written for it, and the other hosts install; with no other host the
// run writes nothing at all, and the previous installation stays as it was.
TEST_F(UnattendedRunTest, AHostFolderTheRecordCannotKeepFailsOnlyItsTarget) {
    const Host dotted = {"3dsMax", 13, true, Scratch + "Hosts\\..\\Max2011\\", nullptr};
    seedHosts({Max2009, dotted});
    const std::string log = Logs + "refused.log";
    EXPECT_EQ(runSilently("/S /LOG=" + log), 1);
    EXPECT_EQ(filesBelow(Plugins2009), payloadFiles("3DSMax2009"));
    for (const std::string& file : filesBelow(Scratch))
        EXPECT_EQ(file.rfind("Max2009\\", 0), 0u) << file;
    const std::vector<std::string> lines = logLines(log);
    for (const char* part :
         {"target 10 refused: C:\\e2e\\Hosts\\..\\Max2011\\Plugins\\ is not a local folder",
          "report: The installation of OstrelBox for 3ds Max 2011 - 64 bit failed.",
          "report: OstrelBox for 3ds Max 2009 - 32 bit is successfully installed.", "exit code 1"})
        EXPECT_TRUE(hasLine(lines, part)) << part;
    EXPECT_EQ(readFile(Toolbox + "Uninstall.info").find("Max2011"), std::string::npos);
    EXPECT_TRUE(removalEntryExists());

    // Named alone: target 3, installed before, would otherwise be chosen again.
    seedHosts({dotted});
    const std::set<std::string> installed = filesBelow(Scratch);
    const std::set<std::string> toolbox = filesBelow(Toolbox);
    const std::string record = readFile(Toolbox + "Uninstall.info");
    const std::string alone = Logs + "alone.log";
    EXPECT_EQ(runSilently("/S /TARGETS=10 /LOG=" + alone), 1);
    EXPECT_TRUE(hasLine(logLines(alone), "target 10 refused: "));
    EXPECT_TRUE(hasLine(logLines(alone), "report: The installation of OstrelBox for 3ds Max 2011"));
    EXPECT_EQ(filesBelow(Scratch), installed);
    EXPECT_EQ(filesBelow(Toolbox), toolbox);
    EXPECT_EQ(readFile(Toolbox + "Uninstall.info"), record);
    EXPECT_TRUE(removalEntryExists());
}

TEST_F(UnattendedRunTest, CommandLineErrorsChangeNothing) {
    seedHosts({Max2009});
    ASSERT_EQ(runSilently("/S"), 0);
    const std::set<std::string> installed = filesBelow(Scratch);
    const std::set<std::string> toolbox = filesBelow(Toolbox);
    const std::string record = readFile(Toolbox + "Uninstall.info");

    const std::string log = Logs + "error.log";
    struct Case {
        const char* arguments;
        const char* word;  // the word the log names
    };
    const Case cases[] = {
        {"/S /nocheck", "/nocheck"},
        {"/S /Silent", "/Silent"},
        {"/S /S/", "/S/"},
        {"/S /TARGETS=0", "/TARGETS=0"},
        {"/S /TARGETS=20", "/TARGETS=20"},
        {"/S /TARGETS=3,,19", "/TARGETS=3,,19"},
        {"/S /TARGETS=", "/TARGETS="},
        {"/S /DIR20=C:\\e2e\\x", "/DIR20=C:\\e2e\\x"},
        {"/S /DIR=C:\\e2e\\x", "/DIR=C:\\e2e\\x"},
        {"/S /DIR3=", "/DIR3="},
        {"/S /LOG=", "/LOG="},
        // Target 10 is not detected here, and 3 is left out by the list.
        {"/S /DIR10=C:\\e2e\\x", "/DIR10="},
        {"/S /TARGETS=19 /DIR3=C:\\e2e\\x", "/DIR3="},
        {"/S \"/DIR3=C:\\e2e\\x", "a quote is not closed"},
        // Folders whose files the next run's record could not keep, so never remove.
        {"/S /TARGETS=10 /DIR10=\\\\fs\\max\\Plugins",
         "\"/DIR10=\\\\fs\\max\\Plugins\": the folder must be a local folder (X:\\...)"},
        {"/S /DIR3=C:\\e2e\\Max2009\\..\\Elsewhere", "/DIR3=C:\\e2e\\Max2009\\..\\Elsewhere"},
    };
    for (const Case& c : cases) {
        DeleteFileA(log.c_str());
        // The log comes first, so that the quote left open cannot swallow it.
        EXPECT_EQ(runSilently("/LOG=" + log + " " + c.arguments), 3) << c.arguments;
        const std::vector<std::string> lines = logLines(log);
        EXPECT_TRUE(hasLine(lines, "command-line error: ")) << c.arguments;
        EXPECT_TRUE(hasLine(lines, c.word)) << c.arguments;
        EXPECT_FALSE(lines.empty() || lines.back().find("exit code 3") == std::string::npos)
            << c.arguments;
        EXPECT_EQ(filesBelow(Scratch), installed) << c.arguments;
        EXPECT_EQ(filesBelow(Toolbox), toolbox) << c.arguments;
        EXPECT_EQ(readFile(Toolbox + "Uninstall.info"), record) << c.arguments;
    }
    // A log that cannot be made is an error too; there is then nothing to read but the code.
    EXPECT_EQ(runSilently("/S \"/LOG=" + Logs + "missing folder\\x.log\""), 3);
    EXPECT_EQ(filesBelow(Scratch), installed);
    EXPECT_EQ(readFile(Toolbox + "Uninstall.info"), record);
}

TEST_F(UnattendedRunTest, NothingDetectedOrADamagedSetupAnswerTheirOwnCodes) {
    seedHosts({});
    const std::string log = Logs + "nothing.log";
    EXPECT_EQ(runSilently("/S /LOG=" + log), 2);
    EXPECT_TRUE(hasLine(logLines(log), "nothing to install"));
    EXPECT_TRUE(filesBelow(MainFolder).empty());

    seedHosts({Max2009});
    const std::string damaged = Scratch + "damaged\\Install.exe";
    ASSERT_TRUE(writeDamagedCopy(Program, damaged));
    EXPECT_EQ(runSilently("/S", damaged), 4);
    EXPECT_TRUE(filesBelow(Plugins2009).empty());
    EXPECT_TRUE(filesBelow(MainFolder).empty());
}

TEST_F(UnattendedRunTest, UsageTextAndInteractiveExitCodes) {
    EXPECT_EQ(runSilently("/S /?"), 0);

    SetupRun usage(Program, "/?");
    HWND box = usage.waitForWindow("OstrelBox2011 Setup");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(SetupRun::boxText(box).find("/TARGETS="), std::string::npos);
    for (const char* line : {"5\tno private temporary folder", "6\tnot enough free space",
                             "7\tfiles to be replaced are in use"})
        EXPECT_NE(SetupRun::boxText(box).find(line), std::string::npos) << line;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(usage.waitForExit(), 0);

    // With a log an interactive run answers as an unattended one; without, always 0.
    seedHosts({Max2009});
    struct Case {
        std::string arguments;
        int code;
    };
    const Case cases[] = {{"-nocheck /LOG=" + Logs + "cancel.log", 2}, {"-nocheck", 0}};
    for (const Case& c : cases) {
        SetupRun run(Program, c.arguments);
        HWND dialog = run.waitForWindow(InstallerCaption);
        ASSERT_NE(dialog, nullptr) << c.arguments;
        SetupRun::click(dialog, IDCANCEL);
        EXPECT_EQ(run.waitForExit(), c.code) << c.arguments;
    }
    EXPECT_TRUE(hasLine(logLines(Logs + "cancel.log"), "the dialog was left without installing"));

    // 3ds Max 8 has no target of its own, and its slot is never a choice: "Install" with nothing
    // ticked installs nothing.
    seedHosts({{"3dsMax", 8, false, Scratch + "Max8\\", nullptr}});
    {
        SetupRun run(Program, "-nocheck /LOG=" + Logs + "max8.log");
        HWND dialog = run.waitForWindow(InstallerCaption);
        ASSERT_NE(dialog, nullptr);
        SetupRun::click(dialog, AgreementBox);
        for (int i = 0; i < 100 && !SetupRun::isEnabled(dialog, InstallButton); ++i)
            Sleep(50);
        SetupRun::click(dialog, InstallButton);
        EXPECT_EQ(run.waitForExit(), 2);
    }
    EXPECT_TRUE(hasLine(logLines(Logs + "max8.log"), "nothing to install"));
    EXPECT_EQ(GetFileAttributesA(Toolbox.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(filesBelow(Scratch).empty());
    EXPECT_FALSE(removalEntryExists());
    seedHosts({Max2009});

    // Handed a run over, the setup writes on in that run's log through the handle it inherits,
    // and answers as a run with a log does.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    const std::string handedLog = Logs + "handed over.log";
    HANDLE logFile = CreateFileA(handedLog.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(logFile, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(logFile, "the run so far\r\n", 16, &written, nullptr);
    {
        SetupRun handed(Program,
                        "-nocheck -handover -loghandle=" +
                            std::to_string(reinterpret_cast<uintptr_t>(logFile)),
                        true);
        HWND dialog = handed.waitForWindow(InstallerCaption);
        ASSERT_NE(dialog, nullptr);
        SetupRun::click(dialog, IDCANCEL);
        EXPECT_EQ(handed.waitForExit(), 2);
    }
    WriteFile(logFile, "the run goes on\r\n", 17, &written, nullptr);
    CloseHandle(logFile);
    const std::vector<std::string> handedLines = logLines(handedLog);
    ASSERT_GE(handedLines.size(), 4u);
    EXPECT_EQ(handedLines.front(), "the run so far");
    EXPECT_NE(handedLines[1].find("start: OstrelBox2011 setup"), std::string::npos);
    EXPECT_NE(handedLines[handedLines.size() - 2].find("exit code 2"), std::string::npos);
    EXPECT_EQ(handedLines.back(), "the run goes on");

    SetupRun run(Program, "-nocheck /LOG=" + Logs + "installed.log");
    HWND dialog = run.waitForWindow(InstallerCaption);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(run.installAndReadReport(dialog), "");
    EXPECT_EQ(run.waitForExit(), 0);
    EXPECT_TRUE(hasLine(logLines(Logs + "installed.log"),
                        "report: OstrelBox for 3ds Max 2009 - 32 bit is successfully installed."));
}

// While the dialog waits for the user, everything decided so far is already in the file, and a
// run killed there leaves it.
TEST_F(UnattendedRunTest, TheLogIsOnDiskAsTheRunGoes) {
    seedHosts({Max2009});
    const std::string log = Logs + "killed.log";
    {
        SetupRun run(Program, "-nocheck /LOG=" + log);
        ASSERT_NE(run.waitForWindow(InstallerCaption), nullptr);
        const std::vector<std::string> lines = logLines(log);
        EXPECT_TRUE(hasLine(lines, "payload check passed"));
        EXPECT_TRUE(hasLine(lines, "update check skipped (-nocheck)"));
        EXPECT_TRUE(
            hasLine(lines, "3dsMax\\11.0 (32-bit view): Installdir = C:\\e2e\\Max2009\\"));
        EXPECT_TRUE(hasLine(lines, "VIZ\\11.0\\VIZ-1:409 (32-bit view): no key"));
    }  // killed here, with the dialog still open
    const std::vector<std::string> lines = logLines(log);
    EXPECT_TRUE(hasLine(lines, "VIZ\\11.0\\VIZ-1:409 (32-bit view): no key"));
    EXPECT_FALSE(hasLine(lines, "exit code"));
}

// The parser alone: what each command line sets, and which ones it refuses.
TEST(SetupCommandLine, ReadsSwitchesAsWholeWordsInAnyCase) {
    SetupOptions options;
    std::string error;
    ASSERT_TRUE(parseSetupCommandLine(
        "-nocheck /s /Targets=1,10,19 \"/DIR10=C:\\My Plugins\" /dir19=\"D:\\sdk\\\" /log=a b.log",
        &options, &error))
        << error;
    EXPECT_TRUE(options.unattended);
    EXPECT_FALSE(options.usage);
    EXPECT_TRUE(options.targetsGiven);
    for (int target = 0; target < SetupOptions::TargetCount; ++target)
        EXPECT_EQ(options.targets[target], target == 1 || target == 10 || target == 19) << target;
    EXPECT_EQ(options.folders[10], "C:\\My Plugins\\");
    EXPECT_EQ(options.folders[19], "D:\\sdk\\");
    EXPECT_EQ(options.logPath, "a");  // a blank ends an unquoted word

    ASSERT_TRUE(parseSetupCommandLine("", &options, &error));
    EXPECT_FALSE(options.unattended || options.targetsGiven || !options.logPath.empty());

    for (const char* bad : {"/Sx", "/TARGETS=1;2", "/TARGETS=019", "/TARGETS=1,", "/DIR0=C:\\",
                            "/DIRx=C:\\", "/DIR", "/LOG", "/", "/? /x", "/DIR3=plugins",
                            "/DIR3=C:plugins", "/DIR3=\\\\fs\\max\\Plugins",
                            "/DIR3=\\\\?\\C:\\Max", "/DIR3=C:\\Max\\..\\Other",
                            "/DIR3=C:/Max/./Plugins"}) {
        EXPECT_FALSE(parseSetupCommandLine(bad, &options, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    EXPECT_FALSE(parseSetupCommandLine("/DIR10=\\\\fs\\max\\Plugins", &options, &error));
    EXPECT_EQ(error, "\"/DIR10=\\\\fs\\max\\Plugins\": the folder must be a local folder "
                     "(X:\\...) without \".\" or \"..\" in it");
    EXPECT_TRUE(options.folders[10].empty());

    // The hand-over's words, exactly as a setup writes them, and nothing else like them.
    ASSERT_TRUE(parseSetupCommandLine("-nocheck -handover -loghandle=132 /S", &options, &error));
    EXPECT_TRUE(options.handedOver);
    EXPECT_EQ(options.logHandle, 132u);
    ASSERT_TRUE(parseSetupCommandLine("-Handover -loghandle=1x -handovers", &options, &error));
    EXPECT_FALSE(options.handedOver);
    EXPECT_EQ(options.logHandle, 0u);
    for (const char* word : {"-LogHandle=7", "-loghandle=+7", "-loghandle=", "-loghandle=-7",
                             "-loghandle=99999999999999999999999", "loghandle=7"}) {
        ASSERT_TRUE(parseSetupCommandLine(word, &options, &error)) << word;
        EXPECT_EQ(options.logHandle, 0u) << word;
        EXPECT_EQ(SetupLog::handleInWord(word), nullptr) << word;
    }
    // The uninstaller's working copy and a new setup read the word as it is written.
    void* const handle = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7ffc));
    EXPECT_EQ(SetupLog::handleWord(handle), "-loghandle=32764");
    EXPECT_EQ(SetupLog::handleInWord(SetupLog::handleWord(handle)), handle);

    // The switches understood before and after a fault still count, for reporting it.
    EXPECT_FALSE(parseSetupCommandLine("/x /S /LOG=e.log", &options, &error));
    EXPECT_EQ(error, "\"/x\": unknown switch");
    EXPECT_TRUE(options.unattended);
    EXPECT_EQ(options.logPath, "e.log");
}

// What a setup that hands its run over writes for the new one reads back as the same options,
// folders with blanks and their last backslash included.
TEST(SetupCommandLine, SwitchesWrittenOutReadBackTheSame) {
    SetupOptions written;
    written.unattended = true;
    written.targetsGiven = true;
    written.targets[3] = written.targets[10] = written.targets[19] = true;
    written.folders[10] = "C:\\My Plugins\\";
    written.folders[19] = "D:\\sdk\\";
    written.logPath = "C:\\Deploy Logs\\ostrel box.log";
    const std::string text = setupSwitchesText(written);
    SetupOptions read;
    std::string error;
    ASSERT_TRUE(parseSetupCommandLine(("-nocheck " + text).c_str(), &read, &error))
        << error << ": " << text;
    EXPECT_EQ(read.unattended, written.unattended);
    EXPECT_EQ(read.targetsGiven, written.targetsGiven);
    for (int target = 0; target < SetupOptions::TargetCount; ++target) {
        EXPECT_EQ(read.targets[target], written.targets[target]) << target;
        EXPECT_EQ(read.folders[target], written.folders[target]) << target;
    }
    EXPECT_EQ(read.logPath, written.logPath);
    EXPECT_EQ(setupSwitchesText(SetupOptions()), "");
}

} // namespace
} // namespace test
} // namespace QRX2
