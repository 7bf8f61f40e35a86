// The setup's application object inside this process: host detection against the real registry
// and the real dialog element (not shown), its resources, the unpacking of an update archive and
// the start of an unpacked setup.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "InstallerApp.h"
#include "QRX2_Archive.h"
#include "QRX2_GUI_ToolboxInstall.h"
#include "QRX2_SystemConf.h"
#include "SetupDriver.h"
#include "SystemAppImp.h"
#include "TempDir.h"

namespace QRX2 {
namespace {

using test::Host;

// Drives the setup's application object directly in the test process, with a core and a registered
// SystemAppImp made anew for each test. The detection test seeds hosts, lets the installer read
// them through a SystemConf into a dialog element, and then asks the dialog for the folder and
// tick of each target. The other tests call one installer step at a time on files under a
// temporary folder and check its return code, 0 for success and 1 for failure, along with what it
// left on disk or in memory.
class InstallerAppTest : public test::CoreTest {
protected:
    void SetUp() override {
        // The base class goes first, because the application object is built on the core and
        // registered with it.
        CoreTest::SetUp();
        test::seedProgramFiles();
        app = new SystemAppImp(core, GetModuleHandleA(nullptr), "", SW_SHOWNORMAL);
        app->init();
        core->setSharedPointer(id_SystemApp, static_cast<Element*>(app));
    }

    void TearDown() override {
        // The last case's hosts must not reach the next test. TearDown also runs after a failed
        // ASSERT, so this is done here and not at the end of a test.
        test::seedHosts({});
        CoreTest::TearDown();
    }

    // Only builds the path; the caller creates the folder. A named folder gets a closing
    // backslash, since the installer's calls append file names directly.
    std::string folder(const std::string& name) {
        return name.empty() ? root.path() : root.file(name) + "\\";
    }

    test::TempDir root;
    SystemAppImp* app = nullptr;
    InstallerApp installer;
};

struct Expected {
    int target;
    const char* folder;
};

// Every target's folder and tick after the three detection steps, for a seeded machine.
TEST_F(InstallerAppTest, DetectionPresetsFoldersAndTicks) {
    // The selected list holds just the ticked targets. A target missing from it is expected
    // unticked and without a folder, except 19, which has the SDK folder.
    struct Case {
        const char* name;
        std::vector<Host> hosts;
        std::vector<Expected> selected;
    };
    // In these rows a 32-bit 3dsMax release lands on target release minus 8 (8 on 0, 11 on 3, 12
    // on 4) and a 64-bit one on release minus 3 (9 on 6, 13 on 10). VIZ does not follow this: 10
    // goes to 11 and 11 to 13.
    const Case cases[] = {
        {"2009 32-bit and 2011 64-bit",
         {{"3dsMax", 11, false, "C:\\Max2009\\", nullptr}, {"3dsMax", 13, true, "C:\\Max\\", nullptr}},
         {{3, "C:\\Max2009\\Plugins\\"}, {10, "C:\\Max\\Plugins\\"}}},
        {"a folder recorded without its backslash",
         {{"3dsMax", 12, false, "C:\\Max", nullptr}},
         {{4, "C:\\Max\\Plugins\\"}}},
        {"the localised key wins over the plain one",
         {{"3dsMax", 11, false, "C:\\Plain\\", nullptr},
          {"3dsMax", 11, false, "C:\\Localised\\", "MAX-1:409"}},
         {{3, "C:\\Localised\\Plugins\\"}}},
        {"release 9 is the first release with targets, in both views",
         {{"3dsMax", 9, false, "C:\\Max9\\", nullptr}, {"3dsMax", 9, true, "D:\\Max9x64", nullptr}},
         {{1, "C:\\Max9\\Plugins\\"}, {6, "D:\\Max9x64\\Plugins\\"}}},
        {"release 8 has no target of its own",
         {{"3dsMax", 8, false, "C:\\Max8\\", nullptr}},
         {{0, "C:\\Max8\\Plugins\\"}}},
        {"VIZ 10 is Design 2008, VIZ 11 Design 2009, VIZ 12 is never read",
         {{"VIZ", 10, false, "C:\\Viz10\\", nullptr},
          {"VIZ", 11, false, "C:\\Viz11\\", "VIZ-1:409"},
          {"VIZ", 12, false, "C:\\Viz12\\", nullptr}},
         {{11, "C:\\Viz10\\Plugins\\"}, {13, "C:\\Viz11\\Plugins\\"}}},
        {"empty values are skipped",
         {{"3dsMax", 9, false, "", nullptr}},
         {}},
    };
    const std::string sdk = std::string(app->getOstrelMainPath(pm_Normal)) + "SDK\\";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::seedHosts(c.hosts);
        // A new dialog for each case, so that no folder or tick of the case before it can pass for
        // a detected one.
        Element* element = core->create(id_GUI_ToolboxInstall);
        auto* dialog = getElementInterface<GUI_ToolboxInstall>(element, interface_GUI_ToolboxInstall);
        ASSERT_NE(dialog, nullptr);
        SystemConf* conf = make<SystemConf>(id_SystemConf);
        ASSERT_NE(conf, nullptr);
        installer.detectMax(conf, dialog);
        installer.detectViz(conf, dialog);
        installer.setSdkDefault(conf, dialog);
        // The results now sit in the dialog, so the configuration can go before they are checked.
        release(conf);

        // Going through all 20 targets, not just the expected ones, also catches a host that ticks
        // a target too many.
        for (int target = 0; target < 20; ++target) {
            std::string folder = target == 19 ? sdk : "";
            bool selected = false;
            for (const Expected& e : c.selected)
                if (e.target == target) {
                    folder = e.folder;
                    selected = true;
                }
            const char* path = dialog->getInstallPath(target);
            // A null path counts as an empty one here.
            EXPECT_EQ(path ? std::string(path) : "", folder) << "target " << target;
            EXPECT_EQ(dialog->isInstallSelected(target), selected) << "target " << target;
        }
        core->destroy(element);
    }
}

// Tests both sides of the limit: 16 bytes answer 1, as a missing resource does, and 17 bytes are
// written out whole.
TEST_F(InstallerAppTest, ResourcesOfSixteenBytesOrLessCountAsAbsent) {
    const std::string path = root.file("install.xml");
    EXPECT_EQ(installer.extractResource(path.c_str(), "SIZE16", "INSTALL", 16), 1);
    EXPECT_EQ(installer.extractResource(path.c_str(), "SIZE17", "INSTALL", 16), 0);
    EXPECT_EQ(test::TempDir::slurp(path), "0123456789abcdefg");
    EXPECT_EQ(installer.extractResource(path.c_str(), "MISSING", "INSTALL", 16), 1);
    // The program's own placeholder stands for "no embedded property file".
    EXPECT_EQ(installer.extractResource(path.c_str(), "IDR_INSTALLINFO", "INSTALL", 16), 1);
}

TEST_F(InstallerAppTest, TheEmbeddedPropertiesFallBackToTheFileBesideTheProgram) {
    EXPECT_EQ(installer.loadEmbeddedProperties(), 1);
    EXPECT_EQ(installer.properties, nullptr);
    // Points the local lookup at the temporary folder, which has no install.xml yet, so the first
    // call fails and the same call succeeds once the file is put there.
    app->setApplicationPath(folder("").c_str());
    EXPECT_EQ(installer.loadLocalProperties(), 1);
    root.put("install.xml",
               "<propertyset name=\"install\"><property name=\"caption\" type=\"string\" "
               "value=\"Rollout\"/></propertyset>");
    ASSERT_EQ(installer.loadLocalProperties(), 0);
    const char* caption = nullptr;
    ASSERT_NE(installer.properties->findProperty("caption"), nullptr);
    EXPECT_EQ(installer.properties->findProperty("caption")->getString(&caption), 0);
    EXPECT_STREQ(caption, "Rollout");
    core->destroyAs(installer.properties);
}

TEST_F(InstallerAppTest, AnUpdateArchiveUnpacksIntoItsFolderOnly) {
    const std::string archivePath = root.file("update.dat");
    Archive* archive = make<Archive>(id_Archive);
    ASSERT_EQ(archive->setOpenMode(0), Success);
    ASSERT_EQ(archive->open(archivePath.c_str()), Success);
    const std::vector<std::pair<const char*, const char*>> entries = {
        {"Install.exe", "program"},
        {"ReadMe.txt", "notes"},
        {"sub\\inner.txt", "needs a folder that is not there"},
        {"..\\escaped.txt", "must stay inside"},
    };
    for (const auto& entry : entries) {
        Stream* s = archive->addEntry(entry.first);
        ASSERT_NE(s, nullptr);
        // Written without the terminating zero, so the unpacked files compare equal to the plain
        // text.
        s->write(entry.second, static_cast<int>(std::strlen(entry.second)));
        ASSERT_EQ(archive->finishEntry(), Success);
    }
    ASSERT_EQ(archive->close(), Success);
    release(archive);

    const std::string target = folder("unpacked");
    CreateDirectoryA(target.c_str(), nullptr);
    // Still 0 although two of the four entries are not unpacked: an entry that cannot be placed
    // does not fail the whole archive.
    EXPECT_EQ(installer.unpackUpdate(target.c_str(), archivePath.c_str()), 0);
    EXPECT_EQ(test::TempDir::slurp(target + "Install.exe"), "program");
    EXPECT_EQ(test::TempDir::slurp(target + "ReadMe.txt"), "notes");
    EXPECT_FALSE(test::fileExists(target + "sub\\inner.txt"));
    // From the "unpacked" folder, "..\escaped.txt" would land directly in the root folder, so that
    // is where to look for it.
    EXPECT_FALSE(test::fileExists(root.file("escaped.txt")));
    EXPECT_EQ(installer.unpackUpdate(target.c_str(), root.file("missing.dat").c_str()), 1);
}

TEST_F(InstallerAppTest, TheUnpackedSetupStartsQuotedInItsFolderAndIsWaitedFor) {
    // The blank in the name makes the quotes around the program necessary; without them the
    // command line would split at it.
    const std::string folder = root.file("with blanks") + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileA(test::windowsPathOf(QRX2_MARKER_CHILD).c_str(),
                          (folder + "Install.exe").c_str(), FALSE));
    ASSERT_EQ(installer.launchInstaller(folder.c_str(), "Install.exe", "-nocheck"), 0);
    // Waited for: the marker is there as soon as the call returns.
    EXPECT_EQ(test::TempDir::slurp(folder + "marker.txt"),
              "\"" + folder + "Install.exe\" -nocheck");

    EXPECT_EQ(installer.launchInstaller(folder.c_str(), "Missing.exe", "-nocheck"), 1);
    // 250 characters plus "with blanks\" and the closing backslash already make 263, past MAX_PATH
    // (260), so the call has to answer 1 for an overlong path.
    const std::string deep = folder + std::string(250, 'x') + "\\";
    EXPECT_EQ(installer.launchInstaller(deep.c_str(), "Install.exe", "-nocheck"), 1);
}

} // namespace
} // namespace QRX2
