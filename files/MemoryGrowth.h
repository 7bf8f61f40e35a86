#ifndef QRX2_MEMORYGROWTH_H
#define QRX2_MEMORYGROWTH_H

namespace QRX2 {

// The growth rule of the in-memory streams: the first block is 4096 bytes (or the next power
// of two for a larger first write), and a block that is too small doubles, or grows to the next
// power of two when doubling is not enough. Makes buffer hold `end` bytes, keeping its first
// `size`; false, with everything unchanged, when that cannot be done (out of memory, or an end
// beyond what an int position can reach).
bool growMemory(char*& buffer, int& capacity, int size, int count, long long end);

} // namespace QRX2

#endif
