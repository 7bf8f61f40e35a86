// The installer dialog under Wine, filled and read back the way the driver does it, and worked
// from a second thread the way a user works it: tabs clicked, boxes ticked, folders typed or
// picked in the shell's real folder browser, "Install" or "Cancel" pressed.

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "QRX2_GUI_CloseSignal.h"
#include "SetupResources.h"
#include "TextFit.h"
#include "UiFixture.h"

namespace QRX2 {
namespace {

using namespace test;

// Tab positions as clickTab takes them, left to right. The opening test reads the five labels in
// this same order, so a page added or moved in the dialog shifts these numbers and the expected
// tab list together.
const int OverviewPage = 0, Max32Page = 1, Max64Page = 2, DesignPage = 3, SdkPage = 4;

// A page row is a tick box, a folder field and a browse button whose control IDs step by three
// from row to row, so row 2's tick box is IDC_ROW_CHECK + 6. Rows count from 0 on whichever page
// is showing. The target behind a row depends on the page: row 0 is target 1 on the 32 bit page
// and target 19 on the SDK page.
int rowCheck(int row) { return IDC_ROW_CHECK + 3 * row; }
int rowEdit(int row) { return IDC_ROW_EDIT + 3 * row; }
int rowBrowse(int row) { return IDC_ROW_BROWSE + 3 * row; }

// Keeps a target that has no folder (null) apart from one whose folder is empty, and lets a null
// pointer be compared and printed as a string.
std::string text(const char* s) { return s ? s : "<null>"; }

// One line of the overview list as the user sees it. The comparison lets a whole list be checked
// with one EXPECT_EQ, so a missing, extra or misplaced row fails as well as a wrong one.
struct OverviewRow {
    std::string program;
    std::string folder;
    int image;
    bool operator==(const OverviewRow& o) const {
        return program == o.program && folder == o.folder && image == o.image;
    }
};

// GoogleTest finds this through the type's namespace and prints readable rows when two lists
// differ, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const OverviewRow& row) {
    return out << "{" << row.program << " | " << row.folder << " | " << row.image << "}";
}

// Reads the list back through window messages, in display order. The structures hold plain
// pointers into this thread's stack, which works because the driver thread and the dialog share
// one process.
std::vector<OverviewRow> overviewRows(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_OVERVIEW);
    std::vector<OverviewRow> rows;
    int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char program[300] = {}, folder[300] = {};
        LVITEMA item = {};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = i;
        item.pszText = program;
        item.cchTextMax = sizeof program;
        // One request fetches the first column's text and the icon together; iSubItem stays 0 from
        // the initialisation.
        SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        LVITEMA sub = {};
        sub.iSubItem = 1;
        sub.pszText = folder;
        sub.cchTextMax = sizeof folder;
        // This message takes the row as its parameter and the column from the structure, so no
        // mask or item index has to be filled in.
        SendMessageA(list, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&sub));
        rows.push_back({program, folder, item.iImage});
    }
    return rows;
}

// Joins a tab's label and its icon index into one string, such as "Ostrel SDK #3", so that one
// comparison covers both. A tab without an icon reads "#-1".
std::string tabText(HWND dialog, int index) {
    char buffer[100] = {};
    TCITEMA tab = {};
    tab.mask = TCIF_TEXT | TCIF_IMAGE;
    tab.pszText = buffer;
    tab.cchTextMax = sizeof buffer;
    SendMessageA(GetDlgItem(dialog, IDC_TABS), TCM_GETITEMA, index,
                 reinterpret_cast<LPARAM>(&tab));
    return std::string(buffer) + " #" + std::to_string(tab.iImage);
}

// The child of `parent` in the folder browser's tree whose label matches, after expanding it
// the way a click on its "+" does; null when there is none.
HTREEITEM childLabelled(HWND tree, HTREEITEM parent, const std::function<bool(std::string)>& is) {
    // The browser fills a folder's children in when the folder is expanded, so the request comes
    // before the search; without it an unopened folder could look empty.
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    // A null parent asks for the tree's root item, which is how the walk down begins.
    HTREEITEM child = reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT,
                     reinterpret_cast<LPARAM>(parent)));
    for (; child; child = reinterpret_cast<HTREEITEM>(SendMessageA(
                      tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
        char label[MAX_PATH] = {};
        TVITEMA item = {};
        item.mask = TVIF_TEXT;
        item.hItem = child;
        item.pszText = label;
        item.cchTextMax = sizeof label;
        SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        // Labels are put in lower case before they reach the predicate, so callers have to compare
        // with lower-case text.
        std::string text = label;
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (is(text))
            return child;
    }
    return nullptr;
}

// Opens Desktop, My Computer, the drive and each folder of `folder` in the browser's tree and
// selects the last one, as a user clicks through it.
bool pickInTree(HWND browser, const std::string& folder) {
    // Finds the tree only as a direct child of the browser window. The folder must be an absolute
    // path with a drive letter, since the walk below takes its first three characters as the
    // drive. Each step passes a null item on, so a level that is not found ends in false and not
    // in a wrong selection.
    HWND tree = FindWindowExA(browser, nullptr, "SysTreeView32", nullptr);
    HTREEITEM item = childLabelled(tree, nullptr, [](std::string s) { return s == "desktop"; });
    item = item ? childLabelled(tree, item, [](std::string s) { return s == "my computer"; })
                : nullptr;
    std::string rest = folder;
    // For "C:\Hosts" this becomes "(c:)" after lowering. It matches a label that contains it, such
    // as "Local Disk (C:)", and the second test also accepts a label that begins with plain "c:".
    std::string drive = "(" + rest.substr(0, 2) + ")";
    for (char& c : drive)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    item = item ? childLabelled(tree, item, [&](std::string s) {
        return s.find(drive) != std::string::npos || s.rfind(drive.substr(1, 2), 0) == 0;
    })
                : nullptr;
    // Drops the drive and its backslash: "C:\Hosts\Max2010" leaves "Hosts\Max2010" to be walked.
    rest.erase(0, 3);
    while (item && !rest.empty()) {
        size_t end = rest.find('\\');
        std::string name = rest.substr(0, end);
        // Removes the name just taken along with its backslash. The last name has no backslash
        // after it, so everything is removed and the loop ends.
        rest.erase(0, end == std::string::npos ? rest.size() : end + 1);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        item = childLabelled(tree, item, [&](std::string s) { return s == name; });
    }
    if (!item)
        return false;
    // Moving the caret makes the tree notify the browser of the new selection, which is what "OK"
    // then confirms.
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    return true;
}

// Adds to the fixture the modal showing of the dialog with a driver beside it. A test fills the
// tables through the dialog interface, calls show, and reads the tables again once it has
// returned.
class InstallerTest : public UiTest {
protected:
    // Shows the dialog while `drive` works it; a dialog that never appears fails the test.
    int show(GUI_ToolboxInstall* dialog, const std::function<void(HWND)>& drive,
             const char* caption = InstallerCaption) {
        // The dialog runs on the test's thread and the driver on a second one, which is joined
        // before this returns, so lambdas may capture the test's locals by reference. Each drive
        // has to end the dialog itself, or the modal call does not return. The result is 0 after
        // "Install" and 1 after "Cancel". When no dialog with the caption turns up, whatever is
        // showing is cancelled so that the test can finish.
        return runDriven([&] { return dialog->displayInstallDialog(); }, [&] {
            HWND shown = waitForDialog(caption);
            if (shown)
                drive(shown);
            else
                dismissAll();
        });
    }

    // This file in the toolbox folder makes the dialog open for an update, with the agreement
    // already ticked, so a test that calls this can press "Install" at once. It has to exist
    // before the dialog is shown, and startApp must have pointed the application object at the
    // folder.
    void createRecord() { toolbox.put("Uninstall.info", "record"); }
};

// Works on the tables alone, without showing the dialog or starting the application object.
TEST_F(InstallerTest, TablesStartEmptyAndFoldersGetTheirBackslash) {
    GUI_ToolboxInstall* dialog = makeDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialogElement->getInterface(interface_Win32Window), nullptr);
    EXPECT_EQ(dialogElement->getElementID(), id_GUI_ToolboxInstall);
    // Valid targets are 0 to 19. A folder never set reads as null, which differs from one set to
    // an empty text.
    for (int target = 0; target < 20; ++target) {
        EXPECT_EQ(dialog->getInstallPath(target), nullptr) << target;
        EXPECT_FALSE(dialog->isInstallSelected(target)) << target;
    }

    // A backslash is added when the path has at least two characters and ends in neither kind of
    // slash: "C:" becomes "C:\", while a lone "C" and a path ending in "/" stay as they are. Null
    // is stored as an empty text.
    struct Case {
        const char* path;
        const char* stored;
    } cases[] = {
        {"C:\\Hosts\\Max2010\\plugins", "C:\\Hosts\\Max2010\\plugins\\"},
        {"C:\\Hosts\\Max2010\\plugins\\", "C:\\Hosts\\Max2010\\plugins\\"},
        {"C:/Hosts/Max2010/", "C:/Hosts/Max2010/"},
        {"C", "C"},
        {"C:", "C:\\"},
        {"", ""},
        {nullptr, ""},
    };
    // Every case writes to the same target, so each also shows that a new folder replaces the one
    // before it.
    for (const Case& c : cases) {
        EXPECT_EQ(dialog->setInstallPath(4, c.path), Success) << text(c.path);
        EXPECT_EQ(text(dialog->getInstallPath(4)), text(c.stored)) << text(c.path);
    }

    // Target 19 is the last entry, and it can be chosen without having a folder.
    EXPECT_EQ(dialog->setInstallSelected(19, true), Success);
    EXPECT_TRUE(dialog->isInstallSelected(19));
    EXPECT_EQ(dialog->setInstallSelected(19, false), Success);
    EXPECT_FALSE(dialog->isInstallSelected(19));

    // Targets outside the tables have no entry.
    for (int target : {-1, 20}) {
        // A refused target reports Failed and still reads as unset, so -1 and 20 mark both ends of
        // the range.
        EXPECT_EQ(dialog->setInstallPath(target, "C:\\x"), Failed);
        EXPECT_EQ(dialog->getInstallPath(target), nullptr);
        EXPECT_EQ(dialog->setInstallSelected(target, true), Failed);
        EXPECT_FALSE(dialog->isInstallSelected(target));
    }
}

// The driver hands the dialog the event of a failed check through GUI_CloseSignal.
TEST_F(InstallerTest, OffersItsCloseSignal) {
    ASSERT_NE(makeDialog(), nullptr);
    EXPECT_NE(getElementInterface<GUI_CloseSignal>(dialogElement, interface_GUI_CloseSignal),
              nullptr);
    // An interface the element does not offer is answered with null, so callers can ask first.
    EXPECT_EQ(dialogElement->getInterface(interface_Void), nullptr);
    EXPECT_EQ(dialogElement->getInterface(interface_RegistryKey), nullptr);
}

// The caption, the button and the agreement box as the dialog opens.
TEST_F(InstallerTest, OpensForInstallationOrUpdate) {
    // The case without a record has to come first: the record goes into the toolbox folder that
    // both rounds share, and no step between them removes it.
    struct Case {
        bool record;
        const char* caption;
        const char* title;
        const char* button;
        bool accepted;
    } cases[] = {
        {false, nullptr, InstallerCaption, "Install", false},
        {true, "OstrelBox2011 Setup 1.0.0.7", "OstrelBox2011 Setup 1.0.0.7", "Update", true},
    };
    startApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        if (c.record)
            createRecord();
        GUI_ToolboxInstall* dialog = makeDialog();
        // Setting a caption and then passing null shows that null brings the default caption back
        // instead of leaving the earlier one in place.
        dialog->setCaption("a title taken back");
        dialog->setCaption(c.caption);
        // The expected title is also what the driver searches for, so a wrong caption fails as a
        // dialog that was not found.
        int result = show(dialog, [&](HWND shown) {
            EXPECT_EQ(itemText(shown, IDC_INSTALL), c.button);
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(shown, IDC_INSTALL)) != FALSE, c.accepted);
            EXPECT_EQ(isChecked(shown, IDC_ACCEPT), c.accepted);
            // With this style the dialog gets its own taskbar button.
            EXPECT_EQ(GetWindowLongA(shown, GWL_EXSTYLE) & WS_EX_APPWINDOW, WS_EX_APPWINDOW);

            std::vector<std::string> tabs;
            for (int i = 0; i < 5; ++i)
                tabs.push_back(tabText(shown, i));
            // The overview tab has no icon; the others use images 0 to 3 in tab order.
            EXPECT_EQ(tabs, (std::vector<std::string>{
                                "Installation overview #-1", "3D Studio Max 32 bit #0",
                                "3D Studio Max 64 bit #1", "3D Studio Max Design #2",
                                "Ostrel SDK #3"}));
            EXPECT_TRUE(isShown(shown, IDC_OVERVIEW));
            EXPECT_TRUE(isShown(shown, IDC_OVERVIEW_TEXT));
            EXPECT_FALSE(isShown(shown, IDC_PAGE_HINT));
            EXPECT_FALSE(isShown(shown, IDC_PAGE_PICTURE));
            postClick(shown, IDCANCEL);
        }, c.title);
        EXPECT_EQ(result, 1);
        // makeDialog overwrites dialogElement, and TearDown knows just that one pointer, so the
        // first round's element has to be destroyed before the next is made.
        core->destroy(dialogElement);
    }
}

// There is no record here, so the agreement starts unticked and "Install" starts disabled.
TEST_F(InstallerTest, InstallIsEnabledOnlyWhileTheAgreementIsAccepted) {
    startApp();
    GUI_ToolboxInstall* dialog = makeDialog();
    int result = show(dialog, [&](HWND shown) {
        HWND install = GetDlgItem(shown, IDC_INSTALL);
        EXPECT_FALSE(IsWindowEnabled(install));
        // Each click toggles the box and returns once the dialog has handled it, so the button can
        // be read straight away. The third click leaves the agreement accepted for the "Install"
        // below.
        for (bool accepted : {true, false, true}) {
            click(shown, IDC_ACCEPT);
            EXPECT_EQ(isChecked(shown, IDC_ACCEPT), accepted);
            EXPECT_EQ(IsWindowEnabled(install) != FALSE, accepted);
        }
        postClick(shown, IDC_INSTALL);
    });
    EXPECT_EQ(result, 0);
}

// Rows appear for chosen targets only: the 3ds Max releases, then the Design releases with
// all 32-bit builds first, the developer kit last with its own icon.
TEST_F(InstallerTest, OverviewListsTheChosenTargetsInPageOrder) {
    startApp();
    createRecord();
    GUI_ToolboxInstall* dialog = makeDialog();
    // The targets are set out of order on purpose: the expected rows follow the pages, so the list
    // cannot simply be echoing the order of the calls.
    for (int target : {19, 18, 12, 13, 11, 6, 5, 1}) {
        dialog->setInstallPath(target, ("C:\\Hosts\\T" + std::to_string(target)).c_str());
        dialog->setInstallSelected(target, true);
    }
    // A folder alone makes no row: target 2 has one but is not chosen, and it is absent from the
    // expected list.
    dialog->setInstallPath(2, "C:\\Hosts\\not chosen");
    // The opposite case: target 12 stays chosen while its folder is emptied, and it still gets a
    // row, with an empty path.
    dialog->setInstallSelected(12, true);
    dialog->setInstallPath(12, "");
    int result = show(dialog, [&](HWND shown) {
        HWND list = GetDlgItem(shown, IDC_OVERVIEW);
        char title[40] = {};
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = title;
        column.cchTextMax = sizeof title;
        SendMessageA(list, LVM_GETCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
        // Wider where an entry needs it (test_text_fit.cpp).
        EXPECT_STREQ(title, "Program");
        EXPECT_GE(column.cx, 207);
        SendMessageA(list, LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&column));
        EXPECT_STREQ(title, "Install path");
        EXPECT_GE(column.cx, 480);
        EXPECT_EQ(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_FULLROWSELECT);

        // Design targets alternate between 32 and 64 bit by number, but the list groups them, so
        // 11 and 13 come before 12 and 18. Program names start with a space here, unlike the
        // labels on the pages. Image 3 is the icon the SDK tab uses.
        std::vector<OverviewRow> expected = {
            {" 3D Studio Max 9 - 32 bit", "C:\\Hosts\\T1\\", 0},
            {" 3D Studio Max 2011 - 32 bit", "C:\\Hosts\\T5\\", 0},
            {" 3D Studio Max 9 - 64 bit", "C:\\Hosts\\T6\\", 0},
            {" 3D Studio Max Design 2008 - 32 bit", "C:\\Hosts\\T11\\", 0},
            {" 3D Studio Max Design 2009 - 32 bit", "C:\\Hosts\\T13\\", 0},
            {" 3D Studio Max Design 2008 - 64 bit", "", 0},
            {" 3D Studio Max Design 2011 - 64 bit", "C:\\Hosts\\T18\\", 0},
            {" Ostrel SDK", "C:\\Hosts\\T19\\", 3},
        };
        EXPECT_EQ(overviewRows(shown), expected);
        saveScreenshot(shown, "installer-overview");

        clickTab(shown, IDC_TABS, DesignPage);
        EXPECT_TRUE(isShown(shown, IDC_PAGE_PICTURE));
        saveScreenshot(shown, "installer-design-page");
        postClick(shown, IDCANCEL);
    });
    EXPECT_EQ(result, 1);
}

// What each page shows: its hint, one row per target in order, its picture.
TEST_F(InstallerTest, PagesShowTheirRowsFromTheTables) {
    // Design rows 0 to 3 are targets 11, 13, 15 and 17, and rows 4 to 7 are 12, 14, 16 and 18. So
    // target 14 is expected in row 5 and target 15 in row 2.
    startApp();
    GUI_ToolboxInstall* dialog = makeDialog();
    dialog->setInstallPath(14, "D:\\Design2009x64\\plugins");
    dialog->setInstallSelected(14, true);
    dialog->setInstallPath(15, "D:\\Design2010\\plugins");
    // Targets 15 and 19 get a folder without being chosen: their pages must show the folder beside
    // an unticked box.
    dialog->setInstallPath(19, "C:\\Program Files\\Ostrel\\SDK");
    struct Row {
        const char* label;
        const char* folder;
        bool checked;
    };
    struct PageCase {
        int page;
        const char* hint;
        std::vector<Row> rows;
    } pages[] = {
        {Max64Page,
         "To install OstrelBox2011 for 3D Studio Max 64 bit, make sure that the installation "
         "path points to the 'plugins' folder",
         {{"3D Studio Max 9 - 64 bit", "", false},
          {"3D Studio Max 2008 - 64 bit", "", false},
          {"3D Studio Max 2009 - 64 bit", "", false},
          {"3D Studio Max 2010 - 64 bit", "", false},
          {"3D Studio Max 2011 - 64 bit", "", false}}},
        {DesignPage,
         "To install OstrelBox for 3D Studio Max Design, make sure that the installation path "
         "points to the 'plugins' folder",
         {{"3D Studio Max Design 2008 - 32 bit", "", false},
          {"3D Studio Max Design 2009 - 32 bit", "", false},
          {"3D Studio Max Design 2010 - 32 bit", "D:\\Design2010\\plugins\\", false},
          {"3D Studio Max Design 2011 - 32 bit", "", false},
          {"3D Studio Max Design 2008 - 64 bit", "", false},
          {"3D Studio Max Design 2009 - 64 bit", "D:\\Design2009x64\\plugins\\", true},
          {"3D Studio Max Design 2010 - 64 bit", "", false},
          {"3D Studio Max Design 2011 - 64 bit", "", false}}},
        {SdkPage,
         "To install Ostrel SDK please make sure that the installation path point to where you "
         "want to install the SDK",
         {{"Ostrel SDK", "C:\\Program Files\\Ostrel\\SDK\\", false}}},
    };
    int result = show(dialog, [&](HWND shown) {
        // The pages go from five rows to eight and then to one, so a page has to reveal rows the
        // last one lacked and also hide those left over from it.
        for (const PageCase& p : pages) {
            SCOPED_TRACE(p.page);
            clickTab(shown, IDC_TABS, p.page);
            EXPECT_EQ(itemText(shown, IDC_PAGE_HINT), p.hint);
            EXPECT_TRUE(isShown(shown, IDC_PAGE_HINT));
            EXPECT_TRUE(isShown(shown, IDC_PAGE_PICTURE));
            // The picture control answers with its bitmap's handle; zero would mean that it is
            // visible but has nothing to show.
            EXPECT_NE(SendMessageA(GetDlgItem(shown, IDC_PAGE_PICTURE), STM_GETIMAGE,
                                   IMAGE_BITMAP, 0),
                      0);
            EXPECT_FALSE(isShown(shown, IDC_OVERVIEW));
            EXPECT_FALSE(isShown(shown, IDC_OVERVIEW_TEXT));
            // Eight is the largest number of rows in these cases, the Design page's, so unused
            // rows are checked as well as used ones.
            for (int row = 0; row < 8; ++row) {
                bool used = row < static_cast<int>(p.rows.size());
                EXPECT_EQ(isShown(shown, rowCheck(row)), used) << row;
                EXPECT_EQ(isShown(shown, rowEdit(row)), used) << row;
                EXPECT_EQ(isShown(shown, rowBrowse(row)), used) << row;
                if (!used)
                    continue;
                EXPECT_EQ(itemText(shown, rowCheck(row)), p.rows[row].label);
                EXPECT_EQ(itemText(shown, rowEdit(row)), p.rows[row].folder);
                EXPECT_EQ(isChecked(shown, rowCheck(row)), p.rows[row].checked) << row;
            }
        }
        postClick(shown, IDCANCEL);
    });
    EXPECT_EQ(result, 1);
}

// Typing chooses the row's target; the folder and the choice are handed back although the page
// was never left, a folder longer than the field's 259 characters cut there.
TEST_F(InstallerTest, ChangesOnThePageAreHandedBackOnInstall) {
    startApp();
    GUI_ToolboxInstall* dialog = makeDialog();
    dialog->setInstallPath(1, "C:\\Max9\\plugins");
    dialog->setInstallSelected(1, true);
    // 3 + 296 = 299 characters, 40 more than the field holds.
    std::string longFolder = "C:\\" + std::string(296, 'L');
    int result = show(dialog, [&](HWND shown) {
        clickTab(shown, IDC_TABS, Max32Page);
        // Row 1 of this page is target 2; target 1, set above, sits in row 0.
        EXPECT_FALSE(isChecked(shown, rowCheck(1)));
        type(shown, rowEdit(1), "C:\\Max2008\\plugins");
        EXPECT_TRUE(isChecked(shown, rowCheck(1)));
        type(shown, rowEdit(2), "C:\\Max2009\\plugins");
        // Emptying the field again does not take the tick back, so target 3 returns chosen with an
        // empty folder, not a null one.
        type(shown, rowEdit(2), "");
        EXPECT_TRUE(isChecked(shown, rowCheck(2)));
        type(shown, rowEdit(4), longFolder);
        // Target 1 was ticked from the table, so this click unticks it; its folder is still handed
        // back.
        click(shown, rowCheck(0));
        EXPECT_FALSE(isChecked(shown, rowCheck(0)));
        // Without a record the agreement has to be ticked before "Install" is enabled.
        click(shown, IDC_ACCEPT);
        postClick(shown, IDC_INSTALL);
    });
    EXPECT_EQ(result, 0);

    // Target 6 belongs to a page that was not opened and had no folder, so it must still read as
    // null afterwards, not as an empty text.
    struct Expected {
        int target;
        const char* folder;
        bool selected;
    } expected[] = {
        {1, "C:\\Max9\\plugins\\", false},
        {2, "C:\\Max2008\\plugins\\", true},
        {3, "", true},
        {6, "<null>", false},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(text(dialog->getInstallPath(e.target)), e.folder) << e.target;
        EXPECT_EQ(dialog->isInstallSelected(e.target), e.selected) << e.target;
    }
    // The field keeps 259 characters and the table adds the closing backslash, which makes 260.
    EXPECT_EQ(text(dialog->getInstallPath(5)), longFolder.substr(0, 259) + "\\");
    EXPECT_TRUE(dialog->isInstallSelected(5));
}

// Pages left before "Cancel" are not handed back either.
TEST_F(InstallerTest, CancelHandsNothingBack) {
    startApp();
    createRecord();
    GUI_ToolboxInstall* dialog = makeDialog();
    dialog->setInstallPath(3, "C:\\Max2009\\plugins");
    dialog->setInstallSelected(3, true);
    // Edits are made on two pages: the first is left by a tab click, the second is still showing
    // when "Cancel" comes. Neither may reach the tables.
    int result = show(dialog, [&](HWND shown) {
        clickTab(shown, IDC_TABS, Max32Page);
        click(shown, rowCheck(2));
        type(shown, rowEdit(3), "C:\\Max2010\\plugins");
        clickTab(shown, IDC_TABS, SdkPage);
        type(shown, rowEdit(0), "C:\\SDK");
        postClick(shown, IDCANCEL);
    });
    EXPECT_EQ(result, 1);
    // Target 3 was unticked in row 2 and must come back as it was set.
    EXPECT_EQ(text(dialog->getInstallPath(3)), "C:\\Max2009\\plugins\\");
    EXPECT_TRUE(dialog->isInstallSelected(3));
    // Targets 4 and 19 were typed into but had no entry before, so null is expected, not an empty
    // text.
    for (int target : {4, 19}) {
        EXPECT_EQ(dialog->getInstallPath(target), nullptr) << target;
        EXPECT_FALSE(dialog->isInstallSelected(target)) << target;
    }
}

TEST_F(InstallerTest, UntickingADetectedHostRemovesItFromTheOverview) {
    startApp();
    createRecord();
    GUI_ToolboxInstall* dialog = makeDialog();
    for (int target : {3, 4}) {
        dialog->setInstallPath(target, ("C:\\Max" + std::to_string(target)).c_str());
        dialog->setInstallSelected(target, true);
    }
    int result = show(dialog, [&](HWND shown) {
        EXPECT_EQ(overviewRows(shown).size(), 2u);
        clickTab(shown, IDC_TABS, Max32Page);
        click(shown, rowCheck(2));
        // Going back to the overview rebuilds the list from what was changed on the page, before
        // "Install" has handed anything back.
        clickTab(shown, IDC_TABS, OverviewPage);
        EXPECT_EQ(overviewRows(shown),
                  (std::vector<OverviewRow>{{" 3D Studio Max 2010 - 32 bit", "C:\\Max4\\", 0}}));
        for (int row = 0; row < 8; ++row)
            EXPECT_FALSE(isShown(shown, rowCheck(row))) << row;
        postClick(shown, IDC_INSTALL);
    });
    EXPECT_EQ(result, 0);
    // Unticking row 2 reaches target 3 alone; its neighbour 4 keeps its choice.
    EXPECT_FALSE(dialog->isInstallSelected(3));
    EXPECT_TRUE(dialog->isInstallSelected(4));
}

// The shell's own folder browser, found, pointed at a folder and confirmed.
TEST_F(InstallerTest, BrowseHandsBackThePickedFolderWithItsBackslash) {
    startApp();
    createRecord();
    std::string picked = toolbox.file("Hosts\\Max2010\\plugins");
    // The folder has to exist on disk, because the browser's tree lists real folders and
    // pickInTree walks down to this one.
    std::filesystem::create_directories(picked);
    GUI_ToolboxInstall* dialog = makeDialog();
    int result = show(dialog, [&](HWND shown) {
        clickTab(shown, IDC_TABS, Max32Page);
        postClick(shown, rowBrowse(3));
        HWND browser = nullptr;
        // The browser is looked for by any caption, leaving out the installer dialog itself; its
        // identity is checked below through its owner and its title text.
        EXPECT_TRUE(waitUntil([&] { return (browser = findDialog(nullptr, shown)) != nullptr; }));
        if (!browser)
            return dismissAll();
        EXPECT_EQ(GetWindow(browser, GW_OWNER), shown);
        bool titled = false;
        // The title handed to the browser appears in one of its child controls, not in its caption
        // bar.
        for (HWND child = GetWindow(browser, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT))
            titled = titled || textOf(child) == "Locate folder";
        EXPECT_TRUE(titled);
        EXPECT_TRUE(pickInTree(browser, picked));
        postClick(browser, IDOK);
        EXPECT_TRUE(waitUntil([&] { return !IsWindow(browser); }));
        // The field is filled on the dialog's own thread after the browser has closed, so it is
        // polled instead of read once. It shows the folder without a closing backslash, which is
        // added when the folder is handed back.
        EXPECT_TRUE(waitUntil([&] { return itemText(shown, rowEdit(3)) == picked; }))
            << itemText(shown, rowEdit(3));
        // Picking a folder chooses the row's target just as typing one does.
        EXPECT_TRUE(isChecked(shown, rowCheck(3)));
        saveScreenshot(shown, "installer-max32-page");
        postClick(shown, IDC_INSTALL);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text(dialog->getInstallPath(4)), picked + "\\");
    EXPECT_TRUE(dialog->isInstallSelected(4));
}

// Files in a network folder, or in one named with "." or "..", could never be removed again:
// "Install" names such a folder in a message (shown whole), shows it on its page and keeps the
// dialog up until the folder is a local one.
TEST_F(InstallerTest, InstallRefusesAFolderThatCouldNotBeRemovedAgain) {
    startApp();
    createRecord();
    GUI_ToolboxInstall* dialog = makeDialog();
    // As detection leaves a host whose folder is on a server.
    dialog->setInstallPath(10, "\\\\fs\\max\\Plugins");
    // Target 10 is row 4 of the 64 bit page, the row used throughout this test.
    dialog->setInstallSelected(10, true);
    // A target ticked without any folder is left to the installation, which fails it.
    dialog->setInstallSelected(12, true);
    int result = show(dialog, [&](HWND shown) {
        // The folder already in the field, then what is typed over it; a local one is taken.
        for (const char* typed : {"", "C:\\Max2011\\..\\Other", "Plugins"}) {
            SCOPED_TRACE(typed);
            // The first round leaves the server folder in place while the overview is still
            // showing. Later rounds type into row 4 because the refusal has brought its page
            // forward.
            if (*typed)
                type(shown, rowEdit(4), typed);
            // The click is posted because the message box is modal: a sent one would not return
            // until the box had closed, and nobody would be left to close it.
            postClick(shown, IDC_INSTALL);
            HWND box = waitForDialog("Error", shown);
            if (!box)
                return dismissAll();
            char text[1024] = {};
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            // The message shows the folder on a line of its own and with its closing backslash, so
            // "Plugins" is looked for as "Plugins\".
            const std::string folder =
                *typed ? std::string(typed) + "\\" : "\\\\fs\\max\\Plugins\\";
            EXPECT_NE(std::string(text).find("\n" + folder + "\n"), std::string::npos) << text;
            EXPECT_NE(std::string(text).find("3D Studio Max 2011 - 64 bit"), std::string::npos);
            EXPECT_NE(std::string(text).find("local folder"), std::string::npos) << text;
            EXPECT_EQ(GetWindow(box, GW_OWNER), shown);
            const std::vector<std::string> cut = textsThatDoNotFit(box);
            // The first fault is read only when the check fails, so front() is not reached on an
            // empty list.
            EXPECT_TRUE(cut.empty()) << cut.front();
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            EXPECT_TRUE(waitUntil([&] { return !IsWindow(box); }));
            EXPECT_TRUE(IsWindowVisible(shown));
            // No tab is clicked in this test, so a visible row 4 with this label shows that the
            // refusal itself switched to the offending target's page.
            EXPECT_TRUE(isShown(shown, rowEdit(4)));
            EXPECT_EQ(itemText(shown, rowCheck(4)), "3D Studio Max 2011 - 64 bit");
        }
        type(shown, rowEdit(4), "C:\\Max2011\\Plugins");
        postClick(shown, IDC_INSTALL);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text(dialog->getInstallPath(10)), "C:\\Max2011\\Plugins\\");
    EXPECT_TRUE(dialog->isInstallSelected(10));
    // Target 12, ticked without a folder, neither blocks "Install" nor loses its choice.
    EXPECT_TRUE(dialog->isInstallSelected(12));
}

// Without the application object nothing is set up, but the buttons and the box still work.
TEST_F(InstallerTest, WithoutTheApplicationObjectTheTemplateShowsAsItIs) {
    // startApp is not called here. The dialog is still found under the default caption although
    // another was set, so setCaption has no effect in this state.
    GUI_ToolboxInstall* dialog = makeDialog();
    dialog->setCaption("not used");
    dialog->setInstallPath(1, "C:\\Max9");
    dialog->setInstallSelected(1, true);
    int result = show(dialog, [&](HWND shown) {
        EXPECT_EQ(itemText(shown, IDC_INSTALL), "Install");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(shown, IDC_INSTALL)));
        EXPECT_FALSE(isChecked(shown, IDC_ACCEPT));
        // No tabs exist and the overview stays hidden, so the drive is limited to the agreement
        // box and the two buttons.
        EXPECT_EQ(SendMessageA(GetDlgItem(shown, IDC_TABS), TCM_GETITEMCOUNT, 0, 0), 0);
        EXPECT_FALSE(isShown(shown, IDC_OVERVIEW));
        EXPECT_FALSE(isShown(shown, IDC_PAGE_PICTURE));
        click(shown, IDC_ACCEPT);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(shown, IDC_INSTALL)));
        postClick(shown, IDC_INSTALL);
    });
    EXPECT_EQ(result, 0);
    // With no pages to read from, "Install" leaves the tables as they were filled.
    EXPECT_EQ(text(dialog->getInstallPath(1)), "C:\\Max9\\");
    EXPECT_TRUE(dialog->isInstallSelected(1));
}

} // namespace
} // namespace QRX2
