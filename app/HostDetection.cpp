// Host detection: the hosts' registry keys in both views become the dialog's ticks and folders.

#include "InstallerApp.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "QRX2_GUI_ToolboxInstall.h"
#include "QRX2_RegistryKey.h"
#include "QRX2_SystemApp.h"
#include "QRX2_SystemConf.h"
#include "SetupSupport.h"

namespace QRX2 {

using namespace setup;

namespace {

// The release's key text for a host family, formatted as the hosts write it.
std::string hostKey(const char* family, int release, const char* localised) {
    // Release 9 of "3dsMax" with "MAX-1:409" gives SOFTWARE\Autodesk\3dsMax\9.0\MAX-1:409.
    // snprintf cuts a longer text at the buffer and still terminates it.
    char key[MAX_PATH];
    if (localised)
        std::snprintf(key, sizeof key, "SOFTWARE\\Autodesk\\%s\\%d.0\\%s", family, release,
                      localised);
    else
        std::snprintf(key, sizeof key, "SOFTWARE\\Autodesk\\%s\\%d.0", family, release);
    return key;
}

// The setup is a 32-bit program; a 64-bit build of it runs only on 64-bit Windows and must see
// the machine as the 32-bit program does there.
bool runningOn64BitWindows() {
    if (sizeof(void*) == 8)
        return true;
    BOOL wow64 = FALSE;
    // If the query fails the answer is false, and detectMax then looks at one view only.
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// An "Installdir" value is the host's folder; its plug-ins live in "Plugins" below it. Hosts
// that wrote the folder without its separator still mean that folder.
void appendPluginFolder(String* folder) {
    // An empty folder would become just "Plugins\", so the callers pass only text with a length.
    // "C:\Max" and "C:\Max\" both end as "C:\Max\Plugins\".
    const char* text = folder->getString();
    size_t length = text ? std::strlen(text) : 0;
    if (length > 0 && text[length - 1] != '\\' && text[length - 1] != '/')
        folder->addString("\\");
    folder->addString("Plugins\\");
}

} // namespace

// Probes each release under its plain key and then its localised one, first in the 32-bit view
// and, on 64-bit Windows, again in the 64-bit view. When both keys of a release name a folder, the
// localised one is offered last and replaces the other in offeredFolder.
void InstallerApp::detectMax(SystemConf* conf, GUI_ToolboxInstall* dialog) {
    RegistryKey* registry = getElementInterface<RegistryKey>(conf, interface_RegistryKey);
    if (!registry)
        return;
    const int passes = runningOn64BitWindows() ? 2 : 1;
    TextElement value;
    if (!value)
        return;
    String* text = value.get();
    for (int pass = 0; pass < passes; ++pass) {
        const bool view64 = pass == 1;
        for (int release = 6; release <= 13; ++release)
            for (const char* localised : {static_cast<const char*>(nullptr), "MAX-1:409"}) {
                const std::string key = hostKey("3dsMax", release, localised);
                registry->setKeyPath(key.c_str());
                const bool opened = registry->openKey(hive_LocalMachine, true, view64) == Success;
                const bool read = opened && registry->readString("Installdir", &text) == Success;
                // Logged before the plug-in folder is appended, so the log shows the registry's
                // own value.
                logProbe(key, view64, opened, read, read ? text->getString() : nullptr);
                if (read && text->getStringLength() > 0) {
                    appendPluginFolder(text);
                    offerMaxTarget(dialog, release, text->getString(), view64);
                    // The same string serves every probe; emptied here, it cannot carry this
                    // folder into the next one.
                    text->setString("");
                }
                // The key was opened through conf's RegistryKey interface, so conf closes it,
                // after every probe and before the next path is set.
                conf->close();
            }
    }
}

// Works like detectMax but in the 32-bit view only. Releases 6 to 8 are probed and logged, yet
// offerVizTarget has no target for them.
void InstallerApp::detectViz(SystemConf* conf, GUI_ToolboxInstall* dialog) {
    RegistryKey* registry = getElementInterface<RegistryKey>(conf, interface_RegistryKey);
    if (!registry)
        return;
    TextElement value;
    if (!value)
        return;
    String* text = value.get();
    for (int release = 6; release <= 11; ++release)
        for (const char* localised : {static_cast<const char*>(nullptr), "VIZ-1:409"}) {
            const std::string key = hostKey("VIZ", release, localised);
            registry->setKeyPath(key.c_str());
            const bool opened = registry->openKey(hive_LocalMachine, true, false) == Success;
            const bool read = opened && registry->readString("Installdir", &text) == Success;
            logProbe(key, false, opened, read, read ? text->getString() : nullptr);
            if (read && text->getStringLength() > 0) {
                appendPluginFolder(text);
                offerVizTarget(dialog, release, text->getString());
                text->setString("");
            }
            conf->close();
        }
}

// Gives target 19 a default folder without ticking it, unlike the detected hosts. Without a
// SystemApp or a joined path the dialog stays as it is.
void InstallerApp::setSdkDefault(SystemConf*, GUI_ToolboxInstall* dialog) {
    SystemApp* app = systemApp();
    TextElement folder;
    if (app && folder.join(app->getOstrelMainPath(pm_Normal), "SDK\\")) {
        dialog->setInstallPath(19, folder.c_str());
        offeredFolder[19] = folder.c_str();
    }
}

void InstallerApp::offerMaxTarget(GUI_ToolboxInstall* dialog, int release, const char* folder,
                                  bool view64) {
    int target = 0;
    // Each view has its own run of five targets: release 9 is target 1 in the 32-bit view and 6 in
    // the 64-bit one, release 13 is 5 and 10.
    if (release >= 9 && release <= 13)
        target = view64 ? release - 3 : release - 8;
    dialog->setInstallPath(target, folder);
    // Holds the same text the dialog was just given; the two are set together wherever a folder is
    // offered.
    offeredFolder[target] = folder;
    dialog->setInstallSelected(target, true);
}

void InstallerApp::offerVizTarget(GUI_ToolboxInstall* dialog, int release, const char* folder) {
    // Releases 9 and 10 share target 11, so with both present the folder of release 10, probed
    // later, is the one kept in offeredFolder. Release 11 has target 13, and any other release is
    // left out.
    int target = release == 9 || release == 10 ? 11 : release == 11 ? 13 : -1;
    if (target < 0)
        return;
    dialog->setInstallPath(target, folder);
    offeredFolder[target] = folder;
    dialog->setInstallSelected(target, true);
}

} // namespace QRX2
