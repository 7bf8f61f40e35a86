/*
 * Turns a byte stream into its SHA-256 digest. update cuts the input into 64-byte blocks, holding
 * an incomplete one in pending, and compress folds whole blocks into the eight-word state with
 * either the processor's SHA instructions or plain C++ rounds. finish pads the message through
 * update itself, then writes the state out. Both round functions take and leave state in the same
 * word order, so either can continue the other's work.
 */
#include "Sha256.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QRX2_SHA256_X86 1
#endif

namespace QRX2 {

namespace {

// compressHardware loads these four at a time from RoundConstants + 4 * group, so both round
// functions depend on their order and tight packing.
const uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
uint32_t rotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compressPortable(uint32_t state[8], const unsigned char block[64]) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    // Word i is built from the words 16, 15, 7 and 2 places back: w[16] takes w[0], w[1], w[9] and
    // w[14]. The sums must wrap modulo 2^32, which the unsigned type gives.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        uint32_t choice = (e & f) ^ (~e & g);
        uint32_t t1 = h + s1 + choice + RoundConstants[i] + w[i];
        uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#ifdef QRX2_SHA256_X86

bool detectHardware() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    // Read out before the leaf 7 query, which overwrites c. compressHardware needs both of these
    // sets besides the SHA one.
    const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
    if (!ssse3 || !sse41 || !__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return (b & (1u << 29)) != 0;
}

// The rounds with the SHA extensions. The state is kept as the instructions want it: A, B, E, F
// in one register and C, D, G, H in the other. Each group of four rounds uses the message words
// cur, and (while there are rounds left to feed) works the schedule two groups ahead: msg1 on
// the group before, msg2 on the next one.
__attribute__((target("sha,sse4.1,ssse3"))) void compressHardware(uint32_t state[8],
                                                                   const unsigned char* data,
                                                                   size_t count) {
    const __m128i byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // The register names list the words from the highest lane down. Loading puts A in the lowest
    // lane; swapping neighbours then gives C, D, A, B from the top.
    __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i efgh =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; count > 0; --count, data += 64) {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        __m128i words[4];
        for (int i = 0; i < 4; ++i)
            words[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteOrder);
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            __m128i& cur = words[group & 3];
            __m128i& prev = words[(group + 3) & 3];
            __m128i& next = words[(group + 1) & 3];
            __m128i message = _mm_add_epi32(
                cur, _mm_loadu_si128(reinterpret_cast<const __m128i*>(RoundConstants + 4 * group)));
            // Each of the two calls does two rounds with the low two lanes of message and answers
            // the new A, B, E, F, while the old ones serve as C, D, G, H. The variables thus trade
            // roles and are back in place after the second call.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            // At group 3, next holds words 0 to 3 as msg1 left them in group 1; adding words 9 to
            // 12 and applying msg2 makes them words 16 to 19. This must read prev before msg1
            // overwrites it below.
            if (group >= 3 && group <= 14)
                next = _mm_sha256msg2_epu32(_mm_add_epi32(next, _mm_alignr_epi8(cur, prev, 4)), cur);
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
            if (group >= 1 && group <= 12)
                prev = _mm_sha256msg1_epu32(prev, cur);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

const bool HardwareAvailable = detectHardware();
bool hardwareAllowed = true;

#else

const bool HardwareAvailable = false;
bool hardwareAllowed = false;

#endif

} // namespace

bool Sha256::hardwareAvailable() { return HardwareAvailable; }

void Sha256::allowHardware(bool allowed) { hardwareAllowed = allowed; }

Sha256::Sha256()
    : state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab,
            0x5be0cd19} {}

void Sha256::compress(const unsigned char* blocks, size_t count) {
#ifdef QRX2_SHA256_X86
    if (HardwareAvailable && hardwareAllowed) {
        compressHardware(state, blocks, count);
        return;
    }
#endif
    for (; count > 0; --count, blocks += 64)
        compressPortable(state, blocks);
}

void Sha256::update(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    totalBytes += size;
    while (size > 0) {
        // With nothing pending, whole blocks are compressed straight from the caller's memory. If
        // 10 bytes are pending, 200 new ones go as 54 to fill that block, 128 through here and 18
        // into pending.
        if (pendingSize == 0 && size >= 64) {
            const size_t whole = size / 64;
            compress(bytes, whole);
            bytes += 64 * whole;
            size -= 64 * whole;
            continue;
        }
        size_t take = 64 - pendingSize < size ? 64 - pendingSize : size;
        std::memcpy(pending + pendingSize, bytes, take);
        pendingSize += take;
        bytes += take;
        size -= take;
        if (pendingSize == 64) {
            compress(pending, 1);
            pendingSize = 0;
        }
    }
}

void Sha256::finish(unsigned char digest[DigestSize]) {
    // Taken before the padding, which also goes through update and raises totalBytes.
    uint64_t bits = totalBytes * 8;
    const unsigned char one = 0x80;
    update(&one, 1);
    const unsigned char zero = 0;
    // The 8 length bytes must end a block. After 3 message bytes and the 0x80 this adds 52 zeros;
    // after 60 message bytes, 3 zeros complete one block and 56 more start the next.
    while (pendingSize != 56)
        update(&zero, 1);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    update(length, 8);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<unsigned char>(state[i] >> (24 - 8 * j));
}

void Sha256::digestOf(const void* data, size_t size, unsigned char digest[DigestSize]) {
    Sha256 hash;
    hash.update(data, size);
    hash.finish(digest);
}

} // namespace QRX2
