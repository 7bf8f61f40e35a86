/*
 * Creates elements by id, keeps a table of shared ones and ties a core to the threads that use it.
 * create passes what constructElement builds to finishCreate, which makes it ready. attachCore
 * stores the core in a thread-local slot, getCorePointer reads it back and destroyCore clears it.
 * The core's getType answers that slot's index, which must be set before a core is attached.
 */
#include "CoreImp.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "qrx2_os.h"

namespace QRX2 {

int CoreImp::threadID = -1;

namespace {

const char* const classNames[sizeof_ElementID] = {
#include "ClassNames.inc"
};

// Guards both tables, which have sizeof_ElementID entries; an id outside them gets null or false
// instead of a stray access.
bool inTable(ElementID id) { return id >= 0 && id < sizeof_ElementID; }

} // namespace

CoreImp::CoreImp() : ElementImp(this) {}

CoreImp::~CoreImp() { std::free(corePath); }

int CoreImp::ensureThreadSlot() {
    if (threadID == -1)
        threadID = os::tlsAlloc();
    return threadID;
}

TResult CoreImp::exit() {
    // SystemApp is registered without a reference and lives exactly as long as the core; no
    // other shared entry is owned by the table.
    if (Element* app = static_cast<Element*>(sharedTable[id_SystemApp]))
        app->exit();
    delete this;
    return Success;
}

int CoreImp::getType() { return threadID; }

TResult CoreImp::setType(int type) {
    threadID = type;
    return Success;
}

Element* CoreImp::create(ElementID id, int type) {
    if (!inTable(id))
        return nullptr;
    return finishCreate(constructElement(id, this), type);
}

Element* CoreImp::finishCreate(Element* element, int type) {
    if (!element)
        return nullptr;
    element->setType(type);
    // The type is set first so that init can depend on it. A failed element is ended with exit
    // directly, because no reference has been taken that remReference could give back.
    if (element->init() != Success) {
        element->exit();
        return nullptr;
    }
    return element;
}

void CoreImp::destroy(Element*& element) {
    if (element) {
        // The caller's variable is cleared first, so code that runs while the element ends cannot
        // reach it through there.
        Element* e = element;
        element = nullptr;
        e->remReference();
    }
}

void* CoreImp::getSharedPointer(ElementID id) { return inTable(id) ? sharedTable[id] : nullptr; }

void CoreImp::setSharedPointer(ElementID id, void* pointer) {
    if (inTable(id))
        sharedTable[id] = pointer;
}

void CoreImp::setCorePath(const char* path) {
    std::free(corePath);
    corePath = nullptr;
    if (path) {
        size_t n = std::strlen(path) + 1;
        corePath = static_cast<char*>(std::malloc(n));
        if (corePath)
            std::memcpy(corePath, path, n);
    }
}

const char* CoreImp::getCorePath() { return corePath; }

const char* CoreImp::getClassName(ElementID id) { return inTable(id) ? classNames[id] : nullptr; }

// The cases are ElementID values written as plain numbers, so renumbering that enum would change
// the answers without a compile error.
bool CoreImp::isSharedClass(ElementID id) {
    switch (static_cast<int>(id)) {
    case 0: case 11: case 12: case 14: case 23: case 24: case 52: case 53: case 55: case 56:
    case 60: case 102: case 103: case 107: case 108: case 110: case 111: case 112: case 113:
    case 114: case 124: case 129: case 132: case 134: case 138: case 144: case 146: case 148:
    case 150: case 151: case 152: case 153: case 158: case 163: case 165: case 166: case 170:
    case 175: case 177: case 179:
        return true;
    default:
        return false;
    }
}

Core* Core::getCorePointer() { return static_cast<Core*>(os::tlsGet(CoreImp::threadID)); }

// The table keeps the pointer without a reference of its own; the one added here belongs to the
// caller. A failed create stores null, so the next call tries again.
Element* getSharedElement(Core* core, ElementID id, int type) {
    Element* element = static_cast<Element*>(core->getSharedPointer(id));
    if (!element) {
        element = core->create(id, type);
        core->setSharedPointer(id, element);
    }
    if (element)
        element->addReference();
    return element;
}

Element* getElementInstance(Core* core, Element*& element, ElementID id) {
    if (!element)
        element = core->create(id, 0);
    return element;
}

Core* attachCore(Core* core) {
    if (core) {
        core->addReference();
        os::tlsSet(core->getType(), core);
    }
    return core;
}

void destroyCore(Core*& core) {
    if (core) {
        // Read before the reference is given back, since that may delete the core.
        int index = core->getType();
        core->remReference();
        core = nullptr;
        os::tlsSet(index, nullptr);
    }
}

void detachCore(Core*& core) { destroyCore(core); }

Element* elementAddRef(Element* element) {
    if (element)
        element->addReference();
    return element;
}

void* getElementInterface(Element* element, InterfaceID id) {
    return element ? element->getInterface(id) : nullptr;
}

Element* safeElementCast(Element* element, ElementID id) {
    return element && element->getElementID() == id ? element : nullptr;
}

} // namespace QRX2
