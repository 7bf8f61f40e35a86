#ifndef QRX2_SYSTEMAPPIMP_H
#define QRX2_SYSTEMAPPIMP_H

#include <cstdint>
#include <string>

#include "ElementImp.h"
#include "QRX2_FileFunc.h"
#include "QRX2_String.h"
#include "QRX2_SystemApp.h"

namespace QRX2 {

// Windows only. Constructed by the start-up code with the process's instance handle, command
// line and show state, then init, then registered as the core's shared id_SystemApp entry. The
// core ends it by calling exit directly; exit releases what it holds but leaves the object
// itself alone, since the core is the last thing to touch it.
class SystemAppImp : public ElementImp<SystemApp, id_SystemApp> {
public:
    SystemAppImp(Core* core, THandle instance, const char* commandLine, int showState);

    TResult init() override;
    TResult exit() override;

    int getOSMajorVersion() override;
    int getOSMinorVersion() override;
    THandle getApplicationHandle() override;
    void setApplicationHandle(THandle handle) override;
    void displayError(const char* message, const char* title = nullptr) override;
    void displayInfo(const char* message, const char* title = nullptr) override;
    TResult cleanUpTempDir() override;
    TResult launchFile(const char* file) override;
    void shareTimeSlice(unsigned int milliseconds) override;
    const char* getCommandLine() override;
    void setCommandLine(const char* commandLine) override;
    const char* getApplicationPath() override;
    void setApplicationPath(const char* path) override;
    const char* getComputerName() override;
    void setComputerName(const char* name) override;
    const char* getOSName() override;
    void setOSName(const char* name) override;
    const char* getOstrelMainPath(PathMode pm = pm_Normal) override;
    void setOstrelMainPath(const char* path, PathMode pm = pm_Normal) override;
    const char* getToolboxPath() override;
    void setToolboxPath(const char* path) override;
    const char* getViewerPath() override;
    void setViewerPath(const char* path) override;
    const char* getTempPath() override;
    void setTempPath(const char* path) override;
    const char* getDesktopPath() override;
    void setDesktopPath(const char* path) override;
    const char* getLocalAppDataPath() override;
    void setLocalAppDataPath(const char* path) override;
    TResult setupZQPaths() override;

    // How many temporary folder names this process has generated; the next name uses one more.
    static uint32_t tempNameCounter;
    // The number in the temporary folder's name "QRX<number>\" for a counter value and a
    // GetTickCount reading (32-bit arithmetic, wrapping). GetTickCount rather than winmm's
    // timeGetTime: the setup imports no DLL that Windows might take from beside it.
    static int32_t tempFolderNumber(uint32_t counter, uint32_t milliseconds);
    // The display name for an OS major version, or null when the version has none.
    static const char* osNameForMajorVersion(int major);
    // The security descriptor the temporary folder is created with, as text (its DACL only);
    // empty when it cannot be built.
    static std::string tempFolderSecurity();

protected:
    ~SystemAppImp() override {}

private:
    bool tryCreateTempFolder();
    // Whether path names the temporary folder this process created and holds open, itself and
    // not through a link.
    bool isOwnTempFolder(const char* path);
    // Reads "ZQ11Main" of "Software\Ostrel" in one view, the user's key before the machine's.
    void readRecordedMainPath(String*& cache, bool use64BitView);
    void writeRecordedMainPath(String* path, bool use64BitView);
    void store(String*& text, const char* value);

    Core* creator;
    THandle applicationHandle;
    FileFunc* fileFunc = nullptr;
    // Where the temporary folder's name is put together.
    char tempNameBuffer[260] = {};
    // The temporary folder, held open from its creation to exit (a HANDLE), and its identity.
    void* tempFolder = nullptr;
    unsigned long tempFolderVolume = 0;
    unsigned long long tempFolderIndex = 0;

    String* commandLineText = nullptr;
    String* mainPath[3] = {nullptr, nullptr, nullptr}; // by PathMode
    String* toolboxPath = nullptr;
    String* viewerPath = nullptr;
    String* applicationPath = nullptr;
    String* tempPath = nullptr;
    String* desktopPath = nullptr;
    String* localAppDataPath = nullptr;
    String* computerName = nullptr;
    String* osName = nullptr;

    // Folders still to be asked of the shell on first use; a setter settles them.
    bool desktopPending = false;
    bool localAppDataPending = false;
    bool viewerPending = false;
    // The viewer folder's parent when the shell has none: the main folder at the last
    // setupZQPaths.
    std::string viewerFallback;

    int osMajorVersion = 0;
    int osMinorVersion = 0;
};

} // namespace QRX2

#endif
