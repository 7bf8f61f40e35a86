// The id-to-class table of the native programs (the archive tool and the portable test suites):
// the portable classes only.

#include "ClassTableEntry.h"
#include "PortableClassHeaders.h"

namespace QRX2 {

namespace {

const ClassEntry classTable[] = {
#include "PortableClasses.inc"
};

} // namespace

Element* constructElement(ElementID id, Core* core) {
    return constructFromTable(classTable, id, core);
}

} // namespace QRX2
