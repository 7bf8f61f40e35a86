#include "SystemAppImp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QRX2_FilePath.h"
#include "QRX2_FileSystemIterator.h"
#include "QRX2_Iterator.h"
#include "ShellLibrary.h"
#include "SystemConfImp.h"
#include "qrx2_os.h"
#include "qrx2_os_windows.h"

#include <windows.h>
#include <sddl.h>

namespace QRX2 {

uint32_t SystemAppImp::tempNameCounter = 0;

namespace {

const char* const OstrelKey = "Software\\Ostrel";
const char* const MainPathValue = "ZQ11Main";
const char* const WindowsVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";

// Tries before giving up on a temporary folder, one millisecond apart.
const int TempFolderAttempts = 30;

// Room for a MAX_PATH folder plus the backslash we may add.
const int FolderBufferSize = MAX_PATH + 2;

// The private temporary folder's security: full access for SYSTEM and the Administrators and
// nobody else, protected against what the user's %TEMP% would pass down. The setup runs
// elevated and starts programs from this folder; the user's own unelevated programs must not
// be able to change what lies there.
const char* const TempFolderSecurity = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Program Files as a 32-bit program sees it, asked of the shell when the registry has no answer.
#ifdef _WIN64
const int ProgramFilesFolder = CSIDL_PROGRAM_FILESX86;
#else
const int ProgramFilesFolder = CSIDL_PROGRAM_FILES;
#endif

PSECURITY_DESCRIPTOR makeTempFolderDescriptor() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(TempFolderSecurity, SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

// Opens a folder itself, never what a link or junction in its place points to.
HANDLE openFolder(const char* path, DWORD access, DWORD share) {
    return CreateFileA(path, access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The identity of an open folder; false for anything but a plain folder.
bool folderIdentity(HANDLE folder, unsigned long& volume, unsigned long long& index) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(folder, &info))
        return false;
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    volume = info.dwVolumeSerialNumber;
    index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

void addBackslash(std::string& path) {
    if (path.empty() || path.back() != '\\')
        path += '\\';
}

// A shell folder with its trailing backslash; false when the shell does not know it.
bool shellFolder(int csidl, std::string& path) {
    char buffer[FolderBufferSize] = {};
    const ShellApi* api = shell();
    if (!api || FAILED(api->getFolderPath(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return false;
    path = buffer;
    addBackslash(path);
    return true;
}

bool isMainPathMode(PathMode pm) { return pm == pm_Normal || pm == pm_x32Reg || pm == pm_x64Reg; }

} // namespace

SystemAppImp::SystemAppImp(Core* core, THandle instance, const char* commandLine, int showState)
    : ElementImp(core), creator(core), applicationHandle(instance) {
    if (showState > 0)
        setCommandLine(commandLine);
}

int32_t SystemAppImp::tempFolderNumber(uint32_t counter, uint32_t milliseconds) {
    uint32_t n = counter * 987654321u + ((milliseconds + 418816446u) ^ 0x722A8C43u);
    return static_cast<int32_t>(n);
}

const char* SystemAppImp::osNameForMajorVersion(int major) {
    if (major <= 3)
        return "Before Windows 2000";
    switch (major) {
    case 4: return "Windows 2000";
    case 5: return "Windows XP";
    case 6: return "Windows 7";
    case 7: return nullptr;
    default: return "After Windows 7";
    }
}

void SystemAppImp::store(String*& text, const char* value) {
    QRX2::setString(creator, text, value);
}

TResult SystemAppImp::init() {
    TResult result = Success;

    fileFunc = creator->createAs<FileFunc>(id_FileFunc);
    if (fileFunc)
        fileFunc->addReference();

    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version)) {
        osMajorVersion = static_cast<int>(version.dwMajorVersion);
        osMinorVersion = static_cast<int>(version.dwMinorVersion);
    }

    setupZQPaths();

    char* modulePath = static_cast<char*>(std::malloc(MAX_PATH));
    if (modulePath) {
        DWORD length = GetModuleFileNameA(static_cast<HMODULE>(applicationHandle), modulePath,
                                          MAX_PATH);
        if (length > 0 && length <= MAX_PATH) {
            modulePath[MAX_PATH - 1] = '\0';
            if (char* lastSeparator = std::strrchr(modulePath, '\\')) {
                lastSeparator[1] = '\0';
                store(applicationPath, modulePath);
            }
        }
        std::free(modulePath);
    } else {
        result = Failed;
    }

    bool created = false;
    for (int attempt = 1; attempt <= TempFolderAttempts; ++attempt) {
        created = tryCreateTempFolder();
        if (created)
            break;
        if (attempt < TempFolderAttempts)
            Sleep(1);
    }
    // Giving up is not reported, but the path is forgotten: a folder of the last name that
    // someone else made is not ours to write into or clean up, and callers must not build
    // paths on a folder that is not there.
    if (!created)
        store(tempPath, nullptr);

    // The folders only the shell knows are asked for when first wanted (see the getters):
    // loading the shell is most of what a cold start would otherwise cost before the dialog.
    desktopPending = true;
    if (osMajorVersion >= 6) {
        char buffer[MAX_PATH] = {};
        DWORD length = GetTempPathA(MAX_PATH, buffer);
        if (length > 0 && length < MAX_PATH)
            store(localAppDataPath, buffer);
    } else {
        localAppDataPending = true;
    }

    // The size offered is 15: a name of 15 characters or more does not fit and stays unset.
    char name[MAX_COMPUTERNAME_LENGTH + 2] = {};
    DWORD nameSize = 15;
    if (GetComputerNameA(name, &nameSize))
        store(computerName, name);

    store(osName, osNameForMajorVersion(osMajorVersion));

    return result;
}

bool SystemAppImp::tryCreateTempFolder() {
    DWORD length = GetTempPathA(sizeof tempNameBuffer, tempNameBuffer);
    if (length == 0 || length >= sizeof tempNameBuffer)
        return false;
    store(tempPath, tempNameBuffer);

    ++tempNameCounter;
    int32_t number = tempFolderNumber(tempNameCounter, GetTickCount());
    size_t room = sizeof tempNameBuffer - length;
    int written = std::snprintf(tempNameBuffer + length, room, "QRX%d\\", static_cast<int>(number));
    if (written < 0 || static_cast<size_t>(written) >= room)
        return false;
    store(tempPath, tempNameBuffer);

    if (!fileFunc)
        return false;
    // The setup runs elevated and starts programs from this folder, so it must be one we made:
    // createDirectory is content with a folder that is already there, which would let anyone
    // who planted a folder under a guessed name hand us its content. It only makes sure the
    // system's temporary folder exists; the last level is created here, and an existing one
    // fails the attempt.
    tempNameBuffer[length] = '\0';
    fileFunc->createDirectory(tempNameBuffer);
    const char* ours = getString(tempPath);
    if (!ours)
        return false;
    PSECURITY_DESCRIPTOR descriptor = makeTempFolderDescriptor();
    if (!descriptor)
        return false;
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
    const bool made = os::createPrivateFolder(ours, &security);
    LocalFree(descriptor);
    if (!made)
        return false;

    // Held open until exit without sharing delete access, so that nobody can rename the folder
    // and put another one (or a junction) under its name for the clean-up to empty.
    HANDLE held = openFolder(ours, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (held != INVALID_HANDLE_VALUE &&
        folderIdentity(held, tempFolderVolume, tempFolderIndex)) {
        tempFolder = held;
        return true;
    }
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    os::removeFolder(ours);
    return false;
}

bool SystemAppImp::isOwnTempFolder(const char* path) {
    if (!tempFolder || !path)
        return false;
    HANDLE folder = openFolder(path, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (folder == INVALID_HANDLE_VALUE)
        return false;
    unsigned long volume = 0;
    unsigned long long index = 0;
    bool same = folderIdentity(folder, volume, index) && volume == tempFolderVolume &&
                index == tempFolderIndex;
    CloseHandle(folder);
    return same;
}

std::string SystemAppImp::tempFolderSecurity() {
    std::string text;
    PSECURITY_DESCRIPTOR descriptor = makeTempFolderDescriptor();
    if (!descriptor)
        return text;
    char* converted = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &converted, nullptr)) {
        text = converted;
        LocalFree(converted);
    }
    LocalFree(descriptor);
    return text;
}

TResult SystemAppImp::exit() {
    cleanUpTempDir();
    // Only the folder this process made is removed; the handle that kept it in place has to go
    // first, since it shares no delete access.
    bool own = isOwnTempFolder(getString(tempPath));
    if (tempFolder) {
        CloseHandle(static_cast<HANDLE>(tempFolder));
        tempFolder = nullptr;
    }
    if (own && fileFunc) {
        FilePath* folder = creator->createAs<FilePath>(id_FilePath);
        if (folder) {
            folder->setFullPath(getString(tempPath));
            folder->setFileName(nullptr);
            fileFunc->removeDirectory(folder->getFullPath());
            creator->destroyAs(folder);
        }
    }

    String** owned[] = {&commandLineText, &mainPath[pm_Normal], &mainPath[pm_x32Reg],
                        &mainPath[pm_x64Reg], &toolboxPath, &viewerPath, &applicationPath,
                        &tempPath, &desktopPath, &localAppDataPath, &computerName, &osName};
    for (String** text : owned)
        store(*text, nullptr);
    desktopPending = localAppDataPending = viewerPending = false;
    if (fileFunc)
        creator->destroyAs(fileFunc);
    // The object itself stays: the core calls this once, directly, as it ends.
    return Success;
}

int SystemAppImp::getOSMajorVersion() { return osMajorVersion; }

int SystemAppImp::getOSMinorVersion() { return osMinorVersion; }

THandle SystemAppImp::getApplicationHandle() { return applicationHandle; }

void SystemAppImp::setApplicationHandle(THandle handle) { applicationHandle = handle; }

void SystemAppImp::displayError(const char* message, const char* title) {
    MessageBoxA(nullptr, message, title ? title : "Error", MB_OK | MB_ICONERROR);
}

void SystemAppImp::displayInfo(const char* message, const char* title) {
    MessageBoxA(nullptr, message, title ? title : "Info", MB_OK);
}

TResult SystemAppImp::cleanUpTempDir() {
    const char* folder = getString(tempPath);
    if (!folder || !fileFunc)
        return Success;
    // Whatever stands under the name now, if it is not the folder this process made and holds
    // open (a link, a junction, some other folder), its files are not ours to delete.
    if (!isOwnTempFolder(folder))
        return Success;
    FileSystemIterator* walker = creator->createAs<FileSystemIterator>(id_FileSystemIterator);
    if (!walker)
        return Success;
    walker->setRootPath(folder);
    walker->setMaxDepth(0);
    walker->setReportDirectories(false);
    walker->setReportFiles(true);
    walker->setCollectPaths(true);
    walker->walk(nullptr);

    if (Iterator* files = walker->getResultIterator(nullptr)) {
        for (files->begin(); !files->isEnd(); files->next()) {
            String* name = static_cast<String*>(safeElementCast(files->current(), id_String));
            if (!name || !name->getString())
                continue;
            std::string path = folder;
            path += name->getString();
            fileFunc->deleteFile(path.c_str());
        }
        walker->releaseResultIterator(files);
    }
    creator->destroyAs(walker);
    return Success;
}

TResult SystemAppImp::launchFile(const char* file) {
    if (const ShellApi* api = shell())
        api->execute(nullptr, nullptr, file, nullptr, nullptr, SW_SHOWNORMAL);
    return Success;
}

void SystemAppImp::shareTimeSlice(unsigned int milliseconds) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLEVENTS);
}

const char* SystemAppImp::getCommandLine() { return getString(commandLineText); }

void SystemAppImp::setCommandLine(const char* commandLine) { store(commandLineText, commandLine); }

const char* SystemAppImp::getApplicationPath() { return getString(applicationPath); }

void SystemAppImp::setApplicationPath(const char* path) { store(applicationPath, path); }

const char* SystemAppImp::getComputerName() { return getString(computerName); }

void SystemAppImp::setComputerName(const char* name) { store(computerName, name); }

const char* SystemAppImp::getOSName() { return getString(osName); }

void SystemAppImp::setOSName(const char* name) { store(osName, name); }

void SystemAppImp::readRecordedMainPath(String*& cache, bool use64BitView) {
    SystemConfImp* conf = static_cast<SystemConfImp*>(creator->createAs<SystemConf>(id_SystemConf));
    if (!conf)
        return;
    conf->setKeyPath(OstrelKey);
    for (int hive : {hive_CurrentUser, hive_LocalMachine}) {
        if (conf->openKey(hive, true, use64BitView) == Success)
            conf->readString(MainPathValue, &cache);
        conf->close();
        if (!isStringEmpty(cache))
            break;
    }
    creator->destroyAs(conf);
}

const char* SystemAppImp::getOstrelMainPath(PathMode pm) {
    if (!isMainPathMode(pm))
        return nullptr;
    String*& cache = mainPath[pm];
    if (!cache)
        store(cache, "");
    if (!cache)
        return nullptr;
    if (cache->getStringLength() > 0)
        return cache->getString();

    if (pm == pm_Normal) {
        SystemConfImp* conf =
            static_cast<SystemConfImp*>(creator->createAs<SystemConf>(id_SystemConf));
        if (conf) {
            conf->setKeyPath(WindowsVersionKey);
            if (conf->openKey(hive_LocalMachine, true, false) == Success)
                conf->readString("ProgramFilesDir", &cache);
            conf->close();
            creator->destroyAs(conf);
        }
        // Never a folder at the root of the current drive, where any user may create the
        // toolbox folder and plant a removal record: without an answer from the registry or
        // the shell there is no main path (and so no toolbox folder) at all.
        std::string programFiles;
        if (cache->getStringLength() > 0)
            cache->addString("\\Ostrel\\");
        else if (shellFolder(ProgramFilesFolder, programFiles))
            cache->setString((programFiles + "Ostrel\\").c_str());
    } else {
        readRecordedMainPath(cache, pm == pm_x64Reg);
    }
    return cache->getString();
}

void SystemAppImp::writeRecordedMainPath(String* path, bool use64BitView) {
    SystemConfImp* conf = static_cast<SystemConfImp*>(creator->createAs<SystemConf>(id_SystemConf));
    if (!conf)
        return;
    conf->setKeyPath(OstrelKey);
    for (int hive : {hive_CurrentUser, hive_LocalMachine}) {
        if (conf->openKey(hive, false, use64BitView) != Success) {
            // Created in the view that was asked for (and left open for writing there): made in
            // the default view, the 64-bit view would never receive the value on a clean machine.
            conf->createKey(hive, use64BitView);
        }
        if (conf->isOpen())
            conf->writeString(MainPathValue, path);
        conf->close();
    }
    creator->destroyAs(conf);
}

void SystemAppImp::setOstrelMainPath(const char* path, PathMode pm) {
    if (isMainPathMode(pm)) {
        store(mainPath[pm], path);
        if (pm != pm_Normal)
            writeRecordedMainPath(mainPath[pm], pm == pm_x64Reg);
    }
    setupZQPaths();
}

const char* SystemAppImp::getToolboxPath() { return getString(toolboxPath); }

void SystemAppImp::setToolboxPath(const char* path) { store(toolboxPath, path); }

const char* SystemAppImp::getViewerPath() {
    if (viewerPending) {
        viewerPending = false;
        std::string viewer;
        if (!shellFolder(CSIDL_LOCAL_APPDATA, viewer))
            viewer = viewerFallback;
        store(viewerPath, viewer.empty() ? nullptr : (viewer + "Ostrel2011\\").c_str());
    }
    return getString(viewerPath);
}

void SystemAppImp::setViewerPath(const char* path) {
    viewerPending = false;
    store(viewerPath, path);
}

const char* SystemAppImp::getTempPath() { return getString(tempPath); }

void SystemAppImp::setTempPath(const char* path) { store(tempPath, path); }

const char* SystemAppImp::getDesktopPath() {
    if (desktopPending) {
        desktopPending = false;
        std::string folder;
        if (shellFolder(CSIDL_DESKTOPDIRECTORY, folder))
            store(desktopPath, folder.c_str());
    }
    return getString(desktopPath);
}

void SystemAppImp::setDesktopPath(const char* path) {
    desktopPending = false;
    store(desktopPath, path);
}

const char* SystemAppImp::getLocalAppDataPath() {
    if (localAppDataPending) {
        localAppDataPending = false;
        std::string folder;
        if (shellFolder(CSIDL_LOCAL_APPDATA, folder))
            store(localAppDataPath, (folder + "Ostrel\\").c_str());
    }
    return getString(localAppDataPath);
}

void SystemAppImp::setLocalAppDataPath(const char* path) {
    localAppDataPending = false;
    store(localAppDataPath, path);
}

TResult SystemAppImp::setupZQPaths() {
    // Without a main path these folders would come out relative: they stay unset instead.
    const char* main = getOstrelMainPath(pm_Normal);
    bool haveMain = main && *main;
    store(toolboxPath, haveMain ? (std::string(main) + "OstrelBox2011\\").c_str() : nullptr);

    // The viewer folder is the user's local application data, else the main folder as it is
    // now; the shell is asked when the folder is first wanted.
    viewerFallback = haveMain ? main : "";
    viewerPending = true;
    return Success;
}

} // namespace QRX2
