#ifndef QRX2_UNINSTALLERAPP_H
#define QRX2_UNINSTALLERAPP_H

namespace QRX2 {

// The uninstaller's exit codes, in line with the setup's.
enum RemovalExitCode {
    removal_Done = 0,            // everything recorded is gone, with the entry and the record
    removal_Incomplete = 1,      // a file could not be removed (the log names it); the record
                                 // keeps exactly what is left, the entry stays for another try
    removal_NothingRemoved = 2,  // nothing is installed (no record), or the question was
                                 // answered No, or Cancel while files were in use
    removal_CommandLine = 3,     // an unknown switch, or a log that cannot be opened
    removal_NoTempFolder = 5,    // no private temporary folder for the working copy
    removal_FilesInUse = 7,      // with /S: recorded files are in use, or an
                                 // interrupted setup could not be undone yet; nothing removed
};

// The word that starts the working copy's command line. The copy then removes at once (the
// question was asked by the program that started it) and schedules its own deletion.
extern const char* const RemovalCopyMarker;

// The uninstaller's whole run for the command line's arguments (without the program): the
// process's exit code. Started anywhere but as the working copy, it asks (unless "/S"), copies
// itself into its private temporary folder, runs that copy with the same switches, waits for it
// and answers its code: the program in the toolbox folder cannot delete itself while it runs.
// The toolbox folder comes from the registry, as the setup finds it, never from where the
// program runs. Windows only; needs the core and SystemApp.
int runUninstaller(const char* commandLine);

} // namespace QRX2

#endif
