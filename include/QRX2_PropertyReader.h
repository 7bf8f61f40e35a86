#ifndef QRX2_PROPERTYREADER_H
#define QRX2_PROPERTYREADER_H

#include "QRX2_PropertySet.h"

namespace QRX2 {

// Builds a property tree from a file. Both readers answer 0 and hand over a set the caller owns
// (one reference; release it with the core's destroy), or 1 with `out` untouched.
class PropertyReader : public Element {
protected:
    ~PropertyReader() override {}

public:
    // The XML form: elements "propertyset" and "property" (attributes name, type, value); the
    // result is the last top-level set.
    virtual int readXMLFile(const char* path, PropertySet** out) = 0;
    // The comma-separated form: a header line of quoted column names, then one nested set per
    // row; the result is named after the number of rows.
    virtual int readTableFile(const char* path, PropertySet** out) = 0;
};

} // namespace QRX2

#endif
