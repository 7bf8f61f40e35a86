#ifndef QRX2_FUZZ_FUZZCORE_H
#define QRX2_FUZZ_FUZZCORE_H

// One core for the whole fuzzing process, published on the fuzzing thread as a program does.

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

} // namespace fuzz
} // namespace QRX2

#endif
