#ifndef QRX2_STRING_H
#define QRX2_STRING_H

#include "QRX2_Core.h"

namespace QRX2 {

// An owned, growable single-byte text. A new string has no text (getString answers null).
class String : public Element {
protected:
    ~String() override {}

public:
    virtual const char* getString() = 0;
    virtual TResult setString(const char* text) = 0;
    virtual TResult addString(const char* text) = 0;
    virtual int getStringLength() = 0;
    virtual TResult setStringLength(int length) = 0;
};

// Helpers over String pointers that may be null; `core` is the core to create with.
TResult setString(Core* core, String*& string, const char* value);
TResult appendString(Core* core, String*& string, const char* value);
const char* getString(String* string, const char* defaultText = nullptr);
bool isStringEmpty(String* string);
int getStringLength(String* string, int defaultLength = 0);

} // namespace QRX2

#endif
