#include "StaticElementArrayImp.h"

#include <cstdlib>

namespace QRX2 {

TResult StaticElementArrayImp::exit() {
    setArray(nullptr, 0);
    return ElementImp::exit();
}

TResult StaticElementArrayImp::setArray(Element** values, unsigned int count) {
    // A block without values has no length, whatever the caller claims.
    if (!values)
        count = 0;
    // Reference the new values before releasing the old ones, so that a value present in both
    // never drops to zero in between.
    if (values && !borrowed) {
        for (unsigned int i = 0; i < count; ++i)
            if (values[i])
                values[i]->addReference();
    }
    if (array) {
        if (!borrowed) {
            for (unsigned int i = 0; i < length; ++i)
                if (array[i])
                    array[i]->remReference();
        }
        // Handing back the block already held must not free it under the caller.
        if (array != values)
            std::free(array);
    }
    array = values;
    length = count;
    return Success;
}

TResult StaticElementArrayImp::getArray(Element**& values, unsigned int& count) {
    values = array;
    count = length;
    return Success;
}

TResult StaticElementArrayImp::setBorrowed(int value) {
    borrowed = value;
    return Success;
}

int StaticElementArrayImp::getBorrowed() { return borrowed; }

} // namespace QRX2
