#ifndef QRX2_FUZZ_FUZZCORE_H
#define QRX2_FUZZ_FUZZCORE_H

// One core for the whole fuzzing process, published on the fuzzing thread as a program does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "CoreImp.h"
#include "qrx2_os.h"

namespace QRX2 {
namespace fuzz {

inline Core* core() {
    static Core* instance = [] {
        CoreImp* c = new CoreImp();
        c->addReference();
        os::tlsSet(CoreImp::ensureThreadSlot(), c);
        c->init();
        return static_cast<Core*>(c);
    }();
    return instance;
}

// The readers under test take file paths: each input is written to one scratch file per
// process (under /tmp), which is answered; an empty path when it cannot be written.
inline const std::string& inputFile(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char name[] = "/tmp/qrx2-fuzz-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0)
            return std::string();
        close(fd);
        return std::string(name);
    }();
    static const std::string none;
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    if (!f)
        return none;
    bool whole = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !whole)
        return none;
    return path;
}

} // namespace fuzz
} // namespace QRX2

#endif
