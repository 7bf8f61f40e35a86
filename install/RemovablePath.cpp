/*
 * Accepts a path when os::localRootLength finds a root and no component after it is "." or "..".
 */
#include "RemovablePath.h"

#include <cstddef>

#include "qrx2_os.h"

namespace QRX2 {

bool isRemovablePath(const char* path) {
    unsigned int root = path ? os::localRootLength(path) : 0;
    if (root == 0)
        return false;
    for (const char* part = path + root; *part;) {
        const char* end = part;
        while (*end && !os::isPathSeparator(*end))
            ++end;
        size_t length = static_cast<size_t>(end - part);
        // Compares whole components, so names such as "..." or ".a" pass, as does an empty
        // component.
        if ((length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.'))
            return false;
        part = *end ? end + 1 : end;
    }
    return true;
}

} // namespace QRX2
