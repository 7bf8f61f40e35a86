#ifndef QRX2_TEST_TESTELEMENTS_H
#define QRX2_TEST_TESTELEMENTS_H

// Small pieces that several suites share: an element that counts the end of its life, and the
// whole content of a stream as bytes.

#include <vector>

#include "ElementImp.h"
#include "QRX2_Stream.h"

namespace QRX2 {
namespace test {

using Bytes = std::vector<unsigned char>;

// A value without secondary interfaces that counts how often its life ended; a second end
// would also trip ASan.
class Probe : public ElementImp<Element, id_Void> {
public:
    explicit Probe(int* exits) : ElementImp(nullptr), exits(exits) {}

    TResult exit() override {
        ++*exits;
        return ElementImp::exit();
    }

private:
    ~Probe() override {}

    int* exits;
};

// Everything the stream holds, whatever its position (which is left at the end).
inline Bytes streamBytes(Stream* s) {
    int size = 0;
    s->getSize(&size);
    Bytes all(static_cast<size_t>(size));
    s->setPosition(0);
    if (size > 0) {
        EXPECT_EQ(s->read(all.data(), size), size);
    }
    return all;
}

} // namespace test
} // namespace QRX2

#endif
