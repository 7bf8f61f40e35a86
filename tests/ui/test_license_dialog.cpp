// The licence agreement page: the whole text of the "TXT" 104 resource, line for line and
// read-only, and as many pages as the user opens from the installer dialog.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "DialogDriver.h"
#include "QRX2_GUI_LicenseDisplay.h"
#include "SetupResources.h"
#include "UiFixture.h"

namespace QRX2 {
namespace {

using namespace test;

// A missing resource gives an empty string, which fails the size check in the first test instead
// of crashing there.
std::string licenseResource() {
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_LICENSE_TEXT), "TXT");
    if (!found)
        return "";
    const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    // The length comes from the resource and not from a terminator, so a NUL inside the text is
    // kept and the test below can find it.
    return std::string(data, SizeofResource(nullptr, found));
}

class LicenseTest : public UiTest {};

TEST_F(LicenseTest, ResourceIsAnAnsiTextWithCrLfLines) {
    std::string text = licenseResource();
    EXPECT_GT(text.size(), 7000u);
    EXPECT_LT(text.size(), 10000u);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // Testing i first keeps text[i - 1] in range when the text begins with a line feed.
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
        // Without the cast, a byte of 0x80 or more would be negative where char is signed, and
        // would pass.
        ASSERT_LT(static_cast<unsigned char>(text[i]), 0x80u) << "at " << i;
    }
}

TEST_F(LicenseTest, ShowsEveryLineReadOnlyAndScrolls) {
    std::string text = licenseResource();
    // Starts at one because the text after the last line feed counts as a line even when empty:
    // "a\r\nb\r\n" has 3.
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n';

    Element* element = core->create(id_GUI_LicenseDisplay);
    ASSERT_NE(element, nullptr);
    auto* license = getElementInterface<GUI_LicenseDisplay>(element, interface_GUI_LicenseDisplay);
    ASSERT_NE(license, nullptr);
    EXPECT_EQ(element->getInterface(interface_Win32Window), nullptr);
    EXPECT_EQ(element->getElementID(), id_GUI_LicenseDisplay);

    TResult result = runDriven([&] { return license->displayLicense(); }, [&] {
        HWND page = waitForDialog(LicenseCaption);
        if (!page)
            return dismissAll();
        HWND field = GetDlgItem(page, IDC_LICENSE_TEXT);
        EXPECT_EQ(textOf(field), text);
        // An edit control counts each wrapped piece as a line, so equality also shows that no
        // licence line is wrapped.
        EXPECT_EQ(static_cast<size_t>(SendMessageA(field, EM_GETLINECOUNT, 0, 0)), lines);
        EXPECT_TRUE(GetWindowLongA(field, GWL_STYLE) & ES_READONLY);
        saveScreenshot(page, "license");

        // Typing changes nothing; scrolling moves the view.
        SendMessageA(field, WM_CHAR, 'x', 0);
        EXPECT_EQ(textOf(field), text);
        SendMessageA(field, WM_VSCROLL, SB_PAGEDOWN, 0);
        // The index of the first visible line is zero-based, so anything above 0 means the view
        // has left the top.
        EXPECT_GT(SendMessageA(field, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
        postClick(page, IDCANCEL);
    });
    EXPECT_EQ(result, Success);
    EXPECT_EQ(findDialog(LicenseCaption), nullptr);
    core->destroy(element);
}

// The page has no owner: the installer dialog stays usable, opens a second page, and each page
// closes by itself without touching the installer's state.
TEST_F(LicenseTest, TwoPagesOpenAtOnceFromTheInstaller) {
    startApp();
    GUI_ToolboxInstall* dialog = makeDialog();
    int result = runDriven([&] { return dialog->displayInstallDialog(); }, [&] {
        HWND installer = waitForDialog(InstallerCaption);
        if (!installer)
            return dismissAll();
        // Ticked before any page opens, so the checks at the end can tell whether the pages
        // disturbed it.
        click(installer, IDC_ACCEPT);
        postClick(installer, IDC_VIEW_LICENSE);
        HWND first = waitForDialog(LicenseCaption);
        postClick(installer, IDC_VIEW_LICENSE);
        // Passing the first page makes the wait look for another window with the same caption.
        HWND second = waitForDialog(LicenseCaption, first);
        if (!first || !second)
            return dismissAll();
        EXPECT_NE(first, second);
        EXPECT_EQ(GetWindow(first, GW_OWNER), nullptr);
        // A modal page would have disabled the installer while open.
        EXPECT_TRUE(IsWindowEnabled(installer));

        postClick(first, IDCANCEL);
        // IsWindowVisible is also false for a destroyed window, so the wait ends whether the page
        // is hidden or gone.
        EXPECT_TRUE(waitUntil([&] { return !IsWindowVisible(first); }));
        EXPECT_TRUE(IsWindowVisible(second));
        postClick(second, IDCANCEL);
        EXPECT_TRUE(waitUntil([&] { return findDialog(LicenseCaption) == nullptr; }));

        EXPECT_TRUE(isChecked(installer, IDC_ACCEPT));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(installer, IDC_INSTALL)));
        postClick(installer, IDCANCEL);
    });
    // Cancelling the installer gives 1.
    EXPECT_EQ(result, 1);
}

} // namespace
} // namespace QRX2
