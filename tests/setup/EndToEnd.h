#ifndef QRX2_TEST_ENDTOEND_H
#define QRX2_TEST_ENDTOEND_H

// What the end-to-end suites of the setup share: the program under test, the payload it was
// built with, and the folders the runs may write and log to.
//
// Program is the setup as it ships, which reads no test variable. TestBuild is the same setup
// built with the test seams (app/TestSeams.h, os/qrx2_fault_plan.h), carrying the uninstaller of
// the same build: only a run that needs one of the variables runs it.

#include <windows.h>

#include <map>
#include <string>

#include "SetupDriver.h"

namespace QRX2 {
namespace test {

const std::string Program = windowsPathOf(QRX2_INSTALL_EXE);
const std::string TestBuild = windowsPathOf(QRX2_TEST_INSTALL_EXE);
const std::string Payload = windowsPathOf(QRX2_PAYLOAD_DIR) + "\\";
const std::string Scratch = "C:\\e2e\\";
const std::string Logs = "C:\\e2e-logs\\";

// A machine without the product, with 32-bit Program Files seeded and an empty log folder.
inline void startWithoutProduct() {
    seedProgramFiles();
    clearProductKeys();
    removeTree(MainFolder);
    removeTree(Scratch);
    removeTree(Logs);
    CreateDirectoryA(Logs.c_str(), nullptr);
}

// Undoes a run: no hosts, no product keys, none of the folders the runs write.
inline void leaveWithoutProduct() {
    seedHosts({});
    clearProductKeys();
    removeTree(MainFolder);
    removeTree(Scratch);
    removeTree(Logs);
}


// Everything a run could change: every file below the hosts' folders and the product's main
// folder with its bytes, and the values of the entry in "Apps & features".
struct Machine {
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> entry;
    bool operator==(const Machine& other) const {
        return files == other.files && entry == other.entry;
    }
    bool operator!=(const Machine& other) const { return !(*this == other); }
};

inline Machine machineNow() {
    Machine machine;
    for (const std::string& folder : {Scratch, MainFolder})
        for (const std::string& name : filesBelow(folder))
            machine.files[folder + name] = readFile(folder + name);
    machine.entry = removalEntryValues();
    return machine;
}

// What differs between two states, a line each, for a failure message; empty when nothing does.
inline std::string differences(const Machine& was, const Machine& is) {
    std::string text;
    for (const auto& file : was.files)
        if (!is.files.count(file.first))
            text += "gone: " + file.first + "\n";
        else if (is.files.at(file.first) != file.second)
            text += "changed: " + file.first + "\n";
    for (const auto& file : is.files)
        if (!was.files.count(file.first))
            text += "new: " + file.first + "\n";
    if (was.entry != is.entry)
        text += "the entry in Apps & features\n";
    return text;
}

} // namespace test
} // namespace QRX2

#endif
