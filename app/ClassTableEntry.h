#ifndef QRX2_CLASSTABLEENTRY_H
#define QRX2_CLASSTABLEENTRY_H

// What a program's id-to-class table is made of. Each program links exactly one table, listed
// explicitly: classes that registered themselves from static initialisers would be dropped
// silently by the static libraries they live in.

#include <cstddef>
#include <new>

#include "QRX2_Core.h"

namespace QRX2 {

template <class T>
Element* makeElement(Core* core) {
    return new (std::nothrow) T(core);
}

struct ClassEntry {
    ElementID id;
    Element* (*construct)(Core*);
};

template <std::size_t N>
Element* constructFromTable(const ClassEntry (&table)[N], ElementID id, Core* core) {
    for (const ClassEntry& entry : table)
        if (entry.id == id)
            return entry.construct(core);
    return nullptr;
}

} // namespace QRX2

#endif
