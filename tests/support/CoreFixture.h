#ifndef QRX2_TEST_COREFIXTURE_H
#define QRX2_TEST_COREFIXTURE_H

// Publishes a real core on the test's thread for the duration of one test, the way the program's
// start-up does, and tears it down again.

#include <gtest/gtest.h>

#include "CoreImp.h"
#include "qrx2_os.h"

namespace QRX2 {
namespace test {

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        core = new CoreImp();
        core->addReference();
        ASSERT_NE(CoreImp::ensureThreadSlot(), -1);
        os::tlsSet(CoreImp::threadID, core);
        ASSERT_EQ(core->init(), Success);
    }

    void TearDown() override { destroyCore(core); }

    template <class T>
    T* make(ElementID id, int type = 0) {
        return static_cast<T*>(core->create(id, type));
    }

    template <class T>
    void release(T*& element) {
        core->destroyAs(element);
    }

    Core* core = nullptr;
};

} // namespace test
} // namespace QRX2

#endif
