#ifndef QRX2_UPDATEVERSION_H
#define QRX2_UPDATEVERSION_H

// The version record of a setup and the text form in which the update server announces one.
// Portable: the descriptor comes from outside, so its reader also runs under the fuzzer.

#include <cstddef>

namespace QRX2 {

// The longest descriptor prefix that is read; anything after the fourth number is ignored.
const size_t VersionTextLimit = 79;

// Reads four numbers separated by full stops ("%d.%d.%d.%d": white space may come before each
// number, each may carry a sign) from the first `size` bytes of text (at most VersionTextLimit).
// Answers 0 when all four were read; 1 otherwise, also for a number that does not fit an int.
int parseVersion(const char* text, size_t size, int version[4]);

// True when `announced` comes after `running`, comparing major, minor, build and revision in
// that order.
bool isNewerVersion(const int announced[4], const int running[4]);

} // namespace QRX2

#endif
