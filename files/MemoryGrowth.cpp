#include "MemoryGrowth.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace QRX2 {

namespace {

const int FIRST_CAPACITY = 4096;

// The smallest power of two not below n, held to what an int can count.
long long powerOfTwoNotBelow(long long n) {
    long long p = 1;
    while (p < n)
        p <<= 1;
    return p > INT_MAX ? INT_MAX : p;
}

} // namespace

bool growMemory(char*& buffer, int& capacity, int size, int count, long long end) {
    if (end > INT_MAX)
        return false;
    if (!buffer) {
        long long first = count < FIRST_CAPACITY ? FIRST_CAPACITY : powerOfTwoNotBelow(count);
        char* fresh = static_cast<char*>(std::malloc(static_cast<size_t>(first)));
        if (!fresh)
            return false;
        buffer = fresh;
        capacity = static_cast<int>(first);
    }
    if (end <= capacity)
        return true;
    // Doubling keeps a run of small writes from copying the data again and again.
    long long grown = 2LL * capacity;
    if (grown < end)
        grown = powerOfTwoNotBelow(end);
    else if (grown > INT_MAX)
        grown = INT_MAX;
    char* larger = static_cast<char*>(std::malloc(static_cast<size_t>(grown)));
    if (!larger)
        return false;
    if (size > 0)
        std::memcpy(larger, buffer, static_cast<size_t>(size));
    std::free(buffer);
    buffer = larger;
    capacity = static_cast<int>(grown);
    return true;
}

} // namespace QRX2
