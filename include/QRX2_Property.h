#ifndef QRX2_PROPERTY_H
#define QRX2_PROPERTY_H

#include "QRX2_String.h"

namespace QRX2 {

// The value type of a property; it is the element's type field (getType / setType).
enum PropertyType { pt_None = 0, pt_Integer = 1, pt_Float = 2, pt_String = 3 };

// One named value of type integer, float or string. Setting a value of another type switches the
// type; getters answer 0 only when the property holds a value of their type.
class Property : public Element {
protected:
    ~Property() override {}

public:
    virtual const char* getName() = 0;
    // Null clears the name.
    virtual TResult setName(const char* name) = 0;
    // A word for the owner's use; the property never looks at it.
    virtual void setTag(int tag) = 0;
    virtual int getTag() = 0;
    // The value as text ("%d" or "%f"); 1 when `out` is null or there is no value to show.
    virtual int getValueAsString(String* out) = 0;
    // Converts `text` to `type` (a PropertyType) and stores it; 1 for an unknown type.
    virtual int setValueFromString(int type, const char* text) = 0;
    virtual int getInteger(int* out) = 0;
    virtual int setInteger(int value) = 0;
    virtual int getFloat(float* out) = 0;
    virtual int setFloat(float value) = 0;
    // The text stays valid until the property changes.
    virtual int getString(const char** out) = 0;
    // Null releases the text (a later getString answers 1); 1 when the text cannot be stored.
    virtual int setString(const char* text) = 0;
};

} // namespace QRX2

#endif
