/*
 * Keeps one registry key in step with what is on disk. matchRemovalEntry reads the record, decides
 * whether anything is still installed and then calls writeRemovalEntry or dropRemovalEntry; the
 * writer itself begins with a drop. Both creating and deleting pass KEY_WOW64_32KEY, so 32-bit and
 * 64-bit processes reach the same key. File names are appended directly to toolbox, which must
 * therefore end in a separator.
 */
#include "RemovalEntry.h"

#include <windows.h>

#include <vector>

#include "LinkRefusal.h"
#include "QRX2_Core.h"
#include "UninstallerImp.h"
#include "qrx2_os.h"
#include "qrx2_os_windows.h"

namespace QRX2 {

const char* const RemovalEntryKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OstrelBox2011";
const char* const UninstallerFileName = "Uninstall.exe";

namespace {

const char* const RecordFileName = "Uninstall.info";

bool setText(HKEY key, const char* name, const std::string& value) {
    // The size of a REG_SZ value includes its terminating NUL: "Ostrel" is stored as 7 bytes.
    return os::regSetValue(key, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1)) ==
           ERROR_SUCCESS;
}

bool setNumber(HKEY key, const char* name, DWORD value) {
    return os::regSetValue(key, name, REG_DWORD, &value, sizeof value) == ERROR_SUCCESS;
}

// A folder or a missing path answers false and leaves *size untouched.
bool sizeOf(const std::string& path, unsigned long long* size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool samePathText(const std::string& a, const std::string& b) {
    return os::samePathText(a.c_str(), b.c_str());
}

} // namespace

bool dropRemovalEntry() {
    const long status = os::regDeleteKey(HKEY_LOCAL_MACHINE, RemovalEntryKey, KEY_WOW64_32KEY);
    // On a first installation there is no key to delete, and writeRemovalEntry must still go on.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool writeRemovalEntry(const std::string& toolbox, unsigned long sizeInKiB) {
    if (!dropRemovalEntry())
        return false;
    HKEY key;
    if (os::regCreateKey(HKEY_LOCAL_MACHINE, RemovalEntryKey, KEY_SET_VALUE | KEY_WOW64_32KEY,
                         &key) != ERROR_SUCCESS)
        return false;
    const std::string program = toolbox + UninstallerFileName;
    // The path may contain spaces, as in "C:\Program Files"; the quotes keep it one program name
    // in the command line, with /S as a separate argument.
    const std::string quoted = "\"" + program + "\"";
    bool written = setText(key, "DisplayName", "OstrelBox2011") &&
                   setText(key, "DisplayVersion", "1.0.0.7") && setText(key, "Publisher", "Ostrel") &&
                   setText(key, "InstallLocation", toolbox) && setText(key, "DisplayIcon", program) &&
                   setText(key, "UninstallString", quoted) &&
                   setText(key, "QuietUninstallString", quoted + " /S") &&
                   setNumber(key, "EstimatedSize", static_cast<DWORD>(sizeInKiB)) &&
                   setNumber(key, "NoModify", 1) && setNumber(key, "NoRepair", 1);
    // Closed on success and failure alike, and before the key may be deleted below.
    os::regCloseKey(key);
    // Half an entry would offer a removal that cannot run.
    if (!written)
        dropRemovalEntry();
    return written;
}

unsigned long installedKiB(const std::string* paths, unsigned long count) {
    unsigned long long total = 0;
    for (unsigned long i = 0; i < count; ++i) {
        unsigned long long size = 0;
        if (sizeOf(paths[i], &size))
            total += size;
    }
    // Rounds the sum up once, not each file: 1024 bytes give 1 KiB, 1025 give 2.
    return static_cast<unsigned long>((total + 1023) / 1024);
}

bool matchRemovalEntry(const std::string& toolbox, std::string* line) {
    Core* core = Core::getCorePointer();
    const std::string record = toolbox + RecordFileName;
    const std::string program = toolbox + UninstallerFileName;
    std::vector<std::string> files;
    if (UninstallerImp* list =
            core ? static_cast<UninstallerImp*>(core->createAs<Uninstaller>(id_Uninstaller))
                 : nullptr) {
        // Without a core, or when loading does not answer Success, files stays empty and the entry
        // is removed below.
        if (list->loadFromFile(record.c_str()) == Success)
            files = list->recordedFiles();
        core->destroyAs(list);
    }
    bool installed = false;
    {
        LinkRefusal refusal;
        // The record and the uninstaller do not count: left alone in the folder, they are no
        // installation worth an entry.
        for (const std::string& path : files)
            if (!samePathText(path, record) && !samePathText(path, program) &&
                os::pathExists(path.c_str()))
                installed = true;
        // The entry's commands start this program, so without it the entry goes even when other
        // files remain.
        installed = installed && os::pathExists(program.c_str());
    }
    if (!installed) {
        const bool dropped = dropRemovalEntry();
        if (line)
            *line = dropped ? "nothing installed: no entry in Apps & features"
                            : std::string("FAILED to remove HKLM\\") + RemovalEntryKey;
        return dropped;
    }
    // Every recorded file counts towards the size, the record and the uninstaller too if listed;
    // they were left out of the decision alone.
    const unsigned long size = installedKiB(files.data(), static_cast<unsigned long>(files.size()));
    const bool written = writeRemovalEntry(toolbox, size);
    if (line)
        *line = written ? std::string("registered HKLM\\") + RemovalEntryKey +
                              " (32-bit view): EstimatedSize " + std::to_string(size) + " KiB"
                        : std::string("FAILED to register HKLM\\") + RemovalEntryKey + " (32-bit view)";
    return written;
}

} // namespace QRX2
