#ifndef QRX2_INSTALLERAPP_H
#define QRX2_INSTALLERAPP_H

#include "QRX2_Core.h"
#include "QRX2_PropertySet.h"

#include <string>

namespace QRX2 {

class GUI_ToolboxInstall;
class PayloadCheck;
class SetupLog;
struct SetupOptions;
class SystemConf;
class ToolboxInstall;
class InstallRun;

// The setup's exit codes. A run without "/S" answers 0 unless "/LOG=" is given; a command-line
// error answers 3 in every run.
enum SetupExitCode {
    exit_Installed = 0,      // every chosen target installed
    exit_TargetFailed = 1,   // at least one chosen target failed; the others are installed
    exit_NothingChosen = 2,  // no target chosen and none detected, or the dialog was left
    exit_CommandLine = 3,    // an unknown switch, a bad target, a /DIR for a target not chosen
    exit_Damaged = 4,        // the payload check failed
    exit_NoTempFolder = 5,   // no private temporary folder could be made, or the payload could
                             // not be written to it
    exit_NoSpace = 6,        // a volume the run writes to has too little free space
    exit_FilesInUse = 7,     // with /S: files the run replaces or removes are in use;
                             // or an interrupted run could not be undone yet
    exit_NotBegun = 8,       // the run could not keep its journal in the toolbox folder, so it
                             // began nothing (a full disk, or something in the journal's way)
};

// The setup's application object: one run of the setup, on the main thread. Windows only. It
// owns the install property set; every other element it uses lives for one step and is released
// before the step returns.
class InstallerApp {
public:
    // The parsed install property file, or null when none could be read.
    PropertySet* properties = nullptr;
    // True when `properties` came from the program's own resources. Only those may name the
    // update server: an "install.xml" beside the program may have been put there by anyone who
    // can write to the download folder.
    bool propertiesEmbedded = false;

    // The run's log, or null when none was asked for; set for the length of run().
    SetupLog* log = nullptr;

    // The folder the detection offered each target, from the hosts' registry keys, the
    // product's own folder or the previous installation's targets file; empty where it offered
    // none. A folder the user named instead may be reached through a link; these never are.
    std::string offeredFolder[20];
    // The folder each target of the previous installation was installed into, as its targets
    // file in the toolbox folder lists them; empty for the others.
    std::string previousFolder[20];

    // The whole run for the command line's arguments: the process's exit code (SetupExitCode);
    // after a hand-over to a downloaded setup, that setup's exit code as it is.
    int run(const char* commandLine, bool noUpdateCheck);
    // The run once the command line is understood: the exit code as "/S" and "/LOG=" see it.
    int runSetup(const SetupOptions& options, bool noUpdateCheck);

    // Host detection: fills the dialog's folders and ticks from the hosts' registry keys.
    void detectMax(SystemConf* conf, GUI_ToolboxInstall* dialog);
    void detectViz(SystemConf* conf, GUI_ToolboxInstall* dialog);
    void setSdkDefault(SystemConf* conf, GUI_ToolboxInstall* dialog);
    void offerMaxTarget(GUI_ToolboxInstall* dialog, int release, const char* folder, bool view64);
    void offerVizTarget(GUI_ToolboxInstall* dialog, int release, const char* folder);
    // The previous installation's targets (PreviousTargets.h) chosen again with their folders,
    // over what detection offered; a damaged or missing file offers none. A run that did not
    // end is repaired first, once the payload check has passed.
    void presetPreviousTargets(GUI_ToolboxInstall* dialog, PayloadCheck& check);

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
    // until it has ended: 0 when it was started (its exit code then in *exitCode when given),
    // else 1 with the last error set. With inheritHandles it inherits this process's inheritable
    // handles.
    int launchInstaller(const char* folder, const char* exeName, const char* arguments,
                        unsigned long* exitCode = nullptr, bool inheritHandles = false);
    // The check for a newer setup: 0 when the run was handed over to it, else 1. Only a setup
    // whose signature verifies against the built-in key is unpacked and started; it gets the
    // run's switches and its log's handle, and its exit code goes to *newSetupCode.
    int runUpdateStage(const SetupOptions& options, int* newSetupCode);
    // The update server: the property "updateserver" of the embedded property file, else the
    // build's address.
    const char* updateServer();
    // True when the payload archive in the resources is the one the build packed (its SHA-256
    // equals the digest the build recorded beside it).
    bool isPayloadIntact();

private:
    // Set once the run was handed over: its exit code is then the new setup's, as it is.
    bool handedOver = false;

    // The run past the start of the payload check; exit_Damaged once the check has failed.
    int runChecked(const SetupOptions& options, bool noUpdateCheck, PayloadCheck& check);
    void startPayloadCheck(PayloadCheck& check);
    // Waits for the check to finish.
    bool payloadCheckPassed(PayloadCheck& check);
    // Installs the dialog's ticked targets: exit_Installed or exit_TargetFailed. A target whose
    // folder the removal record could not keep fails before anything is written for it; when
    // every ticked target fails so, nothing at all is written. The report box is shown only
    // when showReport is set; its lines always go to the log.
    int install(GUI_ToolboxInstall* dialog, bool showReport);
    // Once the payload is unpacked at archivePath and before anything is changed: whether every
    // volume the run writes to has room for it and no file it replaces or removes is in use
    // (an interactive run asks Retry or Cancel). exit_Installed when the run may go on; else
    // the code it ends with, nothing changed: exit_NoSpace, exit_FilesInUse, or
    // exit_NothingChosen when the user chose Cancel. Targets with unkept[target] set or a
    // refusal note write nothing and are not counted.
    int checkBeforeChanging(GUI_ToolboxInstall* dialog, const char* archivePath, bool showReport,
                            const bool* unkept, const std::string* refusedNotes);
    // Resolves the chosen folders that the user named, and finds those of the detection that
    // lead through a link: notes[target] says why such a target is refused.
    void settleFolders(GUI_ToolboxInstall* dialog, std::string* notes);
    // Whether the dialog has the target ticked. Only targets 1 to 19 can be: 0 collects the host
    // releases without a build of their own, which the dialog never shows and which install
    // nothing.
    static bool isChosen(GUI_ToolboxInstall* dialog, int target);
    static bool anyChosen(GUI_ToolboxInstall* dialog);
    void logLine(const std::string& text);
    // Before the run is final: the targets it leaves installed (those that succeeded, and those
    // that failed with their previous files put back) written to the toolbox folder as one of
    // its files, the way the uninstaller is. False, and logged, when it could not be written.
    bool writePreviousTargets(InstallRun* run, GUI_ToolboxInstall* dialog,
                              const bool* succeeded);
    // The previous installation's targets that the run did not choose and so removed: a report
    // line each, in the engine's report and in the log.
    void reportRemovedTargets(ToolboxInstall* engine, GUI_ToolboxInstall* dialog);
    // What one registry probe of the detection answered, for the log.
    void logProbe(const std::string& key, bool view64, bool opened, bool read, const char* value);
};

// Builds the core, publishes it in this thread's slot and registers SystemApp: the core, or null.
// A non-null coreName sets the core path to that name beside the program.
Core* createCore(void* hInstance, const char* cmdLine, int nCmdShow, char* coreName);

} // namespace QRX2

#endif
