/*
 * Prepares the machine for a run of the setup, drives the running program from outside, and reads
 * back what it left. Registry and file helpers seed and clear keys and folders and turn their
 * contents into plain strings, sets and maps that a test can compare. Resource helpers derive
 * altered copies of a program and leave the program itself as it was. A SetupRun starts one
 * process and keeps its handle until destruction; its methods work the dialogs through window
 * messages and poll with a time limit. Failures mostly come back as an empty value, null, false or
 * -1.
 */
#include "SetupDriver.h"

#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Sha256.h"

namespace QRX2 {
namespace test {

namespace fs = std::filesystem;

namespace {

const char* const OstrelKey = "Software\\Ostrel";

// Naming the view on every open reaches the same half of the registry whether the driver itself is
// built for 32 or 64 bits.
REGSAM viewFlag(bool view64) { return view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

// Removes the named key with all below it and keeps the parent. The view is settled when the
// parent is opened, as RegDeleteTreeA takes no view flag. A missing parent means there is nothing
// to delete.
void deleteSubtree(HKEY hive, const char* parent, const char* name, bool view64) {
    HKEY key;
    if (RegOpenKeyExA(hive, parent, 0, KEY_ALL_ACCESS | viewFlag(view64), &key) == ERROR_SUCCESS) {
        RegDeleteTreeA(key, name);
        RegCloseKey(key);
    }
}

// Creates the missing keys along the path. A key that cannot be opened is passed over without a
// report, so a test notices only by its effect.
void setText(HKEY hive, const std::string& path, const char* name, const std::string& value,
             bool view64) {
    HKEY key;
    if (RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | viewFlag(view64),
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The size of a REG_SZ value includes the terminating null: "C:\A" has 4 characters and is
    // stored as 5 bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

} // namespace

// Wine shows the Unix root as drive Z:, so /opt/setup.exe becomes Z:\opt\setup.exe. The path must
// be absolute, since the drive is simply put before it.
std::string windowsPathOf(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Both views are emptied first, so that exactly the listed hosts exist afterwards; an empty list
// leaves none.
void seedHosts(const std::vector<Host>& hosts) {
    for (bool view64 : {false, true})
        deleteSubtree(HKEY_LOCAL_MACHINE, "SOFTWARE", "Autodesk", view64);
    for (const Host& host : hosts) {
        // A release of 18 gives a key ending in \18.0. A host with a subKey has its folder
        // recorded one level deeper.
        std::string key = std::string("SOFTWARE\\Autodesk\\") + host.family + "\\" +
                          std::to_string(host.release) + ".0";
        if (host.subKey)
            key += std::string("\\") + host.subKey;
        setText(HKEY_LOCAL_MACHINE, key, "Installdir", host.folder, host.view64);
    }
}

void seedProgramFiles() {
    setText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
            "C:\\Program Files (x86)", false);
}

// Goes through both hives in both views, because a run may have written to any of them. The
// removal entry is deleted from the 32-bit view alone, where removalEntryExists and
// removalEntryValues also look.
void clearProductKeys() {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        for (bool view64 : {false, true})
            deleteSubtree(hive, "Software", "Ostrel", view64);
    deleteSubtree(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                  "OstrelBox2011", false);
}

bool removalEntryExists() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RemovalEntryKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Each value is prefixed with its type, so a comparison also notices a value whose type changed
// while its text did not. A missing key and a key without values both give an empty map.
std::map<std::string, std::string> removalEntryValues() {
    std::map<std::string, std::string> values;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RemovalEntryKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return values;
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE data[1024] = {};
        // RegEnumValueA overwrites both sizes with the lengths it found, so they must be set
        // afresh for each value. One byte of the zeroed data buffer is held back, which ends a
        // string stored without its null.
        DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS)
            break;
        if (type == REG_SZ)
            values[name] = std::string("REG_SZ ") + reinterpret_cast<char*>(data);
        else if (type == REG_DWORD)
            values[name] = "REG_DWORD " + std::to_string(*reinterpret_cast<DWORD*>(data));
        else
            values[name] = "type " + std::to_string(type);
    }
    RegCloseKey(key);
    return values;
}

// A missing key and a missing value both give an empty string.
std::string recordedMainFolder(HKEY hive, bool view64) {
    char value[MAX_PATH] = {};
    DWORD size = sizeof value;
    HKEY key;
    if (RegOpenKeyExA(hive, OstrelKey, 0, KEY_READ | viewFlag(view64), &key) != ERROR_SUCCESS)
        return "";
    LONG status = RegQueryValueExA(key, "ZQ11Main", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? value : "";
}

// The error code keeps remove_all from throwing. A folder that does not exist is no error, so this
// can run before the first test as well as after one.
void removeTree(const std::string& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Names are relative to the folder, so folder + name is a full path again when the folder ends in
// a backslash. Folders are not listed, which makes an empty one invisible here; a missing folder
// gives an empty set.
std::set<std::string> filesBelow(const std::string& folder) {
    std::set<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file())
            found.insert(it->path().lexically_relative(folder).string());
    return found;
}

bool fileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder must end in a backslash, because the names are appended to it directly.
unsigned long long bytesBelow(const std::string& folder) {
    unsigned long long total = 0;
    for (const std::string& name : filesBelow(folder))
        total += readFile(folder + name).size();
    return total;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as empty,
// just like one of zero bytes; fileExists tells them apart.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before a caller starts or updates the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Folders come back with a trailing backslash, ready for filesBelow and bytesBelow. Plain files
// that match the pattern are left out.
std::set<std::string> privateTempFolders() {
    char temp[MAX_PATH];
    std::set<std::string> folders;
    if (!GetTempPathA(MAX_PATH, temp))
        return folders;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(temp) + "QRX*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return folders;
    do
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            folders.insert(std::string(temp) + found.cFileName + "\\");
    while (FindNextFileA(search, &found));
    FindClose(search);
    return folders;
}

std::string payloadResource(const std::string& program) {
    // Loaded as data, the program runs no code and need not match the driver's architecture.
    HMODULE module = LoadLibraryExA(program.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return "";
    std::string bytes;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(105), "ARCHIVE");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    // The resource pointer leads into the mapped module, so the bytes are copied before
    // FreeLibrary.
    if (const void* data = loaded ? LockResource(loaded) : nullptr)
        bytes.assign(static_cast<const char*>(data), SizeofResource(module, found));
    FreeLibrary(module);
    return bytes;
}

// Changes one byte in the middle of the payload and keeps every size: with 1000 bytes, the one at
// offset 500. The payload's first 100 bytes serve to find it in the program file, so a payload of
// 100 bytes or fewer is refused.
bool writeDamagedCopy(const std::string& program, const std::string& copy) {
    std::string bytes = readFile(program);
    const std::string resource = payloadResource(program);
    if (resource.size() <= 100)
        return false;
    size_t payload = bytes.find(resource.substr(0, 100));
    if (payload == std::string::npos)
        return false;
    bytes[payload + resource.size() / 2] ^= 0x55;
    writeFile(copy, bytes);
    return true;
}

namespace {

// Returning FALSE stops the enumeration, so the first language found is the one kept.
BOOL CALLBACK keepLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) {
    *reinterpret_cast<WORD*>(found) = language;
    return FALSE;
}

// The language a resource of the program was built with, for UpdateResource to replace it.
bool resourceLanguage(const std::string& program, const char* type, WORD* language,
                      const char* name = MAKEINTRESOURCEA(105)) {
    HMODULE module = LoadLibraryExA(program.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return false;
    *language = 0xFFFF;
    EnumResourceLanguagesA(module, type, name, keepLanguage, reinterpret_cast<LONG_PTR>(language));
    FreeLibrary(module);
    // The callback is not called for a missing resource, so the starting value 0xFFFF is still
    // there and means that none was found.
    return *language != 0xFFFF;
}

} // namespace

// Writes two lower-case digits per byte, the high half first: 0x3A becomes "3a".
std::string sha256Text(const std::string& bytes) {
    unsigned char digest[Sha256::DigestSize];
    Sha256::digestOf(bytes.data(), bytes.size(), digest);
    static const char Hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        text += Hex[byte >> 4];
        text += Hex[byte & 15];
    }
    return text;
}

// An empty digest leaves the program's own digest in the copy beside the new payload. Languages
// are looked up first because a resource is identified by type, name and language: under another
// language the new data would be added next to the old.
bool writeCopyWithPayload(const std::string& program, const std::string& copy,
                          const std::string& payload, const std::string& digest) {
    WORD archiveLanguage = 0, digestLanguage = 0;
    if (!resourceLanguage(program, "ARCHIVE", &archiveLanguage) ||
        !resourceLanguage(program, "SHA256", &digestLanguage))
        return false;
    writeFile(copy, readFile(program));
    HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
    if (!update)
        return false;
    bool ok = UpdateResourceA(update, "ARCHIVE", MAKEINTRESOURCEA(105), archiveLanguage,
                              const_cast<char*>(payload.data()),
                              static_cast<DWORD>(payload.size())) != FALSE;
    if (ok && !digest.empty())
        ok = UpdateResourceA(update, "SHA256", MAKEINTRESOURCEA(105), digestLanguage,
                             const_cast<char*>(digest.data()),
                             static_cast<DWORD>(digest.size())) != FALSE;
    // EndUpdateResourceA is called in either case, as it also releases the handle; TRUE discards
    // the changes. The last operand makes a successful discard still count as failure.
    return EndUpdateResourceA(update, ok ? FALSE : TRUE) && ok;
}

// Works like writeCopyWithPayload, but this resource is identified by a string instead of the
// number 105, so the name is passed to the lookup explicitly.
bool writeCopyWithProperties(const std::string& program, const std::string& copy,
                             const std::string& properties) {
    WORD language = 0;
    if (!resourceLanguage(program, "INSTALL", &language, "IDR_INSTALLINFO"))
        return false;
    writeFile(copy, readFile(program));
    HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
    if (!update)
        return false;
    const bool ok = UpdateResourceA(update, "INSTALL", "IDR_INSTALLINFO", language,
                                    const_cast<char*>(properties.data()),
                                    static_cast<DWORD>(properties.size())) != FALSE;
    return EndUpdateResourceA(update, ok ? FALSE : TRUE) && ok;
}

// The path is quoted because it may contain spaces. When the start fails no handle is stored, and
// the waiting methods and the destructor test for that.
SetupRun::SetupRun(const std::string& program, const std::string& arguments, bool inheritHandles) {
    std::string commandLine = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr,
                       inheritHandles ? TRUE : FALSE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        process = info.hProcess;
    }
}

SetupRun::~SetupRun() {
    if (!process)
        return;
    // A test that failed half-way must not leave its setup running into the next one.
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process, 99);
        // TerminateProcess returns before the process is gone; waiting gives its windows and open
        // files time to disappear.
        WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
}

// Looks 20 times a second, so 5 seconds make 100 attempts. "#32770" is the class of dialogs and
// message boxes. The search covers the whole desktop and goes by caption alone. It ends early once
// the process has exited, since no window can follow.
HWND SetupRun::waitForWindow(const char* caption, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        HWND window = FindWindowA("#32770", caption);
        if (window && IsWindowVisible(window))
            return window;
        if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
            return nullptr;
        Sleep(50);
    }
    return nullptr;
}

// 0xFFFF is the identifier a message box gives its text. Longer text is cut at 4095 characters.
std::string SetupRun::boxText(HWND box) {
    char text[4096] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    return text;
}

// Returns before the press is handled, so a caller has to wait for its effect, as
// installAndReadReport does.
void SetupRun::click(HWND dialog, int control) {
    // Posted, so that a modal box opened by the press cannot block the driver.
    PostMessageA(GetDlgItem(dialog, control), BM_CLICK, 0, 0);
}

// The tab's rectangle is written by the control into memory of its own process.
bool SetupRun::clickTab(HWND dialog, int tabs, int index) {
    HWND control = GetDlgItem(dialog, tabs);
    DWORD owner = 0;
    GetWindowThreadProcessId(control, &owner);
    HANDLE process = owner ? OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ, FALSE, owner)
                           : nullptr;
    if (!process)
        return false;
    // The control writes through the pointer it receives, which must therefore be valid in its
    // process: the rectangle is allocated there and copied back with ReadProcessMemory.
    void* remote = VirtualAllocEx(process, nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
    RECT r = {};
    SIZE_T got = 0;
    const bool read = remote &&
                      SendMessageA(control, TCM_GETITEMRECT, index,
                                   reinterpret_cast<LPARAM>(remote)) &&
                      ReadProcessMemory(process, remote, &r, sizeof r, &got) && got == sizeof r;
    if (remote)
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    if (!read)
        return false;
    // The middle of the tab in the control's own coordinates: left 10, right 70, top 2, bottom 22
    // give (40, 12).
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(control, WM_LBUTTONUP, 0, at);
    // Under the emulated 32-bit Wine a click may not reach the tab: the arrow keys, which the
    // control handles as a user's would, move it the rest of the way.
    for (int step = 0; step < 20; ++step) {
        // The selection is read again before each key, so a click that worked needs none, and
        // going from tab 0 to tab 2 takes two presses of the right arrow.
        const LRESULT now = SendMessageA(control, TCM_GETCURSEL, 0, 0);
        if (now == index)
            return true;
        const WPARAM key = now < index ? VK_RIGHT : VK_LEFT;
        SendMessageA(control, WM_KEYDOWN, key, 0);
        SendMessageA(control, WM_KEYUP, key, 0);
    }
    return SendMessageA(control, TCM_GETCURSEL, 0, 0) == index;
}

bool SetupRun::isChecked(HWND dialog, int control) {
    return SendMessageA(GetDlgItem(dialog, control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool SetupRun::isEnabled(HWND dialog, int control) {
    return IsWindowEnabled(GetDlgItem(dialog, control)) != FALSE;
}

std::string SetupRun::textOf(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// GetWindowTextA does not fetch the text of a control in another process, so the control is sent
// WM_GETTEXT itself.
std::string SetupRun::fieldText(HWND control) {
    char text[1024] = {};
    SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// The agreement is clicked only when unticked, since a click on a ticked box would clear it. The
// Install button then gets up to 5 seconds (100 times 50 ms) to become enabled. An empty result
// means that no report appeared.
std::string SetupRun::installAndReadReport(HWND dialog) {
    if (!isChecked(dialog, AgreementBox)) {
        click(dialog, AgreementBox);
        for (int i = 0; i < 100 && !isEnabled(dialog, InstallButton); ++i)
            Sleep(50);
    }
    click(dialog, InstallButton);
    HWND report = waitForWindow(ReportCaption);
    if (!report)
        return "";
    std::string text = boxText(report);
    // The text is read before this, as the box and its text are gone once OK is handled.
    PostMessageA(report, WM_COMMAND, IDOK, 0);
    return text;
}

// Gives -1 when the process never started or is still running after the limit. With 0 seconds it
// only asks, without waiting.
int SetupRun::waitForExit(int seconds) {
    if (!process || WaitForSingleObject(process, seconds * 1000) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

namespace {

struct WindowSearch {
    DWORD process;
    bool found;
};

// Returning FALSE ends the enumeration at the first match. The flag is not cleared between passes,
// so a window seen once stays recorded after it closes.
BOOL CALLBACK findVisibleWindow(HWND window, LPARAM parameter) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->process && IsWindowVisible(window)) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int SetupRun::waitForExitWatchingWindows(bool* windowSeen, int seconds) {
    *windowSeen = false;
    if (!process)
        return -1;
    WindowSearch search = {GetProcessId(process), false};
    // The wait of 20 ms also paces the loop, 50 passes to a second. Windows are looked for before
    // each wait.
    for (int i = 0; i < seconds * 50; ++i) {
        EnumWindows(findVisibleWindow, reinterpret_cast<LPARAM>(&search));
        if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0)
            break;
    }
    *windowSeen = search.found;
    // The time is already used up, so this fetches the exit code, or -1 if the process is still
    // running.
    return waitForExit(0);
}

} // namespace test
} // namespace QRX2
