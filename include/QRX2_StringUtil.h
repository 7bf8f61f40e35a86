/*
 * Declares text routines as pure virtual operations on plain char pointers. Results that do not
 * fit the return value go through storage the caller names: a cursor, value or text passed by
 * address, or a buffer with its size.
 */
#ifndef QRX2_STRINGUTIL_H
#define QRX2_STRINGUTIL_H

#include "QRX2_Element.h"

namespace QRX2 {

// Stateless byte-string routines. Case folding knows only the ASCII letters.
class StringUtil : public Element {
protected:
    ~StringUtil() override {}

public:
    virtual char toUpper(char c) = 0;
    virtual char toLower(char c) = 0;
    virtual int getLength(const char* text) = 0;
    virtual int isEqual(const char* a, const char* b) = 0;
    virtual int compareNoCase(const char* a, const char* b) = 0;
    virtual int matchWildcard(const char* text, const char* pattern) = 0;
    virtual int compareLoose(const char* a, const char* b) = 0;
    virtual int skipPrefix(const char** cursor, const char* prefix) = 0;
    virtual int skipPattern(const char** cursor, const char* pattern) = 0;
    // *text must come from the framework's allocator (malloc); it is replaced by a new block.
    virtual TResult replaceAll(char** text, const char* find, const char* replacement) = 0;
    // Returns nothing, so the caller learns what was read only from the buffer and the cursor.
    virtual void readToken(const char** cursor, char delimiter, char* buffer, int size) = 0;
    // Takes the needle first, whereas matchWildcard takes the text first. Both numbers are
    // unsigned: a start of -1 arrives as 4294967295.
    virtual int findText(const char* needle, const char* text, unsigned length, unsigned start) = 0;
    // Yields separate bytes, while formatColor takes one int, so a parsed colour must be packed
    // before formatting.
    virtual int parseColor(const char* text, unsigned char* bgra) = 0;
    virtual int formatColor(int rgb, char* buffer, int size) = 0;
    virtual int parseFloat(const char* text, float* value) = 0;
    virtual int formatFloat(float value, char* buffer, int size) = 0;
    virtual int parseInt(const char* text, int* value) = 0;
    virtual int formatInt(int value, char* buffer, int size) = 0;
};

} // namespace QRX2

#endif
