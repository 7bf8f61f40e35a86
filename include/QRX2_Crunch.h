#ifndef QRX2_CRUNCH_H
#define QRX2_CRUNCH_H

#include "QRX2_Element.h"

namespace QRX2 {

// Gives an element a position (its crunch index) in a table of distinct elements, so that a
// collection can be written as indexes. Not an Element: it lives as long as its element.
class Crunch {
public:
    virtual ~Crunch() {}

    virtual TResult checkCrunch(int pass, int kind) = 0;
    virtual TResult crunch(int pass, int kind) = 0;
    virtual int getCrunchIndex() = 0;
    virtual void setCrunchIndex(int index) = 0;
    virtual int compare(Element* other) = 0;
};

} // namespace QRX2

#endif
