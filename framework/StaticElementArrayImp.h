/*
 * Holds a block of element pointers and, unless borrowed, one reference per non-null value; exit
 * lets go of both through setArray.
 */
#ifndef QRX2_STATICELEMENTARRAYIMP_H
#define QRX2_STATICELEMENTARRAYIMP_H

#include "ElementImp.h"
#include "QRX2_StaticElementArray.h"

namespace QRX2 {

class StaticElementArrayImp : public ElementImp<StaticElementArray, id_StaticElementArray> {
public:
    explicit StaticElementArrayImp(Core* core) : ElementImp(core) {}

    TResult exit() override;

    TResult setArray(Element** values, unsigned int count) override;
    TResult getArray(Element**& values, unsigned int& count) override;
    TResult setBorrowed(int borrowed) override;
    int getBorrowed() override;

private:
    ~StaticElementArrayImp() override {}

    // Owned, from malloc; freed with free().
    Element** array = nullptr;
    unsigned int length = 0;
    // Nonzero: setArray neither references new values nor releases old ones, so choose it before
    // the first setArray.
    int borrowed = 0;
};

} // namespace QRX2

#endif
