// The one id-to-class table of a program. It is an explicit list on purpose: classes that
// registered themselves from static initialisers would be dropped silently by the static
// libraries they live in. Native programs get the portable classes only.

#include <new>

#include "CoreImp.h"
#include "ElementIteratorImp.h"
#include "ListImp.h"
#include "StaticElementArrayImp.h"
#include "StringImp.h"
#include "StringUtilImp.h"

namespace QRX2 {

namespace {

template <class T>
Element* make(Core* core) {
    return new (std::nothrow) T(core);
}

struct ClassEntry {
    ElementID id;
    Element* (*construct)(Core*);
};

const ClassEntry classTable[] = {
    {id_String, make<StringImp>},
    {id_StaticSizeElementIterator, make<StaticSizeElementIteratorImp>},
    {id_DynamicSizeElementIterator, make<DynamicSizeElementIteratorImp>},
    {id_StaticElementArray, make<StaticElementArrayImp>},
    {id_List, make<ListImp>},
    {id_ListEntry, make<ListEntryImp>},
    {id_StringUtil, make<StringUtilImp>},
};

} // namespace

Element* constructElement(ElementID id, Core* core) {
    for (const ClassEntry& entry : classTable)
        if (entry.id == id)
            return entry.construct(core);
    return nullptr;
}

} // namespace QRX2
