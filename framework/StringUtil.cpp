#include "StringUtilImp.h"

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace QRX2 {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool sameNoCase(char a, char b) { return upper(a) == upper(b); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Texts are compared as signed bytes whatever the compiler's char is, so that an accented
// character sorts the same way in every build.
int signedByte(char c) { return static_cast<signed char>(c); }

void skipBlanksAndQuotes(const char*& text) {
    while (*text == ' ' || *text == '"')
        ++text;
}

// Plain multiplication gives the same bits in every build (exact up to 10^22); beyond a
// double's range the power becomes infinite, which is what an absurdly long digit run deserves.
double powerOfTen(int exponent) {
    double power = 1;
    for (int i = 0; i < exponent && i < 400; ++i)
        power *= 10;
    return power;
}

} // namespace

TResult StringUtilImp::exit() {
    clearSharedEntry();
    return ElementImp::exit();
}

char StringUtilImp::toUpper(char c) { return upper(c); }

char StringUtilImp::toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

int StringUtilImp::getLength(const char* text) {
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

int StringUtilImp::isEqual(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0 ? 0 : -1;
}

int StringUtilImp::compareNoCase(const char* a, const char* b) {
    if (!a || !b)
        return -1;
    for (int i = 0;; ++i) {
        int d = signedByte(upper(a[i])) - signedByte(upper(b[i]));
        if (d != 0 || a[i] == '\0' || b[i] == '\0')
            return d;
    }
}

// Deliberately narrow: a '*' stands for at most one character, because after a mismatch the
// pattern resumes behind the star but the text never backs up.
int StringUtilImp::matchWildcard(const char* text, const char* pattern) {
    if (!text || !pattern)
        return -1;
    for (;;) {
        const char* star = pattern;
        while (*pattern == '*') {
            star = pattern;
            ++pattern;
        }
        if (sameNoCase(*text, *pattern)) {
            if (*pattern)
                ++pattern;
        } else if (*star == '*') {
            pattern = star + 1;
        } else {
            return -1;
        }
        if (*text == '\0' || *++text == '\0')
            break;
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0' ? 0 : -1;
}

// Matches registry value names: letter case, blanks and double quotes do not count, and a
// carriage return ends a text like its terminator.
int StringUtilImp::compareLoose(const char* a, const char* b) {
    if (!a || !b || *a == '\0' || *a == '\r' || *b == '\0' || *b == '\r')
        return 1;
    while (*a != '\r' && (*a != '\0' || *b != '\0')) {
        skipBlanksAndQuotes(a);
        skipBlanksAndQuotes(b);
        if (*a == '\0' && *b == '\0')
            break;
        // Unequal unless both are ordinary characters, so neither walks past its terminator.
        if (!sameNoCase(*a, *b))
            return 1;
        ++a;
        ++b;
    }
    skipBlanksAndQuotes(a);
    skipBlanksAndQuotes(b);
    bool aEnded = *a == '\0' || *a == '\r';
    bool bEnded = *b == '\0' || *b == '\r';
    return aEnded && bEnded ? 0 : 1;
}

int StringUtilImp::skipPrefix(const char** cursor, const char* prefix) {
    if (!cursor || !*cursor || !prefix)
        return 1;
    const char* text = *cursor;
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i)
        if (!sameNoCase(text[i], prefix[i]))
            return 1;
    *cursor = text + i;
    return 0;
}

// Like matchWildcard the text never backs up after a mismatch. On success the cursor lands
// behind the last character that matched a pattern character literally.
int StringUtilImp::skipPattern(const char** cursor, const char* pattern) {
    if (!cursor || !*cursor || !pattern)
        return 1;
    const char* text = *cursor;
    const char* last = text;
    const char* star = nullptr;
    for (;;) {
        if (*pattern == '\0' && *text == '\0')
            break;
        if (*pattern == '*') {
            while (*pattern == '*')
                ++pattern;
            star = pattern;
        }
        if (sameNoCase(*text, *pattern)) {
            last = text;
            if (*pattern == '\0')
                break;
            ++pattern;
        } else if (star) {
            pattern = star;
        } else {
            return 1;
        }
        if (*text == '\0') {
            if (*pattern != '\0')
                return 1;
            break;
        }
        ++text;
    }
    *cursor = *last != '\0' ? last + 1 : last;
    return 0;
}

// A broken partial match is not retried from its second character ('aab' holds no 'ab' here);
// the count and the build walk the text the same way so that the size always fits.
TResult StringUtilImp::replaceAll(char** text, const char* find, const char* replacement) {
    if (!text)
        return Failed;
    const char* source = *text ? *text : "";
    if (!find)
        find = "";
    if (!replacement)
        replacement = "";
    size_t n = std::strlen(source);
    size_t f = std::strlen(find);
    size_t r = std::strlen(replacement);
    if (f == 0)
        return Success;

    size_t count = 0;
    size_t m = 0;
    for (const char* c = source; *c; ++c) {
        if (*c == find[m]) {
            if (++m == f) {
                ++count;
                m = 0;
            }
        } else {
            m = 0;
        }
    }
    if (count == 0)
        return Success;

    size_t bytes = 0;
    // A result whose size does not even fit in size_t cannot be held either.
    if (!replacedTextSize(n, f, r, count, &bytes))
        return OutOfMemory;
    char* result = static_cast<char*>(std::malloc(bytes));
    if (!result)
        return OutOfMemory;
    char* out = result;
    m = 0;
    for (const char* c = source; *c; ++c) {
        if (*c == find[m]) {
            if (++m == f) {
                std::memcpy(out, replacement, r);
                out += r;
                m = 0;
            }
        } else {
            std::memcpy(out, find, m);
            out += m;
            *out++ = *c;
            m = 0;
        }
    }
    std::memcpy(out, find, m);
    out += m;
    *out = '\0';

    std::free(*text);
    *text = result;
    return Success;
}

void StringUtilImp::readToken(const char** cursor, char delimiter, char* buffer, int size) {
    if (!buffer || size < 1)
        return;
    if (!cursor || !*cursor) {
        buffer[0] = '\0';
        return;
    }
    for (int i = 0; i < size; ++i) {
        buffer[i] = '\0';
        char c = **cursor;
        if (c == '\0')
            return;
        ++*cursor;
        if (c == delimiter)
            return;
        buffer[i] = c;
    }
}

// Note the answer: one past the end of the match, plus one; not the match position.
int StringUtilImp::findText(const char* needle, const char* text, unsigned length, unsigned start) {
    if (!needle || !text || *needle == '\0')
        return -1;
    size_t needleLength = std::strlen(needle);
    for (unsigned p = start; p < length; ++p) {
        size_t i = 0;
        while (needle[i] != '\0' && needle[i] == text[p + i])
            ++i;
        if (needle[i] == '\0')
            return static_cast<int>(p + needleLength + 1);
    }
    return -1;
}

int StringUtilImp::parseColor(const char* text, unsigned char* bgra) {
    if (!text || !bgra)
        return 1;
    unsigned red = 0, green = 0, blue = 0;
    if (std::sscanf(text, "#%2X%2X%2X", &red, &green, &blue) < 3)
        return 1;
    bgra[0] = static_cast<unsigned char>(blue);
    bgra[1] = static_cast<unsigned char>(green);
    bgra[2] = static_cast<unsigned char>(red);
    bgra[3] = 255;
    return 0;
}

int StringUtilImp::formatColor(int rgb, char* buffer, int size) {
    if (!buffer || size < 9)
        return 1;
    static const char hex[] = "0123456789ABCDEF";
    unsigned bits = static_cast<unsigned>(rgb);
    buffer[0] = '#';
    for (int i = 0; i < 6; ++i)
        buffer[1 + i] = hex[(bits >> (20 - 4 * i)) & 0xF];
    buffer[7] = '\0';
    return 0;
}

// The point's position comes from the first run of digits alone; '.' and ',' are skipped wherever
// they appear, so both decimal notations read the same. A sign inside the number is an error.
int StringUtilImp::parseFloat(const char* text, float* value) {
    if (!value)
        return 1;
    if (!text)
        text = "";
    bool negative = false;
    for (; *text == '+' || *text == '-'; ++text)
        if (*text == '-')
            negative = true;

    int exponent = -1;
    for (const char* c = text; isDigit(*c); ++c)
        ++exponent;

    double sum = 0;
    int result = 0;
    for (;; ++text) {
        char c = *text;
        if (isDigit(c)) {
            if (c != '0') // 0 x infinity would poison the sum
                sum += exponent >= 0 ? (c - '0') * powerOfTen(exponent)
                                     : (c - '0') / powerOfTen(-exponent);
            --exponent;
        } else if (c != '.' && c != ',') {
            if (c == '+' || c == '-')
                result = 1;
            break;
        }
    }
    float magnitude =
        sum > FLT_MAX ? std::numeric_limits<float>::infinity() : static_cast<float>(sum);
    *value = negative ? -magnitude : magnitude;
    return result;
}

// The text must be the same in every build, so the digits come from this fixed sequence of float
// and double steps rather than from the C runtime's printf, whose rounding differs between
// runtimes.
int StringUtilImp::formatFloat(float value, char* buffer, int size) {
    if (!buffer || size < 1)
        return 1;
    const float limit = 3.4028235e+38f;
    if (value != value)
        value = 0;
    else if (value > limit)
        value = limit;
    else if (value < -limit)
        value = -limit;

    int pos = 0;
    if (value < 0) {
        buffer[pos++] = '-';
        value = -value;
    }
    double scale = 1;
    int place = 0; // the decimal place of scale; counted because large scales are inexact
    if (value >= 10) {
        scale = 10;
        place = 1;
        while (scale * 10 <= value) {
            scale *= 10;
            ++place;
        }
    }
    while (pos < size) {
        int digit = static_cast<int>((value + FLT_EPSILON) / scale);
        digit = digit < 0 ? 0 : digit > 9 ? 9 : digit;
        buffer[pos++] = static_cast<char>('0' + digit);
        value = static_cast<float>(value - digit * scale);
        if (place == 0 && pos < size)
            buffer[pos++] = '.';
        scale /= 10;
        --place;
        if (scale <= FLT_EPSILON)
            break;
    }
    if (pos == size)
        --pos;
    while (pos > 0 && buffer[pos - 1] == '0')
        --pos;
    buffer[pos] = '\0';
    return 0;
}

// Beyond the int range the value saturates instead of wrapping.
int StringUtilImp::parseInt(const char* text, int* value) {
    if (!value)
        return 0;
    *value = 0;
    if (!text)
        return 0;
    bool negative = false;
    for (; *text != '\0' && !isDigit(*text); ++text)
        if (*text == '-')
            negative = true;
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; isDigit(*text); ++text)
        if (magnitude < limit)
            magnitude = magnitude * 10 + (*text - '0');
    if (negative)
        *value = magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
    else
        *value = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
    return 0;
}

// `buffer` needs size + 1 bytes: the terminator goes behind the last digit that fitted.
int StringUtilImp::formatInt(int value, char* buffer, int size) {
    if (!buffer || size < 0)
        return 0;
    int pos = 0;
    long long magnitude = value; // wide enough to negate INT_MIN
    if (magnitude < 0) {
        if (size > 0)
            buffer[pos++] = '-';
        magnitude = -magnitude;
    }
    long long power = 1;
    while (power * 10 <= magnitude)
        power *= 10;
    for (; power > 0 && pos < size; power /= 10)
        buffer[pos++] = static_cast<char>('0' + magnitude / power % 10);
    buffer[pos] = '\0';
    return 0;
}

} // namespace QRX2
