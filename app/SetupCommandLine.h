#ifndef QRX2_SETUPCOMMANDLINE_H
#define QRX2_SETUPCOMMANDLINE_H

#include <string>

namespace QRX2 {

// The word a setup that hands its run over to a downloaded one puts on the new setup's command
// line. When the run has a log, the handle of that log follows (SetupLog::handleWord), which the
// new setup inherits and writes on in instead of opening a log of its own.
const char* const HandOverWord = "-handover";

// What the setup's command line asks for. Switches are whole words, matched without regard to
// case: "/S", "/?", "/TARGETS=1,10,19", "/DIR<n>=folder" (quotes allowed around the folder) and
// "/LOG=file". Words that do not start with '/' are left alone ("-nocheck" is looked for
// elsewhere, exactly as it is written), except the hand-over's words, exactly as written.
struct SetupOptions {
    static const int TargetCount = 20;

    bool unattended = false;
    bool usage = false;
    // Set by "/TARGETS=": then exactly the ticked targets are installed.
    bool targetsGiven = false;
    bool targets[TargetCount] = {};
    // A folder given by "/DIR<n>=", ending in a backslash; empty when not given.
    std::string folders[TargetCount];
    std::string logPath;
    // The run was handed over by another setup (HandOverWord), with its log's handle when
    // that is not 0 (SetupLog::handleInWord).
    bool handedOver = false;
    unsigned long long logHandle = 0;
};

// Fills options from the command line (the arguments only, without the program). False for an
// unknown switch, a target number outside 1 to 19, an empty list, folder or log name, a folder
// that is not a fully qualified local folder or has "." or ".." components, or an unclosed
// quote; error then says which word and why (the first such word), and options still holds
// every switch that was understood, so that the fault can be reported as "/S" and "/LOG=" ask.
bool parseSetupCommandLine(const char* commandLine, SetupOptions* options, std::string* error);

// The switches that ask for what options hold ("/S", "/TARGETS=", "/DIR<n>=", "/LOG="), each
// word that names a file or folder in quotes, so that the parser above reads the same options
// back; "/?" and the hand-over's words are not written.
std::string setupSwitchesText(const SetupOptions& options);

// The text "/?" shows: the switches and the exit codes.
const char* setupUsageText();

} // namespace QRX2

#endif
