// Reads arbitrary bytes as an update descriptor, the way the update check does, and holds the
// comparison to its order: of two different versions exactly one is the newer.

#include <cstddef>
#include <cstdint>

#include "UpdateVersion.h"

using namespace QRX2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int announced[4];
    if (parseVersion(reinterpret_cast<const char*>(data), size, announced) != 0)
        return 0;
    static const int running[4] = {1, 0, 0, 7};
    const bool newer = isNewerVersion(announced, running);
    const bool older = isNewerVersion(running, announced);
    bool same = true;
    for (int i = 0; i < 4; ++i)
        same = same && announced[i] == running[i];
    if (newer + older + same != 1)
        __builtin_trap();
    return 0;
}
