/*
 * Puts the carried uninstaller into the toolbox folder and keeps its removal entry in the
 * registry. writeUninstaller writes the embedded program through the install run and answers with
 * a RemovalOffer; registerForRemoval takes such an offer and either writes the entry or drops it.
 * Both find the toolbox folder through the SystemApp shared by the Core, and they append file
 * names to it directly, so its path must end in a separator. The estimated size comes from the
 * record file in that folder, so the record has to be on disk before registration.
 */
#include "AppsAndFeatures.h"

#include <windows.h>

#include <string>
#include <vector>

#include "QRX2_Core.h"
#include "QRX2_SystemApp.h"
#include "SetupLog.h"
#include "ToolboxInstallImp.h"
#include "UninstallerImp.h"
#include "qrx2_os.h"
#include "qrx2_os_windows.h"

namespace QRX2 {

// Relative to HKEY_LOCAL_MACHINE. Creation and deletion both add KEY_WOW64_32KEY, so a 64-bit
// build reaches the same entry as a 32-bit one; dropping the flag in one place would leave the
// other working on a different key.
const char* const RemovalEntryKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OstrelBox2011";
const char* const UninstallerFileName = "Uninstall.exe";
// The header declares this extern, which gives the constant external linkage; the free space check
// looks up the same resource by it.
const char* const UninstallerResourceType = "UNINSTALLER";

namespace {

// The check before changing spells this name out for itself, so the two must stay equal.
const char* const RecordFileName = "Uninstall.info";

// Null without a Core; callers test the result before asking it for the toolbox folder.
SystemApp* systemApp(Core* core) {
    return core ? static_cast<SystemApp*>(safeElementCast(
                      static_cast<Element*>(core->getSharedPointer(id_SystemApp)), id_SystemApp))
                : nullptr;
}

// The size of a file on disk; false when there is no such file.
bool fileSize(const std::string& path, unsigned long long* size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    *size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // The high half is widened before the shift, so files of 4 GiB and more keep their size: high
    // 1 and low 0 give 4294967296.
    return true;
}

bool setText(HKEY key, const char* name, const std::string& value) {
    // The size of a REG_SZ value counts the terminating null: "Ostrel" is stored as 7 bytes.
    return os::regSetValue(key, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1)) ==
           ERROR_SUCCESS;
}

bool setNumber(HKEY key, const char* name, DWORD value) {
    return os::regSetValue(key, name, REG_DWORD, &value, sizeof value) == ERROR_SUCCESS;
}

// A fresh entry holding exactly the values below; nothing from an earlier entry survives.
bool writeEntry(const std::string& toolbox, const std::string& program, DWORD sizeInKiB) {
    dropRemovalEntry();
    HKEY key;
    if (os::regCreateKey(HKEY_LOCAL_MACHINE, RemovalEntryKey, KEY_SET_VALUE | KEY_WOW64_32KEY,
                         &key) != ERROR_SUCCESS)
        return false;
    // The toolbox path may contain spaces, so the command lines need the quotes. DisplayIcon takes
    // the bare path.
    const std::string quoted = "\"" + program + "\"";
    // The chain stops at the first value that fails, and written then sends the whole entry away
    // below.
    bool written = setText(key, "DisplayName", "OstrelBox2011") &&
                   setText(key, "DisplayVersion", "1.0.0.7") && setText(key, "Publisher", "Ostrel") &&
                   setText(key, "InstallLocation", toolbox) && setText(key, "DisplayIcon", program) &&
                   setText(key, "UninstallString", quoted) &&
                   setText(key, "QuietUninstallString", quoted + " /S") &&
                   setNumber(key, "EstimatedSize", sizeInKiB) && setNumber(key, "NoModify", 1) &&
                   setNumber(key, "NoRepair", 1);
    // Closed on success and failure alike, and before the key may be deleted.
    os::regCloseKey(key);
    // Half an entry would offer a removal that cannot run.
    if (!written)
        dropRemovalEntry();
    return written;
}

} // namespace

// An entry that is not there counts as dropped, so this can be called whether or not one was ever
// written.
bool dropRemovalEntry() {
    const long status = os::regDeleteKey(HKEY_LOCAL_MACHINE, RemovalEntryKey, KEY_WOW64_32KEY);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

RemovalOffer writeUninstaller(ToolboxInstallImp* run, SetupLog* log) {
    if (!run || !run->recordsAnInstalledFile(UninstallerFileName))
        return ro_Nothing;
    SystemApp* app = systemApp(Core::getCorePointer());
    const char* toolbox = app ? app->getToolboxPath() : nullptr;
    const std::string program = std::string(toolbox ? toolbox : "") + UninstallerFileName;
    // A null module means the running program itself. Each step runs only if the one before
    // succeeded, and a failure anywhere ends as byteCount 0. The locked bytes belong to the loaded
    // module and are not freed.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(UninstallerResource), UninstallerResourceType);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD byteCount = bytes ? SizeofResource(nullptr, found) : 0;
    if (!toolbox || !*toolbox || byteCount == 0 ||
        !run->installToolboxFile(UninstallerFileName, bytes, byteCount)) {
        if (log)
            log->line("FAILED to write " + program +
                      ": the installation cannot be removed from Apps & features");
        return ro_Unwritable;
    }
    if (log)
        log->line("written " + program + " (" + std::to_string(byteCount) + " bytes)");
    return ro_Uninstaller;
}

bool registerForRemoval(RemovalOffer offer, SetupLog* log) {
    auto note = [log](const std::string& text) {
        if (log)
            log->line(text);
    };
    Core* core = Core::getCorePointer();
    SystemApp* app = systemApp(core);
    const char* toolboxText = app ? app->getToolboxPath() : nullptr;
    if (offer == ro_Nothing || !toolboxText || !*toolboxText) {
        note(offer == ro_Nothing ? "nothing installed: no entry in Apps & features"
                                 : "no toolbox folder: nothing can be offered for removal");
        // With nothing to offer, success means that no earlier entry is left behind.
        return dropRemovalEntry();
    }
    if (offer == ro_Unwritable) {
        dropRemovalEntry();
        return false;
    }
    const std::string toolbox = toolboxText;
    const std::string program = toolbox + UninstallerFileName;
    unsigned long long total = 0;
    // core needs no test here: without it there would be no app and no toolbox text. If the record
    // cannot be loaded the total stays 0 and the entry is still written.
    if (UninstallerImp* list =
            static_cast<UninstallerImp*>(core->createAs<Uninstaller>(id_Uninstaller))) {
        if (list->loadFromFile((toolbox + RecordFileName).c_str()) == Success)
            for (const std::string& path : list->recordedFiles()) {
                unsigned long long size = 0;
                if (fileSize(path, &size))
                    total += size;
            }
        core->destroyAs(list);
    }
    // Rounded up to whole KiB: 1 byte gives 1, 1024 give 1, 1025 give 2.
    const DWORD sizeInKiB = static_cast<DWORD>((total + 1023) / 1024);
    if (!writeEntry(toolbox, program, sizeInKiB)) {
        note(std::string("FAILED to register HKLM\\") + RemovalEntryKey + " (32-bit view)");
        return false;
    }
    note(std::string("registered HKLM\\") + RemovalEntryKey + " (32-bit view): EstimatedSize " +
         std::to_string(sizeInKiB) + " KiB");
    return true;
}

} // namespace QRX2
