// An update keeps what the previous installation installed: the targets it left and their
// folders, kept beside the removal record, are chosen again whether or not detection finds their
// hosts, and one the user leaves out is removed with a line in the report. The real setup under
// Wine, against a seeded registry, with its log read back.

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "EndToEnd.h"
#include "QRX2_Archive.h"
#include "QRX2_Stream.h"

namespace QRX2 {
namespace test {
namespace {

// 3ds Max 2010 (32-bit) and 2011 (64-bit) are in the registry; 3ds Max 2008 is not.
const Host Max2010 = {"3dsMax", 12, false, Scratch + "Max2010\\", nullptr};
const Host Max2011x64 = {"3dsMax", 13, true, Scratch + "Max2011\\", nullptr};
const std::string Plugins2008 = Scratch + "Max2008\\Plugins\\";
const std::string Plugins2010 = Scratch + "Max2010\\Plugins\\";
const std::string Plugins2011 = Scratch + "Max2011\\Plugins\\";
const std::string Elsewhere = Scratch + "Elsewhere\\Plugins\\";
const std::string TargetsFile = Toolbox + "Targets.info";
const std::string Journal = Toolbox + "Upgrade.journal";
const int Max32Page = 1;

std::string successLine(const char* host) {
    return std::string("\nOstrelBox for ") + host +
           " is successfully installed.\nThe plug-in can now be found in the 'Utilities' panel.\n";
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::set<std::string> payloadFiles(const char* folder) { return filesBelow(Payload + folder); }

class PreviousTargetsRunTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        SetEnvironmentVariableA("QRX2_TEST_END_AFTER", nullptr);
        startWithoutProduct();
        seedHosts({Max2010, Max2011x64});
    }

    void TearDown() override {
        SetEnvironmentVariableA("QRX2_TEST_END_AFTER", nullptr);
        leaveWithoutProduct();
        CoreTest::TearDown();
    }

    static int run(const std::string& arguments, const std::string& program = Program) {
        SetupRun setup(program, arguments);
        return setup.waitForExit(120);
    }

    // A copy of the built setup whose payload also holds this entry.
    bool writeSetupWith(const std::string& program, const std::string& name,
                        const std::string& bytes) {
        const std::string packed = Scratch + "packing.dat";
        CreateDirectoryA(Scratch.c_str(), nullptr);
        Archive* archive = make<Archive>(id_Archive);
        bool done = archive && archive->setOpenMode(0) == Success &&
                    archive->open(packed.c_str()) == Success;
        std::vector<std::pair<std::string, std::string>> entries;
        for (const std::string& file : filesBelow(Payload))
            entries.push_back({file, readFile(Payload + file)});
        entries.push_back({name, bytes});
        for (const auto& entry : entries) {
            Stream* stream = done ? archive->addEntry(entry.first.c_str()) : nullptr;
            const int size = static_cast<int>(entry.second.size());
            done = stream && stream->write(entry.second.data(), size) == size &&
                   archive->finishEntry() == Success;
        }
        if (archive) {
            done = archive->close() == Success && done;
            release(archive);
        }
        const std::string payload = readFile(packed);
        DeleteFileA(packed.c_str());
        return done && writeCopyWithPayload(Program, program, payload, sha256Text(payload));
    }

    // Targets 2 (in a folder no registry key names), 4 (in a folder of its own, not the
    // detected one) and 10, as a user installs them with the switches.
    void installThree() {
        ASSERT_EQ(run("/S /TARGETS=2,4,10 /DIR2=" + Plugins2008 + " /DIR4=" + Elsewhere +
                      " /LOG=" + Logs + "first.log"),
                  0)
            << readFile(Logs + "first.log");
        ASSERT_EQ(filesBelow(Plugins2008), payloadFiles("3DSMax9"));
    }
};

TEST_F(PreviousTargetsRunTest, AnUpdateKeepsThePreviousTargetsUntilTheUserLeavesOneOut) {
    installThree();
    // Beside the record, and recorded in it, so that the removal takes it too.
    EXPECT_EQ(readFile(TargetsFile), "OstrelBox2011 targets 1\r\n"
                                     "2\t" + Plugins2008 + "\r\n"
                                     "4\t" + Elsewhere + "\r\n"
                                     "10\t" + Plugins2011 + "\r\n");
    EXPECT_TRUE(has(readFile(Toolbox + "Uninstall.info"), TargetsFile + '\0'));

    // "/S" alone: the detected hosts and the previous targets, each in its previous folder.
    const std::string again = Logs + "again.log";
    ASSERT_EQ(run("/S /LOG=" + again), 0) << readFile(again);
    EXPECT_EQ(filesBelow(Plugins2008), payloadFiles("3DSMax9"));
    EXPECT_EQ(filesBelow(Elsewhere), payloadFiles("3DSMax2010"));
    EXPECT_TRUE(filesBelow(Plugins2010).empty());
    for (const std::string& line :
         {"previous target 2: " + Plugins2008, "target 2 chosen: " + Plugins2008,
          "target 4 chosen: " + Elsewhere,
          std::string("report: OstrelBox for 3ds Max 2008 - 32 bit is successfully installed.")})
        EXPECT_TRUE(has(readFile(again), line)) << line << "\n" << readFile(again);
    EXPECT_FALSE(has(readFile(again), "was removed")) << readFile(again);

    // The dialog offers the update with target 2 ticked in its folder; the user unticks it.
    const std::string dialogLog = Logs + "dialog.log";
    {
        SetupRun setup(Program, "-nocheck /LOG=" + dialogLog);
        HWND dialog = setup.waitForWindow(InstallerCaption);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(SetupRun::textOf(GetDlgItem(dialog, InstallButton)), "Update");
        ASSERT_TRUE(SetupRun::clickTab(dialog, TabControl, Max32Page));
        // The dialog may show before its rows are filled in (the emulated 32-bit Wine is slow):
        // the page is read once the preset folder has arrived, or after ten seconds.
        for (int i = 0; i < 200 && SetupRun::fieldText(GetDlgItem(dialog, rowEdit(1))).empty(); ++i)
            Sleep(50);
        // Rows 0 to 4 are 3ds Max 9 to 2011.
        EXPECT_TRUE(SetupRun::isChecked(dialog, rowCheck(1)));
        EXPECT_EQ(SetupRun::fieldText(GetDlgItem(dialog, rowEdit(1))), Plugins2008);
        EXPECT_TRUE(SetupRun::isChecked(dialog, rowCheck(3)));
        EXPECT_EQ(SetupRun::fieldText(GetDlgItem(dialog, rowEdit(3))), Elsewhere);
        EXPECT_FALSE(SetupRun::isChecked(dialog, rowCheck(0)));
        SendMessageA(GetDlgItem(dialog, rowCheck(1)), BM_CLICK, 0, 0);
        EXPECT_FALSE(SetupRun::isChecked(dialog, rowCheck(1)));
        EXPECT_EQ(setup.installAndReadReport(dialog),
                  successLine("3ds Max 2010 - 32 bit") + successLine("3ds Max 2011 - 64 bit") +
                      "\nOstrelBox for 3ds Max 2008 - 32 bit was removed.\n");
        EXPECT_EQ(setup.waitForExit(), 0);
    }
    EXPECT_TRUE(filesBelow(Plugins2008).empty());
    EXPECT_EQ(filesBelow(Elsewhere), payloadFiles("3DSMax2010"));
    EXPECT_TRUE(has(readFile(dialogLog), "report: OstrelBox for 3ds Max 2008 - 32 bit was removed."))
        << readFile(dialogLog);
    EXPECT_EQ(readFile(TargetsFile), "OstrelBox2011 targets 1\r\n"
                                     "4\t" + Elsewhere + "\r\n"
                                     "10\t" + Plugins2011 + "\r\n");

    // Gone for good: the next update does not bring it back, and "/TARGETS=" means exactly the
    // targets it names.
    ASSERT_EQ(run("/S"), 0);
    EXPECT_TRUE(filesBelow(Plugins2008).empty());
    const std::string pinned = Logs + "pinned.log";
    ASSERT_EQ(run("/S /TARGETS=10 /LOG=" + pinned), 0);
    EXPECT_TRUE(filesBelow(Elsewhere).empty());
    EXPECT_EQ(filesBelow(Plugins2011), payloadFiles("3DSMax2010_x64"));
    EXPECT_TRUE(has(readFile(pinned), "report: OstrelBox for 3ds Max 2010 - 32 bit was removed."))
        << readFile(pinned);
}

// Whatever is wrong with the file, it offers nothing: not the targets of its lines that read
// well either. The run goes on as without one, and writes a sound one.
TEST_F(PreviousTargetsRunTest, ADamagedTargetsFileOffersNoTarget) {
    const std::string planted = Scratch + "Planted\\";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a network folder after a sound line",
         "OstrelBox2011 targets 1\r\n3\t" + planted + "\r\n5\t\\\\fs\\max\\Plugins\\\r\n"},
        {"cut off in its last line",
         "OstrelBox2011 targets 1\r\n2\t" + Plugins2008 + "\r\n3\t" + planted},
        {"too large", "OstrelBox2011 targets 1\r\n3\t" + planted + "\r\n" + std::string(9000, '#')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        installThree();
        writeFile(TargetsFile, c.bytes);
        const std::string log = Logs + "damaged.log";
        EXPECT_EQ(run("/S /LOG=" + log), 0) << readFile(log);
        EXPECT_TRUE(has(readFile(log), "previous targets: " + TargetsFile + " is damaged ("))
            << readFile(log);
        EXPECT_FALSE(has(readFile(log), "previous target ")) << readFile(log);
        EXPECT_TRUE(filesBelow(planted).empty());
        // Only the detected hosts, in their detected folders; target 2 went with the rest of
        // the previous installation.
        EXPECT_TRUE(filesBelow(Plugins2008).empty());
        EXPECT_EQ(filesBelow(Plugins2010), payloadFiles("3DSMax2010"));
        EXPECT_EQ(readFile(TargetsFile), "OstrelBox2011 targets 1\r\n"
                                         "4\t" + Plugins2010 + "\r\n"
                                         "10\t" + Plugins2011 + "\r\n");
        leaveWithoutProduct();
        startWithoutProduct();
        seedHosts({Max2010, Max2011x64});
    }
}

// A target that fails with its previous version put back is still installed: the file keeps it,
// in its folder, and the next update still installs it.
TEST_F(PreviousTargetsRunTest, ATargetThatFailedWithItsPreviousVersionKeptStaysInTheFile) {
    installThree();
    const std::string previous = readFile(TargetsFile);
    ASSERT_TRUE(has(previous, "2\t" + Plugins2008));
    const std::string broken = Logs + "setup\\Install.exe";
    // The 3ds Max 9 build (target 2's) gets an entry that would leave its folder: target 2 fails.
    ASSERT_TRUE(writeSetupWith(broken, "3DSMax9\\..\\outside.dll", "not to be written"));
    const std::string log = Logs + "failed.log";
    EXPECT_EQ(run("/S /LOG=" + log, broken), 1) << readFile(log);
    EXPECT_TRUE(has(readFile(log), "report: The installation of OstrelBox for 3ds Max 2008 - 32 bit "
                                   "failed. Make sure that the program is closed before installing. "
                                   "The previous version was kept."))
        << readFile(log);
    EXPECT_EQ(filesBelow(Plugins2008), payloadFiles("3DSMax9"));
    EXPECT_EQ(readFile(TargetsFile), previous);

    ASSERT_EQ(run("/S"), 0);
    EXPECT_EQ(filesBelow(Plugins2008), payloadFiles("3DSMax9"));
    EXPECT_EQ(readFile(TargetsFile), previous);
}

// A run that ends after writing its own targets file, before it is final, is undone by the next
// one, and the previous file with it: the next update still keeps target 2.
TEST_F(PreviousTargetsRunTest, ARunEndedBeforeItIsFinalGetsThePreviousTargetsFileBack) {
    installThree();
    const std::string previous = readFile(TargetsFile);
    ASSERT_TRUE(has(previous, "2\t" + Plugins2008));

    SetEnvironmentVariableA("QRX2_TEST_END_AFTER", ("written " + TargetsFile).c_str());
    const std::string killed = Logs + "killed.log";
    EXPECT_EQ(run("/S /TARGETS=4 /LOG=" + killed, TestBuild), 99) << readFile(killed);
    SetEnvironmentVariableA("QRX2_TEST_END_AFTER", nullptr);
    ASSERT_TRUE(fileExists(Journal));
    EXPECT_NE(readFile(TargetsFile), previous);

    const std::string next = Logs + "next.log";
    EXPECT_EQ(run("/S /LOG=" + next), 0) << readFile(next);
    EXPECT_TRUE(has(readFile(next), "an earlier run ended before it was complete")) << readFile(next);
    EXPECT_TRUE(has(readFile(next), "previous target 2: " + Plugins2008)) << readFile(next);
    EXPECT_EQ(filesBelow(Plugins2008), payloadFiles("3DSMax9"));
    EXPECT_EQ(readFile(TargetsFile), previous);
    EXPECT_FALSE(fileExists(Journal));
}

} // namespace
} // namespace test
} // namespace QRX2
