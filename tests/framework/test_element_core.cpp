/*
 * Exercises the element framework's rules for reference counting, creation, casting, sharing and
 * per-thread core lookup. Tests on the CoreTest fixture use the core it supplies; the others do
 * without one or build and end their own, so they can watch a whole life. Where end of life
 * matters, a probe element writes to a log on the test's stack, which can still be read after the
 * element has ended.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "CoreFixture.h"
#include "QRX2_String.h"
#include "QRX2_StringUtil.h"

using namespace QRX2;
using QRX2::test::CoreTest;

namespace {

// An element that records its life, to watch the counting rule and create's steps from outside.
struct ProbeLog {
    int exits = 0;
    // Starts at -1 because 0 is a valid type, so a test can tell "init did not run" from "init ran
    // with type 0".
    int typeAtInit = -1;
};

// Holds its log by reference, so the log must be declared before the probe and outlive its last
// release.
class Probe : public ElementImp<Element, id_Void> {
public:
    // Passing Failed as initResult drives the creation path in which init refuses the element.
    Probe(ProbeLog& log, TResult initResult = Success)
        : ElementImp(nullptr), log(log), initResult(initResult) {}
    TResult init() override {
        log.typeAtInit = type;
        return initResult;
    }
    TResult exit() override {
        // Counted before the base class takes over, so no member of the probe is touched once the
        // base exit has ended it.
        ++log.exits;
        return ElementImp::exit();
    }
    // Accepts whatever type it is given, unlike String, which refuses setType; init can then
    // record the type that was set before it.
    TResult setType(int t) override {
        type = t;
        return Success;
    }

private:
    ProbeLog& log;
    TResult initResult;
    int type = 0;
};

} // namespace

// A new element starts at 0, not 1, so whoever keeps it must add a reference. Here the count runs
// 0, 1, 2, 1, and the exit comes with the release that takes it from 1 to 0.
TEST(ElementModel, ReferenceCountingRule) {
    ProbeLog log;
    Element* e = new Probe(log);
    EXPECT_EQ(e->getReferenceCount(), 0);
    e->addReference();
    EXPECT_EQ(e->getReferenceCount(), 1);
    e->addReference();
    e->remReference();
    EXPECT_EQ(e->getReferenceCount(), 1);
    EXPECT_EQ(log.exits, 0);
    e->remReference();
    EXPECT_EQ(log.exits, 1);

    // The single release of an element nobody referenced ends it.
    ProbeLog fresh;
    (new Probe(fresh))->remReference();
    // A release at count 0 ends the element too, so a fresh one can be dropped without adding a
    // reference first.
    EXPECT_EQ(fresh.exits, 1);
}

// Pins the numbers behind the names. Inserting an enumerator in the middle of a list shifts the
// implicit values after it and shows up here.
TEST(ElementModel, EnumerationValuesAreFixed) {
    // The constant lies above the int32_t maximum, so the cast gives a negative number,
    // -2147478988.
    EXPECT_EQ(UNREFERENCED_VALUE, static_cast<int32_t>(0x80001234u));
    EXPECT_EQ(SkipCrunch, 8);
    EXPECT_EQ(FileNotFound, 15);
    EXPECT_EQ(NeutralState, 19);
    EXPECT_EQ(FilePathNotWritable, 25);
    EXPECT_EQ(AccessDenied, 27);
    EXPECT_EQ(QRX2DLLMissing, 32);
    EXPECT_EQ(MAX_ViewportExporterFailed, 507);
    EXPECT_EQ(PlanEdit_QRXFileCopyFailed, 1002);
    EXPECT_EQ(id_DownloadItem, 162);
    EXPECT_EQ(id_Raytracer, 182);
    // One past the last id, 182, which is why the loops below can use it as their upper bound.
    EXPECT_EQ(sizeof_ElementID, 183);
    EXPECT_EQ(interface_Win32Window, 23);
    EXPECT_EQ(interface_DownloadItemLoad, 39);
    EXPECT_EQ(interface_FrameUpdate, 43);
}

TEST(ElementModel, FreeHelpersAcceptNull) {
    EXPECT_EQ(elementAddRef(static_cast<Element*>(nullptr)), nullptr);
    EXPECT_EQ(getElementInterface(nullptr, interface_Iterator), nullptr);
    EXPECT_EQ(safeElementCast(nullptr, id_String), nullptr);
}

TEST(ElementModel, CreateRunsTypeThenInitAndDropsFailures) {
    ProbeLog ok;
    Element* e = CoreImp::finishCreate(new Probe(ok), 5);
    ASSERT_NE(e, nullptr);
    // Seeing 5 proves that the type was set before init: the probe's own default would give 0, and
    // a skipped init would leave -1.
    EXPECT_EQ(ok.typeAtInit, 5);
    EXPECT_EQ(e->getReferenceCount(), 0);  // create hands out an unreferenced element
    e->remReference();

    ProbeLog bad;
    // finishCreate takes over the element it is handed: when init fails it ends the probe and
    // returns null, leaving the caller nothing to release.
    EXPECT_EQ(CoreImp::finishCreate(new Probe(bad, Failed), 0), nullptr);
    EXPECT_EQ(bad.exits, 1);
    EXPECT_EQ(CoreImp::finishCreate(nullptr, 0), nullptr);
}

TEST_F(CoreTest, CreatesOnlyClassesThatExist) {
    // The ids cover both edges of the range: -1 lies below it, 182 is the last valid id, 183 and
    // 1000 lie past it. A valid id such as 182 still gives null when no class can be built for it.
    for (int id : {int(id_Core), int(id_SystemApp), int(id_Window), 52, 163, 182, 183, -1, 1000})
        EXPECT_EQ(core->create(static_cast<ElementID>(id)), nullptr) << "id " << id;

    struct { ElementID id; } built[] = {{id_String}, {id_StringUtil}, {id_List}, {id_ListEntry},
                                        {id_StaticElementArray}, {id_StaticSizeElementIterator},
                                        {id_DynamicSizeElementIterator}};
    for (auto& b : built) {
        Element* e = core->create(b.id);
        ASSERT_NE(e, nullptr) << "id " << b.id;
        EXPECT_EQ(e->getElementID(), b.id);
        EXPECT_EQ(e->getReferenceCount(), 0);
        // destroy takes the pointer by reference and nulls it. It works on a count of 0, so the
        // created element needs no reference first.
        core->destroy(e);
        EXPECT_EQ(e, nullptr);
    }
}

TEST_F(CoreTest, ElementContracts) {
    // A class without a variant ignores the type given to create and refuses setType.
    Element* s = core->create(id_String, 7);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getType(), 0);
    EXPECT_EQ(s->setType(5), Failed);
    EXPECT_EQ(s->getType(), 0);
    EXPECT_EQ(s->getInterface(interface_Void), nullptr);
    EXPECT_EQ(s->getInterface(interface_Stream), nullptr);
    EXPECT_EQ(safeElementCast(s, id_FilePath), nullptr);
    EXPECT_EQ(safeElementCast(s, id_String), s);
    // Returns the same pointer with the count raised from 0 to 1; the destroy below gives that
    // reference back.
    EXPECT_EQ(elementAddRef(s), s);
    EXPECT_EQ(s->getReferenceCount(), 1);
    core->destroy(s);

    Element* none = nullptr;
    core->destroy(none);  // nothing to release
    EXPECT_EQ(core->getElementID(), id_Core);
    EXPECT_EQ(core->getInterface(interface_Iterator), nullptr);
    EXPECT_EQ(core->getType(), CoreImp::threadID);
}

TEST_F(CoreTest, ClassNames) {
    struct { int id; const char* name; } cases[] = {
        {0, "Void"}, {1, nullptr}, {2, "String"}, {22, "InetFile"}, {51, "PrimitiveSphere"},
        {54, "Animation"}, {89, "Decode"}, {90, nullptr}, {94, nullptr}, {95, "WaveConvert"},
        {119, "Buffer"}, {136, nullptr}, {137, "PropertyWriter"}, {162, "DownloadItem"},
        {179, "EventManager"}, {180, nullptr}, {181, nullptr}, {182, "Raytracer"},
        {183, nullptr}, {-1, nullptr}};
    for (auto& c : cases) {
        const char* got = core->getClassName(static_cast<ElementID>(c.id));
        if (c.name)
            EXPECT_STREQ(got, c.name) << "id " << c.id;
        else
            EXPECT_EQ(got, nullptr) << "id " << c.id;
    }
    // Every other id names its class; 14 ids (the core, the eight unnamed enumerators and the
    // five reserved ones) have no name.
    int named = 0;
    for (int id = 0; id < sizeof_ElementID; ++id)
        named += core->getClassName(static_cast<ElementID>(id)) != nullptr;
    // 183 ids less the 14 without a name leave 169.
    EXPECT_EQ(named, 169);
}

TEST_F(CoreTest, SharedClasses) {
    EXPECT_TRUE(core->isSharedClass(id_StringUtil));
    EXPECT_TRUE(core->isSharedClass(id_Void));
    EXPECT_TRUE(core->isSharedClass(static_cast<ElementID>(52)));
    EXPECT_FALSE(core->isSharedClass(id_String));
    EXPECT_FALSE(core->isSharedClass(id_Raytracer));
    EXPECT_FALSE(core->isSharedClass(static_cast<ElementID>(183)));
    int shared = 0;
    for (int id = 0; id < sizeof_ElementID; ++id)
        shared += core->isSharedClass(static_cast<ElementID>(id));
    // The total catches a changed flag on a class that is not checked by id above.
    EXPECT_EQ(shared, 40);
}

TEST_F(CoreTest, SharedElementLeavesNoDanglingEntry) {
    Element* a = getSharedElement(core, id_StringUtil, 0);
    Element* b = getSharedElement(core, id_StringUtil, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Two requests give a count of 2, not 3: the table's own entry holds no reference, and each
    // caller must release its own.
    EXPECT_EQ(a->getReferenceCount(), 2);
    EXPECT_EQ(core->getSharedPointer(id_StringUtil), a);
    core->destroy(a);
    EXPECT_EQ(core->getSharedPointer(id_StringUtil), b);
    core->destroy(b);
    EXPECT_EQ(core->getSharedPointer(id_StringUtil), nullptr);

    // A fresh one is made on the next request.
    Element* c = getSharedElement(core, id_StringUtil, 0);
    // The address is not compared with the earlier one, because the allocator may hand out the
    // same memory again.
    ASSERT_NE(c, nullptr);
    core->destroy(c);

    // No class, no entry.
    EXPECT_EQ(getSharedElement(core, id_Raytracer, 0), nullptr);
    EXPECT_EQ(core->getSharedPointer(id_Raytracer), nullptr);
}

TEST_F(CoreTest, SharedTableBoundsAndElementInstance) {
    int marker = 0;
    core->setSharedPointer(static_cast<ElementID>(183), &marker);
    // Id 183 is one past the table, so the write before it must be ignored and the read must give
    // null.
    EXPECT_EQ(core->getSharedPointer(static_cast<ElementID>(183)), nullptr);
    core->setSharedPointer(id_Raytracer, &marker);
    EXPECT_EQ(core->getSharedPointer(id_Raytracer), &marker);
    // Clears the entry while marker still exists, so the core is not left holding the address of a
    // dead local.
    core->setSharedPointer(id_Raytracer, nullptr);

    Element* slot = nullptr;
    Element* made = getElementInstance(core, slot, id_String);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(slot, made);
    EXPECT_EQ(getElementInstance(core, slot, id_List), made);  // an existing one is kept
    core->destroy(slot);
}

TEST_F(CoreTest, CorePath) {
    EXPECT_EQ(core->getCorePath(), nullptr);
    char path[] = "C:\\Tools\\QRX2.dll";
    core->setCorePath(path);
    // Altering the caller's buffer after the call shows that the core keeps its own copy of the
    // path.
    path[0] = 'D';
    EXPECT_STREQ(core->getCorePath(), "C:\\Tools\\QRX2.dll");
    core->setCorePath("other");
    EXPECT_STREQ(core->getCorePath(), "other");
    core->setCorePath(nullptr);
    EXPECT_EQ(core->getCorePath(), nullptr);
}

TEST_F(CoreTest, ThreadLocalCorePointer) {
    EXPECT_EQ(Core::getCorePointer(), core);

    // The starting values are the opposite of what is expected, so a test passes on them just when
    // the worker has really written them.
    Core* seenBefore = core;
    Core* seenAttached = nullptr;
    Core* seenAfter = core;
    int countWhileAttached = 0;
    std::thread worker([&] {
        seenBefore = Core::getCorePointer();
        Core* mine = attachCore(core);
        seenAttached = Core::getCorePointer();
        // The fixture's reference plus the worker's makes 2; destroyCore drops it to 1 and clears
        // the worker's slot.
        countWhileAttached = core->getReferenceCount();
        destroyCore(mine);
        EXPECT_EQ(mine, nullptr);
        seenAfter = Core::getCorePointer();
    });
    // The worker writes these locals without a lock, so they may be read here after the join and
    // not before.
    worker.join();
    EXPECT_EQ(seenBefore, nullptr);
    EXPECT_EQ(seenAttached, core);
    EXPECT_EQ(countWhileAttached, 2);
    EXPECT_EQ(seenAfter, nullptr);
    EXPECT_EQ(core->getReferenceCount(), 1);
    EXPECT_EQ(Core::getCorePointer(), core);  // the main thread's slot is untouched

    Core* nothing = nullptr;
    EXPECT_EQ(attachCore(nothing), nullptr);
    destroyCore(nothing);
}

TEST(CoreLife, LastReleaseEndsSystemAppAndClearsSlot) {
    // No fixture has prepared the thread slot here, so it is allocated before a core is attached;
    // -1 means there is none.
    ASSERT_NE(CoreImp::ensureThreadSlot(), -1);
    CoreImp* core = new CoreImp();
    Core* held = attachCore(core);
    ASSERT_EQ(Core::getCorePointer(), held);

    // The application element is registered without a reference; the core ends it directly.
    ProbeLog app;
    // The table also accepts an int pointer, so it stores untyped addresses. The cast makes sure
    // the address stored is that of the Element base.
    held->setSharedPointer(id_SystemApp, static_cast<Element*>(new Probe(app)));
    // Other shared entries are not owned by the table.
    ProbeLog other;
    Element* util = new Probe(other);
    held->setSharedPointer(id_FileFunc, util);

    detachCore(held);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(app.exits, 1);
    // The probe under id_FileFunc outlives the core with a count of 0, so the test has to end it
    // itself.
    EXPECT_EQ(other.exits, 0);
    EXPECT_EQ(Core::getCorePointer(), nullptr);
    util->remReference();
    EXPECT_EQ(other.exits, 1);
}

TEST(CoreLife, ThreadSlotIsAllocatedOnce) {
    int first = CoreImp::ensureThreadSlot();
    EXPECT_NE(first, -1);
    EXPECT_EQ(CoreImp::ensureThreadSlot(), first);
    CoreImp* core = new CoreImp();
    EXPECT_EQ(core->getType(), first);
    // This core was not attached, so its count is still 0 and a single release ends it.
    core->remReference();
}
