#ifndef QRX2_ELEMENTFILTER_H
#define QRX2_ELEMENTFILTER_H

#include "QRX2_Element.h"

namespace QRX2 {

// Selects values for a filtered read of a container: 0 keeps the value.
class ElementFilter : public Element {
protected:
    ~ElementFilter() override {}

public:
    virtual int checkElement(Element* value) = 0;
};

} // namespace QRX2

#endif
