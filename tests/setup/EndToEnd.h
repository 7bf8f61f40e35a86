#ifndef QRX2_TEST_ENDTOEND_H
#define QRX2_TEST_ENDTOEND_H

// What the end-to-end suites of the setup share: the program under test, the payload it was
// built with, and the folders the runs may write and log to.

#include <windows.h>

#include <string>

#include "SetupDriver.h"

namespace QRX2 {
namespace test {

const std::string Program = windowsPathOf(QRX2_INSTALL_EXE);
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

} // namespace test
} // namespace QRX2

#endif
