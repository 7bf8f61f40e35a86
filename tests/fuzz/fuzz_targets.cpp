// Reads arbitrary bytes as the targets file that an installation leaves for the next run, as the
// setup does before it offers the targets again. The format has one spelling for each list, so
// whatever reads must be exactly what the writer writes for what was read, and every folder
// read must be one the setup may write to.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PreviousTargets.h"
#include "RemovablePath.h"

using namespace QRX2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    std::vector<PreviousTarget> targets;
    std::string why;
    if (!parsePreviousTargets(bytes, size, &targets, &why)) {
        if (!targets.empty() || why.empty())
            std::abort();
        return 0;
    }
    int previous = 0;
    for (const PreviousTarget& entry : targets) {
        if (entry.target <= previous || entry.target > 19 || !isRemovablePath(entry.folder.c_str()))
            std::abort();
        previous = entry.target;
    }
    std::string written;
    if (!previousTargetsText(targets, &written) || written != std::string(bytes, size))
        std::abort();
    return 0;
}
