#ifndef QRX2_STRINGUTILIMP_H
#define QRX2_STRINGUTILIMP_H

#include <limits>

#include "ElementImp.h"
#include "QRX2_StringUtil.h"

namespace QRX2 {

// The bytes replaceAll needs for its result: a text of `length` characters in which `count`
// matches of `findLength` characters each become `replacementLength` characters, plus the
// terminator. False, with *bytes untouched, when that does not fit in Size: with a 32-bit
// size_t a long text and a long replacement get there long before memory runs out, and a
// wrapped sum would give a block too small for what is written into it. A template, so that
// tests can drive the 32-bit sums of the shipping build on any machine.
template <class Size>
bool replacedTextSize(Size length, Size findLength, Size replacementLength, Size count,
                      Size* bytes) {
    const Size largest = std::numeric_limits<Size>::max();
    // The matches lie inside the text, so count * findLength <= length never wraps.
    if (findLength != 0 && count > length / findLength)
        return false;
    Size kept = length - count * findLength;
    if (kept == largest)
        return false;
    Size room = largest - kept - 1;  // what the replacements may take, leaving the terminator
    if (replacementLength != 0 && count > room / replacementLength)
        return false;
    *bytes = kept + count * replacementLength + 1;
    return true;
}

// Stateless; usually reached through the core's shared entry, which exit clears again.
class StringUtilImp : public ElementImp<StringUtil, id_StringUtil> {
public:
    explicit StringUtilImp(Core* core) : ElementImp(core) {}

    TResult exit() override;

    char toUpper(char c) override;
    char toLower(char c) override;
    int getLength(const char* text) override;
    int isEqual(const char* a, const char* b) override;
    int compareNoCase(const char* a, const char* b) override;
    int matchWildcard(const char* text, const char* pattern) override;
    int compareLoose(const char* a, const char* b) override;
    int skipPrefix(const char** cursor, const char* prefix) override;
    int skipPattern(const char** cursor, const char* pattern) override;
    TResult replaceAll(char** text, const char* find, const char* replacement) override;
    void readToken(const char** cursor, char delimiter, char* buffer, int size) override;
    int findText(const char* needle, const char* text, unsigned length, unsigned start) override;
    int parseColor(const char* text, unsigned char* bgra) override;
    int formatColor(int rgb, char* buffer, int size) override;
    int parseFloat(const char* text, float* value) override;
    int formatFloat(float value, char* buffer, int size) override;
    int parseInt(const char* text, int* value) override;
    int formatInt(int value, char* buffer, int size) override;

protected:
    ~StringUtilImp() override {}
};

} // namespace QRX2

#endif
