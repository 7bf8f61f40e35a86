/*
 * Reads a version of four numbers from text that need not end in a zero byte, and compares two
 * such versions. Every read is checked against size, which is first cut to the limit.
 */
#include "UpdateVersion.h"

#include <climits>

namespace QRX2 {

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One "%d" at text[pos]: false when there is no number or it does not fit.
bool readNumber(const char* text, size_t size, size_t& pos, int& value) {
    while (pos < size && isSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < size && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    const size_t first = pos;
    long long number = 0;
    while (pos < size && text[pos] >= '0' && text[pos] <= '9') {
        number = number * 10 + (text[pos++] - '0');
        // Checked after each digit, so a long row of digits cannot overflow number. One more than
        // INT_MAX passes here because -2147483648 is valid; without the minus sign the range check
        // below refuses it.
        if (number > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    if (pos == first)
        return false;
    number = negative ? -number : number;
    if (number > INT_MAX || number < INT_MIN)
        return false;
    value = static_cast<int>(number);
    return true;
}

} // namespace

int parseVersion(const char* text, size_t size, int version[4]) {
    if (!text)
        return 1;
    if (size > VersionTextLimit)
        size = VersionTextLimit;
    // The text ends at its first zero byte, as a C string would.
    for (size_t i = 0; i < size; ++i)
        if (text[i] == '\0') {
            size = i;
            break;
        }
    size_t pos = 0;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= size || text[pos] != '.')
                return 1;
            ++pos;
        }
        if (!readNumber(text, size, pos, numbers[i]))
            return 1;
    }
    // Copied only once all four are read: on failure the caller's array is untouched.
    for (int i = 0; i < 4; ++i)
        version[i] = numbers[i];
    return 0;
}

bool isNewerVersion(const int announced[4], const int running[4]) {
    for (int i = 0; i < 4; ++i)
        if (announced[i] != running[i])
            return announced[i] > running[i];
    return false;
}

} // namespace QRX2
