#ifndef QRX2_INSTALLERAPP_H
#define QRX2_INSTALLERAPP_H

#include "QRX2_Core.h"
#include "QRX2_PropertySet.h"

namespace QRX2 {

class GUI_ToolboxInstall;
class SystemConf;

// The setup's application object: one run of the setup, on the main thread. Windows only. It
// owns the install property set; every other element it uses lives for one step and is released
// before the step returns.
class InstallerApp {
public:
    // The parsed install property file, or null when none could be read.
    PropertySet* properties = nullptr;

    // The whole run: 0 after an installation or a hand-over to a downloaded setup, 1 when the
    // dialog could not be made or was left without installing, or the setup is damaged.
    int run(bool noUpdateCheck);

    // Host detection: fills the dialog's folders and ticks from the hosts' registry keys.
    void detectMax(SystemConf* conf, GUI_ToolboxInstall* dialog);
    void detectViz(SystemConf* conf, GUI_ToolboxInstall* dialog);
    void setSdkDefault(SystemConf* conf, GUI_ToolboxInstall* dialog);
    void offerMaxTarget(GUI_ToolboxInstall* dialog, int release, const char* folder, bool view64);
    void offerVizTarget(GUI_ToolboxInstall* dialog, int release, const char* folder);

    // Writes the resource to path: 0 when it was larger than minSize and written whole, else 1.
    // `name` may be a numeric resource id (MAKEINTRESOURCE).
    int extractResource(const char* path, const char* name, const char* type, unsigned minSize);
    // Fill `properties` from the embedded file or the "install.xml" beside the program; 0 when
    // filled, else 1.
    int loadEmbeddedProperties();
    int loadLocalProperties();
    // The parsed set, or null when the file is missing, empty or does not parse.
    PropertySet* readPropertyFile(const char* path);
    // Extracts every entry of the archive into folder; 0 when the archive was opened and walked.
    int unpackUpdate(const char* folder, const char* archivePath);
    // Starts folder + exeName with the arguments, its current folder being `folder`, and waits
    // until it has ended: 0 when it was started, else 1.
    int launchInstaller(const char* folder, const char* exeName, const char* arguments);
    // The check for a newer setup: 0 when the run was handed over to it, else 1. Only a setup
    // whose signature verifies against the built-in key is unpacked and started.
    int runUpdateStage();
    // The update server: the install property "updateserver", else the build's address.
    const char* updateServer();
    // True when the payload archive in the resources is the one the build packed (its SHA-256
    // equals the digest the build recorded beside it).
    bool isPayloadIntact();

private:
    void install(GUI_ToolboxInstall* dialog);
};

// Builds the core, publishes it in this thread's slot and registers SystemApp: the core, or null.
// A non-null coreName sets the core path to that name beside the program.
Core* createCore(void* hInstance, const char* cmdLine, int nCmdShow, char* coreName);

} // namespace QRX2

#endif
