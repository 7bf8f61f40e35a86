#ifndef QRX2_TEST_SETUPDRIVER_H
#define QRX2_TEST_SETUPDRIVER_H

// Drives the real setup program from outside, as a user would: starts it, waits for its windows
// by caption, presses their buttons and reads their texts. Also seeds and clears the registry
// keys and folders that a run reads and writes, so that each test starts from a known machine.

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace QRX2 {
namespace test {

const char* const InstallerCaption = "OstrelBox2011 Installation - (2011-07-20)";
const char* const ReportCaption = "OstrelBox Installation Report";
const char* const ErrorCaption = "Error";
const char* const DamagedText = "The setup files are damaged. Please download the setup again.";

// Where the setup keeps the product once 32-bit Program Files is seeded (seedProgramFiles).
inline const std::string MainFolder = "C:\\Program Files (x86)\\Ostrel\\";
inline const std::string Toolbox = MainFolder + "OstrelBox2011\\";

// Dialog controls of the installer dialog.
const int InstallButton = 106;
const int AgreementBox = 110;
const int TabControl = 1025;
// Row r's check box and folder field on a target page (r from 0).
inline int rowCheck(int row) { return 1029 + 3 * row; }
inline int rowEdit(int row) { return 1030 + 3 * row; }

// The Windows path of a file given by its path on the machine running Wine (drive Z: is /).
std::string windowsPathOf(const std::string& unixPath);

// A 3ds Max or VIZ installation as the hosts record it.
struct Host {
    const char* family;   // "3dsMax" or "VIZ"
    int release;          // 11 = 2009, 13 = 2011
    bool view64;          // recorded in the 64-bit view
    std::string folder;   // the "Installdir" value
    const char* subKey;   // null, or "MAX-1:409"
};

// Removes every host key and then records these.
void seedHosts(const std::vector<Host>& hosts);
// The Program Files folder of 32-bit programs, as real Windows has it and Wine lacks it.
void seedProgramFiles();
// Removes the product's main-folder values in both views and for both hives, and its entry in
// "Apps & features".
void clearProductKeys();
// The product's entry in "Apps & features" (HKLM, 32-bit view).
const char* const RemovalEntryKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OstrelBox2011";
bool removalEntryExists();
// Every value of the entry, as "REG_SZ text" or "REG_DWORD number"; empty without the entry.
std::map<std::string, std::string> removalEntryValues();
// The value of "ZQ11Main" under the key of the hive in the view, or "" when missing.
std::string recordedMainFolder(HKEY hive, bool view64);

void removeTree(const std::string& folder);
// Every file below the folder, by path relative to it ("" when none).
std::set<std::string> filesBelow(const std::string& folder);
// The bytes of every file below the folder.
unsigned long long bytesBelow(const std::string& folder);
bool fileExists(const std::string& path);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// The private folders ("QRX<n>") below the system temporary folder right now.
std::set<std::string> privateTempFolders();

// The bytes of the program's payload resource, as Windows loads them.
std::string payloadResource(const std::string& program);
// A copy of the program with one byte of its packed payload changed, as a broken download
// would leave it; false when the payload could not be found.
bool writeDamagedCopy(const std::string& program, const std::string& copy);

// A copy of the program whose payload resource holds these bytes instead, and whose recorded
// digest is this text (64 hexadecimal characters), or stays as the build recorded it when
// empty; false when the resources could not be replaced.
bool writeCopyWithPayload(const std::string& program, const std::string& copy,
                          const std::string& payload, const std::string& digest);
// The digest a build records for a payload: SHA-256 in 64 lowercase hexadecimal characters.
std::string sha256Text(const std::string& bytes);

// A copy of the program that carries this install property file (XML) in its resources, as a
// build with QRX2_INSTALL_PROPERTIES would; false when the resource could not be replaced.
bool writeCopyWithProperties(const std::string& program, const std::string& copy,
                             const std::string& properties);

// One run of the setup program.
class SetupRun {
public:
    // With inheritHandles the program inherits this process's inheritable handles.
    SetupRun(const std::string& program, const std::string& arguments,
             bool inheritHandles = false);
    ~SetupRun();
    bool started() const { return process != nullptr; }

    // Waits for an owner-less dialog or message box of this caption, up to the bound.
    HWND waitForWindow(const char* caption, int seconds = 60);
    // The text of a message box.
    static std::string boxText(HWND box);
    static void click(HWND dialog, int control);
    // Clicks a tab of the dialog's tab control with the mouse, so that the control itself
    // reports the change; false when the tab's place could not be read.
    static bool clickTab(HWND dialog, int tabs, int index);
    static bool isChecked(HWND dialog, int control);
    static bool isEnabled(HWND dialog, int control);
    static std::string textOf(HWND window);
    // The text a control of another process holds (an edit field's content), asked of the
    // control itself.
    static std::string fieldText(HWND control);

    // Ticks the agreement, presses "Install", and answers the report's text after pressing
    // its OK; empty when no report came.
    std::string installAndReadReport(HWND dialog);
    // Waits for the process to end: its exit code, or -1 when it did not end in time.
    int waitForExit(int seconds = 60);
    // As waitForExit, and tells whether a visible window of the process was seen meanwhile.
    int waitForExitWatchingWindows(bool* windowSeen, int seconds = 60);

private:
    HANDLE process = nullptr;
};

} // namespace test
} // namespace QRX2

#endif
