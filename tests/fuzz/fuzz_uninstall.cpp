// Loads arbitrary bytes as the removal record, as the installer does at start-up, records on top
// and saves it; whatever loaded must survive a second save and load unchanged. Never uninstalls:
// that would delete whatever paths the input names.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzCore.h"
#include "QRX2_Uninstaller.h"

using namespace QRX2;

namespace {

std::string slurp(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.append(chunk, n);
        std::fclose(f);
    }
    return bytes;
}

Uninstaller* loaded(Core* c, const std::string& path) {
    Uninstaller* record = c->createAs<Uninstaller>(id_Uninstaller);
    if (!record)
        return nullptr;
    record->addReference();
    if (record->loadFromFile(path.c_str()) != Success)
        c->destroyAs(record);
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::inputFile(data, size);
    if (path.empty())
        return 0;

    Core* c = fuzz::core();
    Uninstaller* first = loaded(c, path);
    if (!first)
        return 0;
    // Recording on top of loaded entries compares with all of them, the damaged ones included.
    first->addFile("C:\\Toolbox\\Uninstall.info");
    first->addFolder("c:\\toolbox\\x.dll");
    bool saved = first->saveToFile(path.c_str()) == Success;
    c->destroyAs(first);
    if (!saved)
        return 0;

    std::string once = slurp(path);
    Uninstaller* second = loaded(c, path);
    if (!second)
        std::abort();  // a record we wrote must load
    bool again = second->saveToFile(path.c_str()) == Success;
    c->destroyAs(second);
    if (!again || slurp(path) != once)
        std::abort();
    return 0;
}
